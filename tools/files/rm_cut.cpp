/*
 * Builds the cut in memory and writes it in pieces, so sizes and offsets that are unknown at the
 * start are patched in at the end. Begin lays out the header chunks and notes where the duration
 * fields and the DATA chunk fall, AddPacket collects packets and their totals, and Finish writes
 * those totals back by absolute offset. The order is Begin, AddPacket as often as needed, then
 * Finish or Abandon. Position in the output is the flushed byte count plus what still waits in the
 * buffer.
 */
#include "tools/files/rm_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "media/rm_format.h"
#include "platform/paths.h"

namespace kv::tools {

namespace {

constexpr size_t kFlushSize = 1 << 20;
// Counted from the chunk's identifier: 4 + 4 + 2 + 2 bytes up to the stream number, then six
// 32-bit fields, 12 + 24 = 36.
constexpr int64_t kMdprDurationField = 36;
// The four PROP offsets hold because Begin puts PROP directly behind the 18-byte file header; a
// chunk placed between them would make Finish patch the wrong bytes.
constexpr int64_t kPropPacketCountField = kRmFileHeaderSize + 26; // file offset 44
constexpr int64_t kPropDurationField = kRmFileHeaderSize + 30;    // 48
constexpr int64_t kPropIndexOffsetField = kRmFileHeaderSize + 38; // 56
constexpr int64_t kPropDataOffsetField = kRmFileHeaderSize + 42;  // 60

void AppendBe16(std::string& out, uint16_t value) {
    uint8_t b[2];
    PutBe16(b, value);
    out.append(reinterpret_cast<const char*>(b), 2);
}
void AppendBe32(std::string& out, uint32_t value) {
    uint8_t b[4];
    PutBe32(b, value);
    out.append(reinterpret_cast<const char*>(b), 4);
}
template <size_t N> void Append(std::string& out, const std::array<uint8_t, N>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

// A write may take only part of the data, so the loop goes on from where it stopped; an
// interrupted call is repeated, and a result of 0 counts as failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// pwrite leaves the descriptor's position alone, so patching doesn't disturb sequential writing.
bool PatchBe32(int fd, int64_t at, uint32_t value) {
    uint8_t b[4];
    PutBe32(b, value);
    return ::pwrite(fd, b, 4, at) == 4;
}

} // namespace

// Comparing inodes needs both files to exist, so a target that is not there yet is never the
// source unless the mapped paths are equal.
bool CutTargetIsSource(const std::string& sourceFileName, const std::string& cutFileName) {
    const std::string source = plat::ToPosixPath(sourceFileName);
    const std::string cut = plat::ToPosixPath(cutFileName);
    if (source.empty() || cut.empty())
        return false;
    if (source == cut)
        return true;
    // Another path to the same file (".", "..", a link) names the same inode.
    struct stat a {};
    struct stat b {};
    return ::stat(source.c_str(), &a) == 0 && ::stat(cut.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

RmCutWriter::~RmCutWriter() {
    Abandon();
}

bool RmCutWriter::Begin(const std::string& cutFileName, const RealMedia_DataStructure& record,
                        bool withContent) {
    // Drops an unfinished earlier cut, which lets one writer be used again.
    Abandon();
    target_ = plat::ToPosixPath(cutFileName);
    if (target_.empty())
        return false;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // The process id and a counter shared by all writers keep names apart. O_EXCL refuses a
        // name already in use, and only that refusal leads to another try.
        temp_ = target_ + ".kvcut-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1));
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        // Without this, Abandon would unlink a file this writer did not create.
        temp_.clear();
        return false;
    }
    // An existing target keeps its permissions.
    struct stat st {};
    // The rename puts a new file in the target's place, so its mode has to be copied beforehand.
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd_, st.st_mode & 07777);

    // Every header chunk's size is that of what is written here.
    buffer_.clear();
    buffer_ += kRmFileTag;
    AppendBe32(buffer_, kRmFileHeaderSize);
    // The first 4 of the 14 stored bytes are the source's chunk size, just written anew; the other
    // 10 complete the 18-byte header. PROP skips its size likewise.
    buffer_.append(reinterpret_cast<const char*>(record.FileHeader.data()) + 4, 10);
    buffer_ += kRmPropTag;
    AppendBe32(buffer_, kRmPropChunkSize);
    buffer_.append(reinterpret_cast<const char*>(record.Properties.data()) + 4, 42);
    if (withContent) {
        const RealMedia_Content_Description& c = record.Content;
        const std::string* texts[] = {&c.Title, &c.Author, &c.Copyright, &c.Comment};
        // Covers identifier, size and version; each text adds its 2-byte length. Texts of 5, 0, 0
        // and 3 bytes give 10 + 7 + 2 + 2 + 5 = 26.
        uint32_t size = 10;
        for (const std::string* text : texts)
            size += 2 + static_cast<uint32_t>(std::min<size_t>(text->size(), 0xFFFF));
        buffer_ += kRmContTag;
        AppendBe32(buffer_, size);
        Append(buffer_, c.ObjectVersion);
        for (const std::string* text : texts) {
            // Must clip exactly as the size sum above does, or the chunk size would not match its
            // content.
            const uint16_t length = static_cast<uint16_t>(std::min<size_t>(text->size(), 0xFFFF));
            AppendBe16(buffer_, length);
            buffer_.append(*text, 0, length);
        }
    }
    durationPos_.clear();
    for (const RealMedia_Media_Properties& m : record.MediaProperties) {
        const size_t name = std::min<size_t>(m.StreamName.size(), 0xFF);
        const size_t mime = std::min<size_t>(m.MimeType.size(), 0xFF);
        // Taken before the identifier is appended, so the offset counts from the chunk's start.
        // Nothing has been flushed yet, so the buffer size is the file offset.
        durationPos_.push_back(static_cast<int64_t>(buffer_.size()) + kMdprDurationField);
        buffer_ += kRmMdprTag;
        AppendBe32(buffer_, static_cast<uint32_t>(kRmMdprFixedSize + name + mime +
                                                  m.TypeSpecificData.size()));
        Append(buffer_, m.ObjectVersion);
        Append(buffer_, m.StreamNumber);
        for (const RmBe32* field : {&m.MaxBitRate, &m.AvgBitRate, &m.MaxPacketSize,
                                    &m.AvgPacketSize, &m.StartTime, &m.Preroll, &m.Duration})
            Append(buffer_, *field);
        buffer_ += static_cast<char>(name);
        buffer_.append(m.StreamName, 0, name);
        buffer_ += static_cast<char>(mime);
        buffer_.append(m.MimeType, 0, mime);
        AppendBe32(buffer_, static_cast<uint32_t>(m.TypeSpecificData.size()));
        buffer_ += m.TypeSpecificData;
    }
    dataPos_ = static_cast<int64_t>(buffer_.size());
    buffer_ += kRmDataTag;
    // Size, version, packet count and next-chunk offset stay zero until Finish fills in the size
    // and count.
    buffer_.append(14, '\0');
    written_ = 0;
    packets_ = 0;
    bytes_ = 0;
    duration_ = 0;
    return Flush();
}

bool RmCutWriter::Flush() {
    if (buffer_.empty())
        return true;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size()))
        return false;
    written_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    return true;
}

// The length check ensures that the time stamp at bytes 6 to 9 exists. The position is kept as an
// index because append may move the buffer.
bool RmCutWriter::AddPacket(const uint8_t* packet, size_t length, uint32_t shifted) {
    if (fd_ < 0 || length < static_cast<size_t>(kRmPacketHeaderSize))
        return false;
    const size_t at = buffer_.size();
    buffer_.append(reinterpret_cast<const char*>(packet), length);
    PutBe32(reinterpret_cast<uint8_t*>(buffer_.data()) + at + 6, shifted);
    ++packets_;
    bytes_ += static_cast<int64_t>(length);
    // The largest stamp, not the last: 0, 40, 20 gives a duration of 40.
    duration_ = std::max(duration_, shifted);
    return buffer_.size() < kFlushSize || Flush();
}

bool RmCutWriter::Finish() {
    if (fd_ < 0)
        return false;
    // Must be taken before the index chunk is appended: 1,048,600 bytes flushed and 400 waiting
    // put it at 1,049,000.
    const int64_t indexPos = written_ + static_cast<int64_t>(buffer_.size());
    buffer_ += kRmIndexTag;
    AppendBe32(buffer_, kRmIndexHeaderSize);
    buffer_.append(12, '\0');
    bool ok = Flush();
    const uint32_t count = static_cast<uint32_t>(packets_);
    ok = ok && PatchBe32(fd_, kPropPacketCountField, count) &&
         PatchBe32(fd_, kPropDurationField, duration_) &&
         PatchBe32(fd_, kPropIndexOffsetField, static_cast<uint32_t>(indexPos)) &&
         PatchBe32(fd_, kPropDataOffsetField, static_cast<uint32_t>(dataPos_));
    // Every stream gets the duration of the whole cut, replacing the value copied from the source.
    for (const int64_t at : durationPos_)
        ok = ok && PatchBe32(fd_, at, duration_);
    ok = ok &&
         PatchBe32(fd_, dataPos_ + kRmDataSizeOffset,
                   static_cast<uint32_t>(bytes_ + kRmDataHeaderSize)) &&
         PatchBe32(fd_, dataPos_ + kRmDataPacketCountOffset, count);
    // close stands first so that it runs even after a failure; its result counts because a write
    // error may only show here.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    temp_.clear();
    buffer_.clear();
    return ok;
}

// May be called repeatedly, and after Finish it finds nothing to remove. The target itself is not
// touched.
void RmCutWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

} // namespace kv::tools
