// The single-instance key of the program: the first process to start holds
// it and serves the messages other programs send (they reach the main
// window's queue); a second start hands the running instance
// WM_ACTIVATE_INSTANCE and the URL of its command line, and ends.
#pragma once

#include <memory>
#include <string_view>

namespace kv::app {

class SingleInstance {
public:
    // The key when this process is the first; nullptr after a running
    // instance was sent the activation and the command line's URL (when
    // not empty).
    static std::unique_ptr<SingleInstance> Claim(std::string_view commandLineUrl = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    struct State;
    explicit SingleInstance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace kv::app
