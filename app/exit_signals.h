// SIGTERM, SIGINT and the desktop's log-out run the main window's exit
// sequence without its questions.  The signal handler only writes a byte to
// a pipe; Qt's loop reads it and runs the exit on the user-interface thread.
#pragma once

#include <memory>

namespace kv::ui {
class TSurnakelmain;
}

namespace kv::app {

class ExitSignals {
public:
    explicit ExitSignals(ui::TSurnakelmain& window);
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace kv::app
