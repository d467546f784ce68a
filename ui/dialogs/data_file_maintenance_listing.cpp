/*
 * Reads a data file's bytes and lists its tasks, proxies and FTP sites without loading them into
 * the program's tables. ListDataFileContents checks the header and takes three section offsets
 * from it; ListSection walks each section with the matching record reader. The results collect in
 * g_DataMaintInfo, and one damaged section empties the whole list.
 */
#include "ui/dialogs/data_file_maintenance_listing.h"

#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kv::ui {

std::vector<TDataMaintInfo> g_DataMaintInfo;
int32_t g_DataMaintQuan = 0;

namespace {

constexpr size_t kFileHeaderLength = 56;
constexpr size_t kSectionHeaderLength = 36;

// Big-endian reads over the file's bytes; every read fails once past the end.
class Reader {
public:
    // at must not exceed the size of bytes. Each read keeps it so, which lets the length tests
    // subtract without wrapping below zero.
    Reader(std::string_view bytes, size_t at) : bytes_(bytes), at_(at) {}
    size_t At() const { return at_; }
    bool Skip(size_t n) {
        if (n > bytes_.size() - at_)
            return false;
        at_ += n;
        return true;
    }
    // Width may be at most 4, the bytes a uint32_t holds. The bytes 01 02 read with width 2 give 1
    // * 256 + 2 = 258.
    std::optional<uint32_t> Number(size_t width) {
        if (width > bytes_.size() - at_)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<uint8_t>(bytes_[at_ + i]);
        at_ += width;
        return value;
    }
    // A string is a two-byte length followed by that many bytes: 00 03 and then "abc" moves the
    // position by 5.
    std::optional<std::string> String() {
        const std::optional<uint32_t> length = Number(2);
        if (!length || *length > bytes_.size() - at_)
            return std::nullopt;
        std::string text(bytes_.substr(at_, *length));
        at_ += *length;
        return text;
    }

private:
    std::string_view bytes_;
    size_t at_;
};

// Skips `count` strings; false when one runs past the end.
bool SkipStrings(Reader& r, int count) {
    for (int i = 0; i < count; ++i)
        if (!r.String())
            return false;
    return true;
}

// Fields that are not shown still have to be skipped at their exact size, because the next record
// starts where this one ends.
std::optional<TDataMaintInfo> ReadTask(Reader& r) {
    if (!r.Skip(4))
        return std::nullopt;
    std::optional<std::string> url = r.String();
    if (!url || !SkipStrings(r, 1))
        return std::nullopt;
    std::optional<std::string> content = r.String();
    // The fixed block adds up to 51 bytes; a one-byte count of 8-byte ranges follows it.
    if (!content || !SkipStrings(r, 3) || !r.Skip(1) || !SkipStrings(r, 2) ||
        !r.Skip(3 * 4 + 2 + 3 * 4 + 1 + 19 + 4 + 1))
        return std::nullopt;
    const std::optional<uint32_t> ranges = r.Number(1);
    if (!ranges || !r.Skip(*ranges * 8u))
        return std::nullopt;
    return TDataMaintInfo{0, *url, *content};
}

// Each field is read only if the one before it succeeded, so testing the last one covers them all.
// Host "h", port 1080 and type 2 give "h:1080@SOCKS5"; a type outside 1 to 4 adds no suffix.
std::optional<TDataMaintInfo> ReadProxy(Reader& r) {
    if (!r.Skip(4))
        return std::nullopt;
    std::optional<std::string> name = r.String();
    std::optional<std::string> host = name ? r.String() : std::nullopt;
    const std::optional<uint32_t> port = host ? r.Number(2) : std::nullopt;
    const std::optional<uint32_t> type = port ? r.Number(1) : std::nullopt;
    if (!type || !SkipStrings(r, 2) || !r.Skip(6))
        return std::nullopt;
    static constexpr const char* kTypeNames[] = {"", "@SOCKS4", "@SOCKS5", "@HTTP", "@FTP"};
    std::string content = *host + ":" + plat::IntToStr(*port);
    if (*type >= 1 && *type <= 4)
        content += kTypeNames[*type];
    return TDataMaintInfo{1, *name, content};
}

std::optional<TDataMaintInfo> ReadFtpSite(Reader& r) {
    if (!r.Skip(4))
        return std::nullopt;
    std::optional<std::string> a = r.String();
    std::optional<std::string> b = a ? r.String() : std::nullopt;
    const std::optional<uint32_t> port = b ? r.Number(2) : std::nullopt;
    if (!port || !r.Skip(1) || !SkipStrings(r, 3))
        return std::nullopt;
    return TDataMaintInfo{3, *a, *b + ":" + plat::IntToStr(*port)};
}

using RecordReader = std::optional<TDataMaintInfo> (*)(Reader&);

// The section length includes the 36-byte header: a length of 136 leaves 100 bytes of records. The
// count only tells whether the section is empty; the length ends the loop, and a record running
// past it fails the section.
bool ListSection(std::string_view bytes, uint32_t offset, RecordReader read) {
    if (offset > bytes.size() || bytes.size() - offset < kSectionHeaderLength)
        return false;
    Reader header(bytes, offset + 8);
    const uint32_t length = *header.Number(4);
    const uint32_t count = *header.Number(4);
    if (count == 0)
        return true;
    if (length > bytes.size() - offset)
        return false;
    Reader r(bytes, offset + kSectionHeaderLength);
    while (r.At() - offset < length) {
        std::optional<TDataMaintInfo> item = read(r);
        if (!item || r.At() - offset > length)
            return false;
        g_DataMaintInfo.push_back(std::move(*item));
    }
    return true;
}

} // namespace

// A file refused before its sections are read leaves the previous list untouched. The minimum of
// 56 bytes covers the last offset read, at 36 to 39, so those reads cannot fail.
bool ListDataFileContents(const std::string& path) {
    const std::string file = plat::ResolveProgramFile(path);
    std::string bytes;
    if (!plat::FileExists(file) || !plat::ReadFileBytes(file, bytes))
        return false;
    if (bytes.size() < kFileHeaderLength || plat::UpperCase(bytes.substr(0, 4)) != ".KVF")
        return false;
    const auto offsetAt = [&bytes](size_t at) { return *Reader(bytes, at).Number(4); };
    g_DataMaintInfo.clear();
    const bool listed = ListSection(bytes, offsetAt(12), ReadTask) &&
                        ListSection(bytes, offsetAt(20), ReadProxy) &&
                        ListSection(bytes, offsetAt(36), ReadFtpSite);
    if (!listed)
        g_DataMaintInfo.clear();
    g_DataMaintQuan = static_cast<int32_t>(g_DataMaintInfo.size());
    return listed;
}

} // namespace kv::ui
