// The sniffer's reader: every 20 ms it takes the spool files the capture
// thread has finished, in number order, reads (at most 102,400 bytes of)
// each, deletes it and walks its records for media URLs.  The URLs of each
// file are handed, in order, to the user-interface thread, which decides
// what is kept; the reader itself only walks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

namespace kv {

struct SpoolWalk {
    std::vector<std::string> Urls;
    // A record with a zero length, or an RTSP request: the round ends and
    // the following files wait for the next round.
    bool EndsRound = false;
};

// Walks the records of one spool file's `bytesRead` bytes; the frame of each
// record starts at `headerLength` (the fixed H), the next record is found by
// the record's own header-length field.  At most 1000 records; a record is
// examined only when it lies wholly in the bytes.
SpoolWalk WalkSpoolRecords(const uint8_t* data, size_t bytesRead, uint32_t headerLength);

inline constexpr uint8_t READER_STATE_WORKING = 0;
inline constexpr uint8_t READER_STATE_WAITING = 1;
inline constexpr uint8_t READER_STATE_STOP = 2;

class TReadPacketThread : public plat::TThread {
public:
    // Receives the URLs of one spool file, in order, on the user-interface
    // thread.
    using UrlSink = std::function<void(const std::vector<std::string>& urls)>;

    TReadPacketThread(std::string spoolFolder, UrlSink sink);

    // Sets the state to READER_STATE_STOP for good and ends the pause.
    void Stop();
    uint8_t State() const { return ReaderState; }
    // Spool numbers the rounds have passed (read, or found missing).
    int32_t FilesDone() const { return files_done_; }

    // One round: the pending spool files up to g_SpoolFileQuan.
    void ParseSpoolFile();

    int32_t NextSpoolNo = 1;
    int32_t SpoolCount = 0;

protected:
    void Execute() override;

private:
    void SetState(uint8_t state);

    std::string folder_;
    UrlSink sink_;
    std::atomic<uint8_t> ReaderState{READER_STATE_WORKING};
    plat::Event pause_{plat::EventReset::Manual};
    std::vector<uint8_t> Buffer;
    std::atomic<int32_t> files_done_{0};
};

} // namespace kv
