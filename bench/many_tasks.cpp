// kv-many-tasks: the engine pushed with many tasks and many connections,
// against nginx on the loopback host names 127.0.0.1, 127.0.0.2 and
// 127.0.0.3.  Run through bench/many-tasks, which builds it and sets the
// descriptor limit.  Every phase prints its figures and whether its
// results were right; the exit status is 0 only when all were.
//
//   descriptors  2,000 downloads of 4 KiB under the process's descriptor
//                limit: all byte-identical, descriptors at the end as at
//                the start
//   scaling      1,000 and 4,000 small downloads: wall and CPU time per task
//   big          one, then four tasks of 16 MiB over 8 connections each with
//                RetryWaitTime 10: wall times, retry waits, ranges asked twice
//   data file    1,000 new tasks added to 20,000 loaded from the data file
//   names        1,000 tasks of one file name: stat calls per unique name
//
//   kv-many-tasks --large-data-file [--tasks N]
//
// loads and saves a data file of N tasks (100,000 unless told) in a process
// of its own, so that the peak memory is the load's: a child made the file
// with AddDownTask and the save.  Prints the process time of the load and
// the save, the peak memory per task and whether the saved file is the
// loaded one byte for byte, against the targets.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "core/data_file.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/debian_peers.h"
#include "testsupport/descriptor_limits.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace {

std::atomic<long> g_statCalls{0};

} // namespace

// Every stat and lstat of the process passes here, so the name probes can be
// counted.
extern "C" int stat(const char* path, struct stat* buf) {
    ++g_statCalls;
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, buf, 0));
}
extern "C" int lstat(const char* path, struct stat* buf) {
    ++g_statCalls;
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, buf, AT_SYMLINK_NOFOLLOW));
}

namespace kv {
namespace {

constexpr int kRunLimitMs = 600000;
const char* const kHosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
constexpr int kFilesPerFolder = 100;

struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();

    static double CpuSeconds() {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }
    double WallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double CpuSpent() const { return CpuSeconds() - cpu; }
};

void ResetAll() {
    ResetThreadTable();
    ResetTaskTable();
    ResetSettings();
    ResetSiteTables();
    ResetProxyTable();
}

class Bench {
public:
    Bench() {
        www_ = std::make_unique<test::TempDir>("kvmanywww");
        install_ = std::make_unique<test::TempDir>("kvmanyinst");
        out_ = std::make_unique<test::TempDir>("kvmanyout");
    }

    bool Run() {
        test::NginxPeer::Options options{www_->path()};
        options.hosts.assign(std::begin(kHosts), std::end(kHosts));
        nginx_ = std::make_unique<test::NginxPeer>(options);
        MakeSmallFiles(4000);
        bool ok = Descriptors();
        ok = Scaling() && ok;
        ok = Big() && ok;
        ok = DataFile() && ok;
        ok = Names() && ok;
        std::printf("all results right: %s\n", ok ? "yes" : "NO");
        return ok;
    }

private:
    // Small file i lies in a folder of a hundred, and so does its copy: the
    // URL's folder is made locally, below a folder for its host.
    static std::string SmallPath(int i) {
        return "g" + std::to_string(i / kFilesPerFolder) + "/s" + std::to_string(i) + ".bin";
    }
    std::string SmallUrl(int i) const {
        return "http://" + std::string(kHosts[i % 3]) + ":" + std::to_string(nginx_->port()) + "/" +
               SmallPath(i);
    }

    void MakeSmallFiles(int count) {
        for (int i = 0; i < count; i += kFilesPerFolder)
            mkdir(www_->File("g" + std::to_string(i / kFilesPerFolder)).c_str(), 0755);
        for (int i = 0; i < count; ++i)
            test::WriteRandomFile(www_->File(SmallPath(i)), 4096, 10 + i);
    }

    // A fresh program with the lines of `extra` in kv.ini, saving into a
    // new folder under the output folder.
    std::string StartProgram(const std::string& extra, const std::string& folder,
                             bool urlFolders = false) {
        runner_.reset();
        ResetAll();
        const std::string dest = out_->File(folder);
        mkdir(dest.c_str(), 0755);
        unlink(install_->File("default.kvt").c_str());
        install_->Write("kv.ini", "[General]\n" + extra +
                                      "ConnectTimeout=5\nGetDataTimeOut=5\n"
                                      "CreatelocalfolderrefertoURL=" +
                                      (urlFolders ? "1" : "0") +
                                      "\n"
                                      "[Default]\nDefaultDownToPath=" +
                                      dest + "/\n");
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        runner_->Load(install_->path());
        return dest;
    }

    // Downloads the small files 0..count-1 with one connection each; the
    // number of them that did not finish byte-identical.
    int DownloadSmall(int count, const std::string& folder) {
        StartProgram("MaxDownTaskQuan=8\n", folder, true);
        std::vector<int32_t> tasks;
        for (int i = 0; i < count; ++i)
            tasks.push_back(runner_->AddUrl(SmallUrl(i), 1, ""));
        runner_->RunUntilIdle(kRunLimitMs);
        int bad = 0;
        for (int i = 0; i < count; ++i) {
            const int32_t task = tasks[static_cast<size_t>(i)];
            if (task == 0) {
                ++bad;
                continue;
            }
            const HeadlessTaskResult r = HeadlessRunner::Result(task);
            if (r.Status != TASK_STATUS_FINISHED ||
                test::FileSha256(plat::ToPosixPath(r.LocalFile)) !=
                    test::FileSha256(www_->File(SmallPath(i))))
                ++bad;
        }
        return bad;
    }

    bool Descriptors() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const int before = test::OpenDescriptorCount();
        const Clock clock;
        const int bad = DownloadSmall(2000, "descriptors");
        runner_.reset();
        const int after = test::OpenDescriptorCount();
        std::printf("descriptors: 2000 downloads of 4 KiB under a limit of %llu: %d not right, "
                    "%.2f s; descriptors open before %d, after %d\n",
                    static_cast<unsigned long long>(limit.rlim_cur), bad, clock.WallSeconds(),
                    before, after);
        return bad == 0 && after == before;
    }

    bool Scaling() {
        struct Figure {
            int count;
            double wallPerTask, cpuPerTask;
        };
        std::vector<Figure> figures;
        bool ok = true;
        for (int count : {1000, 4000}) {
            const Clock clock;
            const int bad = DownloadSmall(count, "scaling" + std::to_string(count));
            figures.push_back(
                {count, clock.WallSeconds() * 1000 / count, clock.CpuSpent() * 1000 / count});
            ok = ok && bad == 0;
            std::printf("scaling: %d downloads: %.3f ms wall and %.3f ms CPU per task, %d not "
                        "right\n",
                        count, figures.back().wallPerTask, figures.back().cpuPerTask, bad);
        }
        const double wallRatio = figures[1].wallPerTask / figures[0].wallPerTask;
        const double cpuRatio = figures[1].cpuPerTask / figures[0].cpuPerTask;
        std::printf("scaling: per task at 4000 / at 1000: wall %.2f, CPU %.2f (target <= 1.30)\n",
                    wallRatio, cpuRatio);
        return ok && wallRatio <= 1.3 && cpuRatio <= 1.3;
    }

    bool Big() {
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            names.push_back("big" + std::to_string(i) + ".bin");
            test::WriteRandomFile(www_->File(names.back()), 16u * 1024 * 1024, 500 + i);
        }
        bool ok = true;
        double walls[2] = {0, 0};
        for (int round = 0; round < 2; ++round) {
            const int count = round == 0 ? 1 : 4;
            const size_t logBefore = nginx_->AccessLog().size();
            const std::string dest = StartProgram("RetryWaitTime=10\nMaxDownTaskQuan=4\n",
                                                  "big" + std::to_string(count));
            const Clock clock;
            std::vector<int32_t> tasks;
            for (int i = 0; i < count; ++i)
                tasks.push_back(
                    runner_->AddUrl("http://127.0.0.1:" + std::to_string(nginx_->port()) + "/" +
                                        names[static_cast<size_t>(i)],
                                    8, ""));
            runner_->RunUntilIdle(kRunLimitMs);
            walls[round] = clock.WallSeconds();
            int bad = 0;
            int retryWaits = 0;
            for (int i = 0; i < count; ++i) {
                const int32_t task = tasks[static_cast<size_t>(i)];
                if (HeadlessRunner::Result(task).Status != TASK_STATUS_FINISHED ||
                    test::FileSha256(dest + "/" + names[static_cast<size_t>(i)]) !=
                        test::FileSha256(www_->File(names[static_cast<size_t>(i)])))
                    ++bad;
                for (const std::string& line : HeadlessRunner::TaskLog(task))
                    retryWaits += line.find("error, wait") != std::string::npos ? 1 : 0;
            }
            int twice = 0;
            std::map<std::string, std::set<std::string>> ranges;
            const std::vector<std::string> log = nginx_->AccessLog();
            for (size_t i = logBefore; i < log.size(); ++i) {
                const std::string& line = log[i];
                twice += ranges[line.substr(0, line.find('\t'))]
                                 .insert(line.substr(line.rfind('\t') + 1))
                                 .second
                             ? 0
                             : 1;
            }
            std::printf("big: %d task(s) of 16 MiB over 8 connections: %.2f s, %d not right, %d "
                        "retry waits, %d ranges asked twice, %zu requests\n",
                        count, walls[round], bad, retryWaits, twice, log.size() - logBefore);
            ok = ok && bad == 0 && retryWaits == 0 && twice == 0;
        }
        std::printf("big: four tasks take %.2f times one task's wall time\n", walls[1] / walls[0]);
        return ok;
    }

    bool DataFile() {
        StartProgram("", "datafile");
        const Clock filling;
        for (int i = 0; i < 20000; ++i)
            AddDownTask("http://127.0.0.1/stored/" + std::to_string(i) + ".bin", "", "", 0, 0, 0, 0,
                        0, 0, 0, 0, 0);
        const bool saved = runner_->Save();
        runner_.reset();
        ResetAll();
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        const bool loaded = runner_->Load(install_->path());
        const int32_t stored = g_DownTaskInfo.Count();
        const double fillSeconds = filling.WallSeconds();
        const Clock clock;
        int added = 0;
        for (int i = 0; i < 1000; ++i)
            added += AddDownTask("http://127.0.0.1/new/" + std::to_string(i) + ".bin", "", "", 0, 0,
                                 0, 0, 0, 0, 0, 0, 0)
                         ? 1
                         : 0;
        const double msPerTask = clock.WallSeconds() * 1000 / 1000;
        std::printf("data file: %d tasks added, saved (%s) and loaded (%s) in %.2f s; 1000 new "
                    "ones added (%d) at %.4f ms each (target <= 0.1)\n",
                    stored, saved ? "yes" : "NO", loaded ? "yes" : "NO", fillSeconds, added,
                    msPerTask);
        return saved && loaded && stored == 20000 && added == 1000 && msPerTask <= 0.1;
    }

    bool Names() {
        const std::string dest = StartProgram("", "names");
        for (int i = 0; i < 1000; ++i)
            AddDownTask("http://127.0.0.1/d" + std::to_string(i) + "/get.bin", "", "", 0, 0, 0, 0,
                        0, 0, 0, 0, 0);
        plat::WriteFileBytes(dest + "/get.bin", "x");
        long most = 0;
        long total = 0;
        for (int32_t task = 1; task <= 1000; ++task) {
            // A start finds its name taken and takes a unique one; its file
            // then exists under that name.
            const long before = g_statCalls;
            const std::string name = UniqueTaskFileName(task);
            const long calls = g_statCalls - before;
            most = std::max(most, calls);
            total += calls;
            plat::WriteFileBytes(name, "x");
        }
        // The completion of a task numbered once, its final name taken.
        const std::string again = UniqueTaskFileName(500);
        std::printf("names: 1000 tasks of one name: %.1f stat calls per unique name on average, "
                    "%ld at most (target < 10); a numbered name numbered again: %s\n",
                    static_cast<double>(total) / 1000, most,
                    again.substr(again.rfind('/') + 1).c_str());
        return most < 10 && again.find("][") == std::string::npos;
    }

    std::unique_ptr<test::TempDir> www_, install_, out_;
    std::unique_ptr<test::NginxPeer> nginx_;
    EngineSessions sessions_;
    std::unique_ptr<HeadlessRunner> runner_;
};

using kv::bench::PeakKiB;
using kv::bench::ResidentKiB;

void WriteIni(const test::TempDir& install, const std::string& dest) {
    install.Write("kv.ini", "[Default]\nDefaultDownToPath=" + dest + "/\n");
}

// The child's part: a data file of `count` tasks, as a user's list grows.
int MakeLargeDataFile(const test::TempDir& install, const std::string& dest, int count) {
    WriteIni(install, dest);
    EngineSessions sessions;
    HeadlessRunner runner(&sessions);
    runner.Load(install.path());
    for (int i = 0; i < count; ++i)
        if (!AddDownTask("http://127.0.0.1/stored/" + std::to_string(i) + ".bin", "", "", 0, 0, 0,
                         0, 0, 0, 0, 0, 0))
            return 1;
    // The saves each add started in the background end first, so that the
    // last save is the whole list.
    WaitForTaskChangeSaves(true);
    const bool saved = runner.Save();
    WaitForTaskChangeSaves(true);
    return saved ? 0 : 1;
}

bool LargeDataFile(int count) {
    test::TempDir install{"kvlargeinst"};
    test::TempDir out{"kvlargeout"};
    const pid_t child = fork();
    if (child == 0)
        _exit(MakeLargeDataFile(install, out.path(), count));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::printf("large data file: the file of %d tasks could not be made\n", count);
        return false;
    }
    // The save puts a new file in place of the old one, which stays behind
    // this second name.
    const std::string path = install.File("default.kvt");
    const std::string made = install.File("made.kvt");
    if (link(path.c_str(), made.c_str()) != 0)
        return false;

    WriteIni(install, out.path());
    EngineSessions sessions;
    HeadlessRunner runner(&sessions);
    const long baseline = ResidentKiB();
    const Clock loading;
    const bool loaded = runner.Load(install.path());
    const double loadCpu = loading.CpuSpent();
    const double loadWall = loading.WallSeconds();
    const long peak = PeakKiB() - baseline;
    const int32_t tasks = g_DownTaskInfo.Count();
    const Clock saving;
    const bool saved = runner.Save();
    const double saveCpu = saving.CpuSpent();
    const double saveWall = saving.WallSeconds();
    const long peakSaved = PeakKiB() - baseline;
    std::string before;
    std::string after;
    const bool same =
        plat::ReadFileBytes(made, before) && plat::ReadFileBytes(path, after) && before == after;
    const double both = loadCpu + saveCpu;
    const double perTask = static_cast<double>(peakSaved) / std::max(tasks, 1);
    std::printf("large data file: %d tasks, %.1f MB; load %.3f s (wall %.3f s), save %.3f s "
                "(wall %.3f s): %.3f s of process time (target <= 0.5); peak +%ld KiB after the "
                "load, +%ld KiB after the save, %.2f KiB per task (target <= 1.5); saved file the "
                "loaded one byte for byte: %s\n",
                tasks, static_cast<double>(before.size()) / 1e6, loadCpu, loadWall, saveCpu,
                saveWall, both, peak, peakSaved, perTask, same ? "yes" : "NO");
    return loaded && saved && same && tasks == count && both <= 0.5 && perTask <= 1.5;
}

} // namespace
} // namespace kv

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--large-data-file") {
        int count = 100000;
        if (argc >= 4 && std::string(argv[2]) == "--tasks")
            count = std::max(1, std::atoi(argv[3]));
        return kv::LargeDataFile(count) ? 0 : 1;
    }
    if (!kv::test::NginxPeer::Available()) {
        std::fprintf(stderr, "kv-many-tasks: nginx is not installed\n");
        return 2;
    }
    kv::Bench bench;
    return bench.Run() ? 0 : 1;
}
