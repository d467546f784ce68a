// A packet source the test feeds: frames, time-outs, an error or the end,
// in the order queued; an empty queue reads as a 5 ms time-out.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/packet_capture.h"

namespace kv::test {

// The test's thread queues items while the capture thread takes them, so the queue and the counter
// are guarded by one mutex. Sources keep a reference to the feed, which must outlive them.
class FakeFeed {
public:
    // A wire length of 0 stands for the captured length; another value mimics a frame that was cut
    // short by the capture.
    void Frame(std::vector<uint8_t> bytes, uint32_t wire = 0) {
        std::lock_guard lock(mutex_);
        items_.push_back({plat::CaptureRead::Frame, std::move(bytes), wire, {}});
    }
    void Timeout() { Push(plat::CaptureRead::Timeout, {}); }
    void End() { Push(plat::CaptureRead::End, {}); }
    void Error(std::string reason) { Push(plat::CaptureRead::Error, std::move(reason)); }
    int Opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    // Each call makes a new source over the same queue. Items that one run did not take are there
    // for the next, and a test may queue frames before the sniffer starts.
    plat::CaptureOpenResult Open() {
        std::lock_guard lock(mutex_);
        ++opened_;
        plat::CaptureOpenResult result;
        result.Source = std::make_unique<Source>(*this);
        return result;
    }

private:
    struct Item {
        plat::CaptureRead kind;
        std::vector<uint8_t> bytes;
        uint32_t wire;
        std::string error;
    };

    class Source : public plat::PacketSource {
    public:
        explicit Source(FakeFeed& feed) : feed_(feed) {}
        plat::CaptureRead Next(plat::CapturedFrame& frame) override {
            // Looked at before the queue, so a broken source takes no further item and keeps
            // answering End.
            if (broken_)
                return plat::CaptureRead::End;
            {
                std::lock_guard lock(feed_.mutex_);
                if (!feed_.items_.empty()) {
                    // Moved into the source because frame.Data points into it. The bytes, like the
                    // text for Error(), stay valid until the next item is taken.
                    current_ = std::move(feed_.items_.front());
                    feed_.items_.pop_front();
                    if (current_.kind == plat::CaptureRead::Frame) {
                        // Fixed times let a test compare a spool file byte for byte.
                        frame.Seconds = 1700000000;
                        frame.Microseconds = 123456;
                        frame.CapturedLength = static_cast<uint32_t>(current_.bytes.size());
                        frame.WireLength =
                            current_.wire != 0 ? current_.wire : frame.CapturedLength;
                        frame.Data = current_.bytes.data();
                    }
                    return current_.kind;
                }
            }
            // Sleeps after the lock is released, so the test can queue items meanwhile, and keeps
            // an idle capture loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return plat::CaptureRead::Timeout;
        }
        std::string Error() const override { return current_.error; }
        // May be called from another thread, hence the atomic flag. It does not cut the sleep
        // short, so a waiting Next returns within about 5 ms and the call after it reports End.
        void BreakLoop() override { broken_ = true; }
        bool Live() const override { return false; }

    private:
        FakeFeed& feed_;
        Item current_;
        std::atomic<bool> broken_{false};
    };

    void Push(plat::CaptureRead kind, std::string error) {
        std::lock_guard lock(mutex_);
        items_.push_back({kind, {}, 0, std::move(error)});
    }

    mutable std::mutex mutex_;
    std::deque<Item> items_;
    int opened_ = 0;
};

} // namespace kv::test
