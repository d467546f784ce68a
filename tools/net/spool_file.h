// Spool files of the packet sniffer: the capture thread packs whole frames
// as capture records into one receive buffer and writes the buffer to the
// next numbered file; the reader takes the files in number order.
//
// Record layout, little-endian: 0-7 capture time (u32 seconds, u32
// microseconds), 8-11 captured length, 12-15 wire length, 16-17 header
// length (20, or 18 when g_OsKind is 1), 18-19 zero when the header is 20
// bytes long, then the frame from its Ethernet header.  The next record
// starts at the record's start + header length + captured length rounded up
// to a multiple of 4; the gap is zero-filled and the last record has none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/packet_capture.h"

namespace kv {

// Spool files written since the sniffer was last started; raised after each
// file is written and closed (also after a failed write).
extern std::atomic<int32_t> g_SpoolFileQuan;

// What the reader takes of one spool file.
inline constexpr size_t kSpoolReadLimit = 102400;
inline constexpr size_t kSpoolRecordLimit = 1000;

// 18 when g_OsKind is 1, else 20.
uint32_t SpoolHeaderLength();

// DefaultDownToPath + "analysis\", as a POSIX folder with a final "/".
std::string SpoolFolder();
// The spool file `number` in `folder`: folder + number + ".kva".
std::string SpoolFileName(const std::string& folder, int32_t number);

// Creates the spool folder (mode 0700, parents included) and deletes the
// spool files in it (names of digits + ".kva").  False with `error` set
// when the folder cannot be made private.
bool PrepareSpoolFolder(const std::string& folder, std::string& error);
// Deletes the spool files in `folder`; nothing else there is touched.
void DeleteSpoolFiles(const std::string& folder);

// Writes `bytes` to a new file (mode 0600, an old file of the name is
// replaced) in one write.  False with `error` set on failure.
bool WriteSpoolFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// One receive: whole frames packed as records, within the reader's bounds
// (kSpoolReadLimit bytes, kSpoolRecordLimit records).
class SpoolBuffer {
public:
    explicit SpoolBuffer(uint32_t headerLength) : header_(headerLength) {}

    // Appends the frame as a record; false (nothing appended) when it would
    // pass the bounds.  A frame longer than a record can ever hold is cut to
    // what fits in an empty buffer.
    bool Append(const plat::CapturedFrame& frame);
    size_t Records() const { return records_; }
    // The bytes to write: the records without the padding after the last.
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void Clear();

private:
    uint32_t header_;
    std::vector<uint8_t> bytes_;
    size_t records_ = 0;
};

} // namespace kv
