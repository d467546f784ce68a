// kv-sniff: the packet sniffer without its window.
//
//   kv-sniff --adapter NAME   captures on a network interface until
//                             interrupted (needs root or CAP_NET_RAW)
//   kv-sniff --read FILE      replays a capture file and ends with it
//
// Each result is printed as the result table takes it; capture failures go
// to standard error.  Spool files go to the download folder's "analysis"
// folder (--spool FOLDER: FOLDER/analysis/ instead); --all keeps every URL
// type.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/settings.h"
#include "platform/ui_queue.h"
#include "tools/net/capture_results.h"
#include "tools/net/capture_sniffer.h"

namespace {

volatile std::sig_atomic_t g_Interrupted = 0;

void OnSignal(int) {
    g_Interrupted = 1;
}

class PrintingWindow : public kv::AnalysisWindow {
public:
    void ResultAdded(int32_t entry) override {
        std::cout << kv::g_AnalysisResults[entry].Url << std::endl;
    }
    void CaptureFailed(const std::string& message) override {
        std::cerr << message << std::endl;
        failed = true;
    }
    bool failed = false;
};

int Usage() {
    std::cerr << "usage: kv-sniff (--adapter NAME | --read FILE) [--spool FOLDER] [--all]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string adapter, file, spool;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all") {
            kv::CBoxAllType = 1;
        } else if (i + 1 < argc && arg == "--adapter") {
            adapter = argv[++i];
        } else if (i + 1 < argc && arg == "--read") {
            file = argv[++i];
        } else if (i + 1 < argc && arg == "--spool") {
            spool = argv[++i];
        } else {
            return Usage();
        }
    }
    if (adapter.empty() == file.empty())
        return Usage();
    if (!spool.empty()) {
        if (spool.back() != '/')
            spool += '/';
        kv::DefaultDownToPath = spool;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    kv::plat::UiQueue& ui = kv::plat::UiQueue::Instance();
    ui.BindToCurrentThread();
    PrintingWindow window;
    kv::SetAnalysisWindow(&window);
    kv::PacketSniffer sniffer(file.empty() ? kv::CaptureOpener(kv::plat::OpenLiveCapture)
                                           : kv::CaptureOpener(kv::plat::OpenCaptureFile));
    kv::g_SelectedAdapterName = file.empty() ? adapter : file;
    if (sniffer.Start() != kv::SnifferStart::Started)
        return 1;
    while (g_Interrupted == 0 && !sniffer.Drained())
        ui.ProcessUntil([] { return g_Interrupted != 0; }, 50);
    ui.ProcessMessages();
    sniffer.Stop();
    sniffer.WaitForCapture();
    kv::SetAnalysisWindow(nullptr);
    return window.failed ? 1 : 0;
}
