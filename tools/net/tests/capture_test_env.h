// What the sniffer's tests start from: default settings, empty task and
// result tables, the queue bound to the test's thread and a window side that
// records what the sniffer shows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"
#include "tools/net/capture_results.h"
#include "tools/net/capture_sniffer.h"
#include "tools/net/spool_file.h"

namespace kv::test {

class RecordingAnalysisWindow : public AnalysisWindow {
public:
    RecordingAnalysisWindow() : previous_(SetAnalysisWindow(this)) {}
    ~RecordingAnalysisWindow() override { SetAnalysisWindow(previous_); }

    void ResultAdded(int32_t entry) override { added.push_back(g_AnalysisResults[entry].Url); }
    void SetGauge(int32_t percent) override { gauge.push_back(percent); }
    void CaptureFailed(const std::string& message) override { failures.push_back(message); }

    std::vector<std::string> added;
    std::vector<int32_t> gauge;
    std::vector<std::string> failures;

private:
    AnalysisWindow* previous_;
};

class CaptureTestEnv {
public:
    CaptureTestEnv() {
        ResetSettings();
        ResetTaskTable();
        ResetAnalysisResults();
        g_SpoolFileQuan = 0;
        DefaultDownToPath = dir.path() + "/";
        plat::UiQueue::Instance().Reopen();
        plat::UiQueue::Instance().BindToCurrentThread();
    }
    ~CaptureTestEnv() {
        plat::UiQueue::Instance().Reopen();
        ResetAnalysisResults();
        ResetTaskTable();
        ResetSettings();
    }

    std::string SpoolFolderPath() const { return dir.path() + "/analysis/"; }
    // The spool files left in the spool folder.
    std::vector<std::string> SpoolFilesLeft() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(SpoolFolderPath(), ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Replays a capture file through the sniffer and its spool files; the
    // results added so far, in order.
    std::vector<std::string> Replay(const std::string& path) {
        PacketSniffer sniffer(plat::OpenCaptureFile);
        g_SelectedAdapterName = path;
        const bool started = sniffer.Start() == SnifferStart::Started;
        const bool drained = started && plat::UiQueue::Instance().ProcessUntil(
                                            [&] { return sniffer.Drained(); }, 10000);
        plat::UiQueue::Instance().ProcessMessages();
        sniffer.Stop();
        g_SelectedAdapterName.clear();
        if (!drained)
            window.failures.push_back("the replay of " + path + " did not end");
        return window.added;
    }

    TempDir dir{"kvsniff"};
    RecordingWindowServices services;
    RecordingAnalysisWindow window;
};

} // namespace kv::test
