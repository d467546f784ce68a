// A server program started for a test with an argument vector (no shell),
// stopped with SIGTERM (then SIGKILL) when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kv::test {

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] (a full path) with the arguments; stdout and stderr go to
    // log_path when it is not empty, else to /dev/null.  Throws on failure.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::string& log_path = std::string());
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    void Stop();
    // Kills the program at once (SIGKILL, as a crash or a power cut would
    // end it) and reaps it.
    void Kill();
    // Waits for the program's end; its exit status, -1 when it did not
    // exit by itself (a signal) or had ended before.
    int Wait();

private:
    pid_t pid_ = -1;
};

// Runs a program to its end (argument vector, no shell); its exit status,
// -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv);

} // namespace kv::test
