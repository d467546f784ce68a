// kv-harness: the download engine without its windows.
//
//   kv-harness --install-dir DIR [--data FILE] [--add URL]... [--connections N]
//              [--dest FOLDER] [--timeout S] [--save-every S] [--resume]
//              [--log] [--yes] [--dump] [--wm-streams]
//              [--import-live-pack FILE [--group NAME]] [--export-live-pack FILE]
//   kv-harness --analyse FILE [--packets N] [--read-index]
//              [--cut FILE --from MS --to MS [--in-range]]
//   kv-harness --zip-preview URL
//
// Loads "kv.ini" and the data file from DIR, adds every URL as a download
// with N connections (1 to 16; the program's own settings stop at 8, more
// serve comparisons with tools of 16) saved in FOLDER, runs the queue until every
// task has ended or S seconds have passed, saves the data file and prints
// one line per task it ran: number, status, size, received bytes, local
// file and last log line, separated by tabs.  Exits 0 only when every such
// task finished.  While tasks run the data file is saved every 30 seconds
// (--save-every), so a killed run loses at most that much progress; after
// each such save a line "kv-harness: saved: task N received R recorded D"
// on standard error tells the bytes each task had received and those the
// save recorded as written.
//
// --resume queues every stopped or failed task of the data file, and a URL
// of --add that already stands in the table resumes its task.  --log writes
// every connection's log lines to standard error, after the task and
// connection numbers.  --yes answers the program's questions "yes" (an
// older data file is then upgraded).  --dump prints the loaded tables as
// JSON lines and exits.  --wm-streams records added http:// URLs as MMS over
// HTTP and mms:// URLs as Windows-Media RTSP (always to port 554).
//
// --import-live-pack adds the live broadcasts of a pack under a new group
// (named by --group, else "import(" + date and time + ")"), and
// --export-live-pack writes every user's broadcast to a pack; both run
// after the data file is loaded and before it is saved (or dumped), the
// import first.
//
// --analyse runs the stream-tools page's full analysis of an ASF or a
// RealMedia file (told apart by its first bytes) with the page's default
// settings and writes each memo line to standard output; --packets sets
// the number of data packets walked (0 to 999999, default 99), --read-index
// walks RealMedia index chunks.  --cut writes the RealMedia cut of the
// time range [--from, --to] (milliseconds, default 0) to FILE; --in-range
// limits the walk to that range.  Exits 0 when the analysis ends with its
// OK line.
//
// --zip-preview lists the directory of the remote archive at URL as the
// window's zip preview does: one line per entry (name, packed size, size,
// local-header offset, date, tab-separated), then "state" and the preview's
// state text, then the preview's log lines.  Exits 0 only when it was listed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/connection_log.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_tree.h"
#include "core/task_data_saves.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "live/broadcast_pack.h"
#include "platform/text.h"
#include "streaming/rm/streaming_sessions.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/stream_analysis_file.h"
#include "tools/files/zip_preview_log.h"
#include "tools/files/zip_preview_thread.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage() {
    std::cerr << "usage: kv-harness --install-dir DIR [--data FILE] [--add URL]... "
                 "[--connections N (1 to 8)] [--dest FOLDER] [--timeout S] [--save-every S] "
                 "[--resume] [--log] [--yes] [--dump] [--wm-streams]\n"
                 "  [--import-live-pack FILE [--group NAME]] [--export-live-pack FILE]\n"
                 "  --wm-streams: http:// as MMS over HTTP, mms:// as Windows-Media RTSP\n"
                 "usage: kv-harness --analyse FILE [--packets N (0 to 999999)] [--read-index]\n"
                 "  [--cut FILE --from MS --to MS [--in-range]]\n"
                 "       kv-harness --zip-preview URL\n";
}

// --wm-streams: an added http:// task becomes an MMS-over-HTTP recording, an
// mms:// one a Windows-Media RTSP recording.
void MarkWmStream(int32_t task, const std::string& url) {
    kv::CoreLockGuard guard(kv::g_TaskLock);
    if (kv::plat::StartsText("http://", url))
        kv::g_DownTaskInfo.At(task).MmsHttpStream = 1;
    else if (kv::plat::StartsText("mms://", url))
        kv::g_DownTaskInfo.At(task).MmsRTSPStream = 1;
}

void PrintLogLine(int32_t task, int32_t connection, const std::string& line) {
    // One write per line, so that lines of several connections do not mix.
    std::cerr << (std::to_string(task) + "\t" + std::to_string(connection) + "\t" + line + "\n");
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

// The live-broadcast pack options, after the load; false when one failed.
bool RunLivePacks(const std::string& importPack, const std::string& group,
                  const std::string& exportPack) {
    if (importPack.empty() && exportPack.empty())
        return true;
    // A data file created by this run holds no live broadcasts yet: the
    // built-in groups come first, as the data-file reader makes them.
    if (kv::g_LiveBroadcastInfo.Count() < kv::LB_ID_LAST_BUILT_IN)
        kv::SetBuiltInLiveBroadcasts();
    if (!importPack.empty()) {
        const kv::BroadcastPackImport r = kv::ImportBroadcastPack(importPack, group);
        if (!r.Imported) {
            std::cerr << "kv-harness: " << importPack << " not imported: " << r.Error << '\n';
            return false;
        }
        std::cerr << "kv-harness: " << r.Records << " live broadcasts imported into group "
                  << r.GroupID << '\n';
    }
    if (!exportPack.empty()) {
        kv::BroadcastTree tree;
        kv::FillBroadcastTree(tree);
        std::string error;
        if (!kv::ExportBroadcastPack(exportPack, tree, &error)) {
            std::cerr << "kv-harness: " << exportPack << " not exported: " << error << '\n';
            return false;
        }
        std::cerr << "kv-harness: " << kv::g_LBExportWritten << " live broadcasts exported\n";
    }
    return true;
}

// --analyse: the full analysis of one ASF or RealMedia file.
int Analyse(const std::string& path, const kv::tools::AnalysisSettings& settings) {
    kv::tools::AnalysisRun run;
    run.Settings = settings;
    run.Line = [](const std::string& line) { std::cout << line << '\n'; };
    const kv::tools::AnalysisFile file(path);
    if (!file.IsOpen()) {
        std::cerr << "kv-harness: cannot read " << path << '\n';
        return kExitFailed;
    }
    uint8_t first[4] = {0, 0, 0, 0};
    file.ReadAt(0, first, sizeof first);
    bool ok = false;
    if (kv::plat::SameText(std::string(reinterpret_cast<const char*>(first), 4), ".RMF")) {
        const kv::tools::RmOpenResult open = kv::tools::OpenRealMediaFile(path, {});
        const auto result = kv::tools::RunRtspAnalysis(path, run);
        ok = open.Added && result && !result->NotRealMedia && !result->EndedEarly &&
             result->Result == 0;
    } else {
        ok = kv::tools::RunMmsAnalysis(path, run) == kv::tools::AsfWalkEnd::Finished;
    }
    std::cout.flush();
    return ok ? 0 : kExitFailed;
}

// --zip-preview: the directory of one remote archive.
int RunZipPreview(const std::string& url) {
    kv::DownTaskInfo record;
    record.Url = url;
    record.Category = "Downloaded";
    const int32_t task = kv::g_DownTaskInfo.Append(record);
    auto thread = std::make_shared<kv::TKVDownThread>(url, task);
    thread->Resume();
    thread->WaitFor();
    kv::DownTaskInfo done;
    {
        kv::CoreLockGuard lock(kv::g_TaskLock);
        done = kv::g_DownTaskInfo.At(task);
    }
    for (const kv::TDispZipPriview& e : done.ZipEntries)
        std::cout << e.Name << '\t' << e.PackedSize << '\t' << e.UncompressedSize << '\t'
                  << e.LocalHeaderOffset << '\t' << e.DateText << '\n';
    std::cout << "state\t" << kv::ZipPreviewStatusText(done.ZipPreviewState) << '\n';
    for (const std::string& line : kv::ZipPreviewLogLines(task))
        std::cout << line << '\n';
    return done.ZipPreviewState == kv::ZIP_PREVIEW_DONE ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--zip-preview")
        return RunZipPreview(argv[2]);
    std::string installDir, dataFile, dest, importPack, packGroup, exportPack;
    std::vector<std::string> urls;
    long connections = 1;
    long timeoutSeconds = 3600;
    long saveSeconds = kv::kSaveDataFilePeriodMs / 1000;
    bool dump = false, resume = false, log = false, yes = false, wmStreams = false;
    std::string analyse;
    kv::tools::AnalysisSettings analysis;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dump") {
            dump = true;
        } else if (arg == "--resume") {
            resume = true;
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--yes") {
            yes = true;
        } else if (arg == "--wm-streams") {
            wmStreams = true;
        } else if (arg == "--read-index") {
            analysis.CheckReadIndex = true;
        } else if (arg == "--in-range") {
            analysis.AnalysisFromToCheck = true;
        } else if (hasValue && arg == "--cut") {
            analysis.CutToFileName = argv[++i];
        } else if (hasValue && (arg == "--from" || arg == "--to")) {
            long ms = 0;
            if (!ParseNumber(argv[++i], 0, 2147483647L, &ms)) {
                std::cerr << "kv-harness: " << arg << " takes 0 to 2147483647 milliseconds\n";
                return kExitUsage;
            }
            (arg == "--from" ? analysis.CutStartTime : analysis.CutEndTime) = ms;
        } else if (hasValue && arg == "--analyse") {
            analyse = argv[++i];
        } else if (hasValue && arg == "--packets") {
            long packets = 0;
            if (!ParseNumber(argv[++i], 0, kv::tools::kDispPacketQuanMax, &packets)) {
                std::cerr << "kv-harness: --packets takes 0 to 999999\n";
                return kExitUsage;
            }
            analysis.DispPacketQuan = static_cast<int32_t>(packets);
        } else if (hasValue && arg == "--install-dir") {
            installDir = argv[++i];
        } else if (hasValue && arg == "--data") {
            dataFile = argv[++i];
        } else if (hasValue && arg == "--import-live-pack") {
            importPack = argv[++i];
        } else if (hasValue && arg == "--group") {
            packGroup = argv[++i];
        } else if (hasValue && arg == "--export-live-pack") {
            exportPack = argv[++i];
        } else if (hasValue && arg == "--add") {
            urls.emplace_back(argv[++i]);
        } else if (hasValue && arg == "--dest") {
            dest = argv[++i];
        } else if (hasValue && arg == "--connections") {
            if (!ParseNumber(argv[++i], 1, 16, &connections)) {
                std::cerr << "kv-harness: --connections takes 1 to 16\n";
                return kExitUsage;
            }
        } else if (hasValue && arg == "--timeout") {
            if (!ParseNumber(argv[++i], 1, 24L * 3600, &timeoutSeconds)) {
                std::cerr << "kv-harness: --timeout takes 1 to 86400 seconds\n";
                return kExitUsage;
            }
        } else if (hasValue && arg == "--save-every") {
            if (!ParseNumber(argv[++i], 1, 3600, &saveSeconds)) {
                std::cerr << "kv-harness: --save-every takes 1 to 3600 seconds\n";
                return kExitUsage;
            }
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (!analyse.empty())
        return Analyse(analyse, analysis);
    if (installDir.empty()) {
        Usage();
        return kExitUsage;
    }

    kv::RealRecordingSessions sessions;
    kv::HeadlessRunner runner(&sessions,
                              [](const std::string& line) { std::cerr << line << '\n'; });
    if (yes)
        runner.AnswerQuestionsYes();
    runner.SetSavePeriodMs(static_cast<int>(saveSeconds * 1000));
    std::vector<int32_t> tasks;
    runner.SetSaveObserver([&tasks] {
        for (const int32_t task : tasks) {
            const auto p = kv::HeadlessRunner::TaskProgress(task);
            std::cerr << "kv-harness: saved: task " << task << " received " << p.Received
                      << " recorded " << p.Recorded << '\n';
        }
    });
    if (log)
        kv::SetConnectionLogTap(PrintLogLine);
    if (!runner.Load(installDir, dataFile)) {
        std::cerr << "kv-harness: the data file could not be loaded\n";
        return kExitFailed;
    }
    if (!RunLivePacks(importPack, packGroup, exportPack))
        return kExitFailed;
    if (dump) {
        for (const auto& line : kv::DumpTablesAsJson())
            std::cout << line << '\n';
        return 0;
    }

    if (resume)
        tasks = runner.QueueUnfinishedTasks();
    bool allAdded = true;
    for (const auto& url : urls) {
        if (const int32_t known = kv::HeadlessRunner::FindDownload(url); known != 0) {
            if (!resume) {
                std::cerr << "kv-harness: already a task (resume it with --resume): " << url
                          << '\n';
                allAdded = false;
            } else if (std::find(tasks.begin(), tasks.end(), known) == tasks.end()) {
                // Finished already, or running: reported as it stands.
                tasks.push_back(known);
            }
            continue;
        }
        const int32_t task = runner.AddUrl(url, static_cast<int32_t>(connections), dest);
        if (task == 0) {
            std::cerr << "kv-harness: not added: " << url << '\n';
            allAdded = false;
        } else {
            if (wmStreams)
                MarkWmStream(task, url);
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
