/*
 * Ties one capture thread and one spool reader to a shared SnifferRun and drives both from Start
 * and Stop. Data goes from the capture thread into numbered spool files, through the reader to a
 * callback, and from there into the result table. The run object is the common stop signal, which
 * is why Stop need not wait for either thread.
 */
#include "tools/net/capture_sniffer.h"

#include "core/startup_values.h"
#include "tools/net/capture_results.h"
#include "tools/net/spool_file.h"

namespace kv {

PacketSniffer::PacketSniffer(CaptureOpener opener) : opener_(std::move(opener)) {}

PacketSniffer::~PacketSniffer() {
    Stop();
    WaitForCapture();
}

PacketSniffer& PacketSniffer::Instance() {
    static PacketSniffer sniffer;
    return sniffer;
}

bool PacketSniffer::Running() const {
    return run_ && !run_->Ended();
}

SnifferStart PacketSniffer::Start() {
    if (Running())
        return SnifferStart::AlreadyRunning;
    if (g_SelectedAdapterName.empty())
        return SnifferStart::NoAdapter;
    WaitForCapture();
    folder_ = SpoolFolder();
    std::string error;
    if (!PrepareSpoolFolder(folder_, error)) {
        GetAnalysisWindow().CaptureFailed("The spool folder " + folder_ +
                                          " could not be made: " + error);
        return SnifferStart::NoSpoolFolder;
    }
    g_SnifferRunning = 1;
    g_SpoolFileQuan = 0;
    ResetAnalysisResults();
    GetAnalysisWindow().SetGauge(0);

    auto run = std::make_shared<SnifferRun>();
    run_ = run;
    capture_ = std::make_shared<TGetPacketThread>(g_SelectedAdapterName, opener_, folder_, run);
    reader_ =
        std::make_shared<TReadPacketThread>(folder_, [run](const std::vector<std::string>& urls) {
            for (const std::string& url : urls) {
                // Checked before each URL, since a batch may still be under way when the run is
                // stopped.
                if (run->Ended())
                    return;
                if (KeepAnalysisUrl(url))
                    AddAnalysisResult(url);
            }
        });
    reader_->FreeOnTerminate = true;
    capture_->Resume();
    reader_->Resume();
    return SnifferStart::Started;
}

void PacketSniffer::Stop() {
    if (!Running())
        return;
    // Ending the run comes first: it waits for a spool write in progress and bars later ones, so
    // no file appears after DeleteSpoolFiles.
    run_->End();
    capture_->Stop();
    reader_->Stop();
    // The reader is let go without a wait, while capture_ is kept for WaitForCapture.
    reader_.reset();
    DeleteSpoolFiles(folder_);
    g_SnifferRunning = 0;
}

bool PacketSniffer::Drained() const {
    return capture_ && capture_->Finished() && reader_ && reader_->FilesDone() >= g_SpoolFileQuan;
}

void PacketSniffer::WaitForCapture() {
    if (capture_)
        capture_->WaitFor();
}

} // namespace kv
