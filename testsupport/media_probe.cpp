/*
 * Runs ffprobe and ffmpeg as child processes and turns their results into values a test can check.
 * RunCaptured starts a program from an argument list, with no shell in between, and collects its
 * two output streams and exit code; the public calls build the arguments and read what comes back.
 * ProbeMedia parses the printed text, while the others go by the exit code. A failed run shows as
 * a code other than 0, a false or an empty string.
 */
#include "testsupport/media_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kv::test {
namespace {

// Full paths, because execv does not search PATH.
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

struct Captured {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// ExitCode stays -1 when a pipe or the fork fails or a signal ends the child; the child returns
// 127 when execv fails.
Captured RunCaptured(const std::vector<std::string>& argv) {
    Captured result;
    int out[2];
    int err[2];
    if (pipe(out) != 0)
        return result;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(args[0], args.data());
        // Unlike exit, _exit does not run the exit handlers or flush the stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // While the parent holds its copies of the write ends, the reads below would never see end of
    // file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    // Both pipes are watched together; reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    while (open > 0) {
        // The 60 seconds limit silence, not the whole run: each output starts the wait anew.
        if (poll(fds, 2, 60000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // A pipe still open here means that poll gave up. Killing the child lets waitpid return, and
    // its pid cannot be reused before that call.
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    return result;
}

double NumberOr(const std::string& text, double fallback) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "N/A", "3s" and an empty text give the fallback.
    return (end != text.c_str() && *end == '\0') ? value : fallback;
}

} // namespace

bool HaveFfmpegTools() {
    return access(kFfprobe, X_OK) == 0 && access(kFfmpeg, X_OK) == 0;
}

ProbedMedia ProbeMedia(const std::string& path, const std::vector<std::string>& inputOptions) {
    std::vector<std::string> argv = {kFfprobe, "-v", "error", "-count_packets", "-show_entries",
                                     "stream=duration,nb_read_packets:format=nb_streams,duration",
                                     "-of", "compact"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.push_back(path);
    const Captured run = RunCaptured(argv);
    ProbedMedia media;
    media.Ok = run.ExitCode == 0;
    media.Errors = run.Err;
    std::istringstream lines(run.Out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line looks like "stream|duration=3.000000|nb_read_packets=30": the kind, then fields
        // that are matched by key, so their order does not matter.
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '|');
        ProbedStream stream;
        std::string field;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = field.substr(0, eq);
            const std::string value = field.substr(eq + 1);
            if (kind == "stream" && key == "duration")
                stream.Duration = NumberOr(value, -1);
            else if (kind == "stream" && key == "nb_read_packets")
                stream.Packets = static_cast<int64_t>(NumberOr(value, -1));
            else if (kind == "format" && key == "duration")
                media.Duration = NumberOr(value, -1);
            else if (kind == "format" && key == "nb_streams")
                media.StreamCount = static_cast<int>(NumberOr(value, 0));
        }
        if (kind == "stream")
            media.Streams.push_back(stream);
    }
    return media;
}

// With -xerror an error ends the run with a failure code; the null output discards the decoded
// frames.
DecodeResult DecodeMedia(const std::string& path) {
    const Captured run =
        RunCaptured({kFfmpeg, "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    return {run.ExitCode, run.Err};
}

std::string FfprobeOutput(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kFfprobe, "-v", "error"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Captured run = RunCaptured(argv);
    return run.ExitCode == 0 ? run.Out : std::string();
}

// Three seconds of generated picture and tone, 30 frames at 10 a second. With -nostdin ffmpeg
// cannot ask about an existing file, so -y is needed to replace it.
bool MakeWmvFile(const std::string& path) {
    const std::vector<std::string> argv = {
        kFfmpeg,        "-nostdin", "-v",   "error",
        "-f",           "lavfi",    "-i",   "testsrc=size=160x120:rate=10",
        "-f",           "lavfi",    "-i",   "sine=frequency=440:sample_rate=22050",
        "-t",           "3",        "-c:v", "wmv2",
        "-c:a",         "wmav2",    "-f",   "asf",
        "-packet_size", "3200",     "-y",   path};
    return RunCaptured(argv).ExitCode == 0;
}

} // namespace kv::test
