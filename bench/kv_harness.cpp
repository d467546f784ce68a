// kv-harness: the download engine without its windows.
//
//   kv-harness --install-dir DIR [--data FILE] [--add URL]... [--connections N]
//              [--dest FOLDER] [--timeout S] [--dump]
//
// Loads "kv.ini" and the data file from DIR, adds every URL as a download
// with N connections (1 to 8) saved in FOLDER, runs the queue until every
// task has ended or S seconds have passed, saves the data file and prints
// one line per added task: number, status, size, received bytes, local file
// and last log line, separated by tabs.  Exits 0 only when every added task
// finished.  --dump prints the loaded tables as JSON lines and exits.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/task_records.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage() {
    std::cerr << "usage: kv-harness --install-dir DIR [--data FILE] [--add URL]... "
                 "[--connections N (1 to 8)] [--dest FOLDER] [--timeout S] [--dump]\n";
}

// A whole decimal number within [low, high]; false otherwise.
bool ParseNumber(const std::string& text, long low, long high, long* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string installDir, dataFile, dest;
    std::vector<std::string> urls;
    long connections = 1;
    long timeoutSeconds = 3600;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dump") {
            dump = true;
        } else if (hasValue && arg == "--install-dir") {
            installDir = argv[++i];
        } else if (hasValue && arg == "--data") {
            dataFile = argv[++i];
        } else if (hasValue && arg == "--add") {
            urls.emplace_back(argv[++i]);
        } else if (hasValue && arg == "--dest") {
            dest = argv[++i];
        } else if (hasValue && arg == "--connections") {
            if (!ParseNumber(argv[++i], 1, 8, &connections)) {
                std::cerr << "kv-harness: --connections takes 1 to 8\n";
                return kExitUsage;
            }
        } else if (hasValue && arg == "--timeout") {
            if (!ParseNumber(argv[++i], 1, 24L * 3600, &timeoutSeconds)) {
                std::cerr << "kv-harness: --timeout takes 1 to 86400 seconds\n";
                return kExitUsage;
            }
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (installDir.empty()) {
        Usage();
        return kExitUsage;
    }

    kv::EngineSessions sessions;
    kv::HeadlessRunner runner(&sessions,
                              [](const std::string& line) { std::cerr << line << '\n'; });
    if (!runner.Load(installDir, dataFile)) {
        std::cerr << "kv-harness: the data file could not be loaded\n";
        return kExitFailed;
    }
    if (dump) {
        for (const auto& line : kv::DumpTablesAsJson())
            std::cout << line << '\n';
        return 0;
    }

    std::vector<int32_t> tasks;
    bool allAdded = true;
    for (const auto& url : urls) {
        const int32_t task = runner.AddUrl(url, static_cast<int32_t>(connections), dest);
        if (task == 0) {
            std::cerr << "kv-harness: not added: " << url << '\n';
            allAdded = false;
        } else {
            tasks.push_back(task);
        }
    }
    const bool idle = runner.RunUntilIdle(static_cast<int>(timeoutSeconds * 1000));
    if (!idle)
        std::cerr << "kv-harness: time-out; tasks still running are stopped\n";
    for (const int32_t task : tasks)
        runner.StopTask(task);
    if (!idle)
        runner.RunUntil(kv::HeadlessRunner::Idle, 30000);
    const bool saved = runner.Save();
    if (!saved)
        std::cerr << "kv-harness: the data file could not be saved\n";

    bool allFinished = allAdded && saved;
    for (const int32_t task : tasks) {
        const kv::HeadlessTaskResult r = kv::HeadlessRunner::Result(task);
        std::cout << r.Task << '\t' << r.Status << '\t' << r.Size << '\t' << r.Received << '\t'
                  << r.LocalFile << '\t' << r.LastLogLine << '\n';
        if (r.Status != kv::TASK_STATUS_FINISHED)
            allFinished = false;
    }
    return allFinished ? 0 : kExitFailed;
}
