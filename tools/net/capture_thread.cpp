/*
 * Reads frames from a packet source on its own thread, gathers them in a buffer and writes the
 * buffer out as numbered spool files. Execute opens the source, Capture loops over it, and
 * SpoolPacketBuffer empties the buffer at each boundary. Two locks face the stopping thread:
 * source_mutex_ covers the pointer used to break a read, and the mutex of SnifferRun keeps ending
 * the run and writing a file apart.
 */
#include "tools/net/capture_thread.h"

#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/ui_queue.h"
#include "tools/net/capture_results.h"

namespace kv {

std::string g_SelectedAdapterName;

namespace {
constexpr std::chrono::milliseconds kReceiveTime{20};
} // namespace

void SnifferRun::End() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

bool SnifferRun::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

// The lock is held while the callback runs, which is what makes End wait. The callback must not
// call End or Ended on the same run, or it would deadlock; FirstWriteFailure uses an atomic
// instead and may be called.
bool SnifferRun::WriteUnlessEnded(const std::function<void()>& write) {
    std::lock_guard lock(mutex_);
    if (ended_)
        return false;
    write();
    return true;
}

bool SnifferRun::FirstWriteFailure() {
    return !write_failed_.exchange(true);
}

TGetPacketThread::TGetPacketThread(std::string adapterName, CaptureOpener opener,
                                   std::string spoolFolder, std::shared_ptr<SnifferRun> run)
    : adapter_(std::move(adapterName)), opener_(std::move(opener)), folder_(std::move(spoolFolder)),
      run_(std::move(run)), buffer_(SpoolHeaderLength()) {}

std::string TGetPacketThread::DeviceName(const std::string& adapterName) {
    return adapterName.substr(0, adapterName.find('('));
}

void TGetPacketThread::Stop() {
    // The flag is set before the pointer is read. If the source is not published yet, Execute sees
    // the flag right after publishing it and skips Capture.
    Terminate();
    std::lock_guard lock(source_mutex_);
    if (source_ != nullptr)
        source_->BreakLoop();
}

void TGetPacketThread::Fail(const std::string& message) {
    // Called on the capture thread, so the message is queued for the user-interface thread, which
    // owns the window.
    plat::UiQueue::Instance().PostCall([message] { GetAnalysisWindow().CaptureFailed(message); });
    GetWindowServices().PostMainMessage(WM_TOGGLE_SNIFFER, 0, 0);
}

void TGetPacketThread::Execute() {
    const std::string device = DeviceName(adapter_);
    plat::CaptureOpenResult opened = opener_(device);
    if (!opened.Source) {
        std::string message = "Packet capture on " + device + " could not start: " + opened.Error;
        if (opened.PermissionDenied)
            message += " (capture needs root or the CAP_NET_RAW capability)";
        Fail(message);
        return;
    }
    {
        std::lock_guard lock(source_mutex_);
        source_ = opened.Source.get();
    }
    if (!Terminated())
        Capture(*opened.Source);
    // Cleared before `opened` destroys the source on return, so a later Stop finds null and not a
    // dangling pointer.
    std::lock_guard lock(source_mutex_);
    source_ = nullptr;
}

void TGetPacketThread::Capture(plat::PacketSource& source) {
    plat::CapturedFrame frame;
    while (!Terminated()) {
        switch (source.Next(frame)) {
        case plat::CaptureRead::Frame: {
            // A frame that does not fit is kept: the full buffer is written out, then the frame
            // goes into the emptied one and, as its first record, restarts the clock.
            if (!buffer_.Append(frame)) {
                SpoolPacketBuffer();
                buffer_.Append(frame);
            }
            // A receive ends when the buffer is full or, on a busy link that
            // never times out, when its first frame has waited a read time-out.
            const auto now = std::chrono::steady_clock::now();
            if (buffer_.Records() == 1)
                first_frame_ = now;
            if (buffer_.Records() >= kSpoolRecordLimit ||
                (source.Live() && now - first_frame_ >= kReceiveTime))
                SpoolPacketBuffer();
            break;
        }
        case plat::CaptureRead::Timeout:
            SpoolPacketBuffer();
            break;
        case plat::CaptureRead::End:
            SpoolPacketBuffer();
            return;
        case plat::CaptureRead::Error:
            SpoolPacketBuffer();
            if (!Terminated())
                Fail("Packet capture on " + DeviceName(adapter_) + " stopped: " + source.Error());
            return;
        }
    }
}

void TGetPacketThread::SpoolPacketBuffer() {
    // Too short for a record header and the Ethernet, IP and TCP headers.
    const size_t minimum = SpoolHeaderLength() == 18 ? 72 : 74;
    // With an 18-byte record header the sum is 18 + 14 + 20 + 20 = 72. A buffer of exactly that
    // size has no room for payload, hence "<=".
    if (buffer_.Bytes().size() <= minimum || Terminated()) {
        buffer_.Clear();
        return;
    }
    run_->WriteUnlessEnded([this] {
        const std::string path = SpoolFileName(folder_, g_SpoolFileQuan + 1);
        std::string error;
        if (!WriteSpoolFile(path, buffer_.Bytes(), error) && run_->FirstWriteFailure()) {
            const std::string message = "Could not write the spool file " + path + ": " + error;
            plat::UiQueue::Instance().PostCall(
                [message] { GetAnalysisWindow().CaptureFailed(message); });
        }
        // Counted after a failed write too, so the next buffer gets a new number.
        ++g_SpoolFileQuan;
    });
    buffer_.Clear();
}

} // namespace kv
