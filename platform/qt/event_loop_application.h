// Qt's application object for programs without windows of their own that
// still serve the UI queue from Qt's loop (benchmarks, tools).
#pragma once

#include <memory>

class QCoreApplication;

namespace kv::qtp {

class EventLoopApplication {
public:
    EventLoopApplication(int& argc, char** argv);
    ~EventLoopApplication();
    EventLoopApplication(const EventLoopApplication&) = delete;
    EventLoopApplication& operator=(const EventLoopApplication&) = delete;

private:
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace kv::qtp
