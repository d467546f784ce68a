/*
 * Starts a program without waiting for it, and splits a parameter text into arguments.
 * StartProcess maps the program's path, spawns it with this process's environment and leaves a
 * detached thread to collect its exit status.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace kv::plat {

bool StartProcess(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error != nullptr)
            *error = "no program";
        return false;
    }
    const std::string program = ToPosixPath(argv[0]);
    // posix_spawn takes non-const pointers, so they point into this copy, which must not change
    // until the call returns.
    std::vector<std::string> args = argv;
    args[0] = program;
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, pointers.data(), environ);
    if (rc != 0) {
        if (error != nullptr)
            *error = std::strerror(rc);
        return false;
    }
    // Without waitpid an ended child would stay a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// The text a "b c" "" gives a, b c and an empty part: inPart tells an empty quoted part from a run
// of blanks.
std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool inPart = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inPart = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inPart)
                parts.push_back(current);
            current.clear();
            inPart = false;
        } else {
            current += c;
            inPart = true;
        }
    }
    if (inPart)
        parts.push_back(current);
    return parts;
}

} // namespace kv::plat
