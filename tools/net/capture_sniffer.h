// Starts and stops the packet sniffer: one capture thread and one spool
// reader per run.  Runs on the user-interface thread, which waits only for
// the capture thread of the previous run (it ends within 200 ms of the stop)
// and never for the reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/net/capture_thread.h"
#include "tools/net/spool_reader.h"

namespace kv {

enum class SnifferStart {
    Started,
    AlreadyRunning, // refused silently
    NoAdapter,      // the window says "Please select the adapter"
    NoSpoolFolder,  // reported through the analysis window
};

class PacketSniffer {
public:
    // Live capture through libpcap unless another opener is given.
    explicit PacketSniffer(CaptureOpener opener = plat::OpenLiveCapture);
    ~PacketSniffer();
    PacketSniffer(const PacketSniffer&) = delete;
    PacketSniffer& operator=(const PacketSniffer&) = delete;

    // The main window's sniffer.
    static PacketSniffer& Instance();
    void SetOpener(CaptureOpener opener) { opener_ = std::move(opener); }

    // Starts capturing on g_SelectedAdapterName: clears the spool folder, the
    // spool count and the result table.
    SnifferStart Start();
    // Ends the run: no further spool file or result; deletes the spool files.
    void Stop();
    bool Running() const;

    // The capture thread has ended (a capture file is exhausted, or set-up
    // failed) and the reader has passed every spool file it wrote.
    bool Drained() const;
    // Waits for the capture thread of the last run (tests, shut-down).
    void WaitForCapture();

private:
    CaptureOpener opener_;
    std::string folder_;
    std::shared_ptr<SnifferRun> run_;
    std::shared_ptr<TGetPacketThread> capture_;
    std::shared_ptr<TReadPacketThread> reader_;
};

} // namespace kv
