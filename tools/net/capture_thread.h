// The sniffer's capture thread: opens the chosen adapter through libpcap,
// packs the frames of each receive into one buffer and writes it to the next
// spool file.  It does no parsing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/packet_capture.h"
#include "platform/thread.h"
#include "tools/net/spool_file.h"

namespace kv {

// The adapter chosen in the adapter dialog; its text from the first "(" on
// is not part of libpcap's device name.
extern std::string g_SelectedAdapterName;

// One run of the sniffer, from its start to its stop.  Once ended, the
// run's threads write no spool file and add no result.
class SnifferRun {
public:
    // Ends the run; waits for a spool write in progress.
    void End();
    bool Ended() const;
    // Runs `write` unless the run has ended; a stop waits for it.
    bool WriteUnlessEnded(const std::function<void()>& write);
    // True the first time only (a run shows one failed spool write).
    bool FirstWriteFailure();

private:
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::atomic<bool> write_failed_{false};
};

using CaptureOpener = std::function<plat::CaptureOpenResult(const std::string& device)>;

class TGetPacketThread : public plat::TThread {
public:
    TGetPacketThread(std::string adapterName, CaptureOpener opener, std::string spoolFolder,
                     std::shared_ptr<SnifferRun> run);

    // Ends the capture: the receive in progress returns within the read
    // time-out.
    void Stop();

    // The libpcap device name: the adapter name cut before its first "(".
    static std::string DeviceName(const std::string& adapterName);

protected:
    void Execute() override;

private:
    void Capture(plat::PacketSource& source);
    void SpoolPacketBuffer();
    void Fail(const std::string& message);

    std::string adapter_;
    CaptureOpener opener_;
    std::string folder_;
    std::shared_ptr<SnifferRun> run_;
    std::mutex source_mutex_;
    plat::PacketSource* source_ = nullptr;
    SpoolBuffer buffer_;
    std::chrono::steady_clock::time_point first_frame_;
};

} // namespace kv
