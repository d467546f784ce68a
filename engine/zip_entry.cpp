/*
 * Reads the directory of a zip archive, extracts single members, and gives a lone downloaded zip
 * entry the directory it needs to be read as an archive. ReadZipDirectory finds the end record
 * from the back of the file and walks the central records into ZipDirectoryEntry values.
 * ExtractZipEntry takes one of these, and EntryReader follows its offset to the data, decrypts it
 * if needed, copies or inflates it chunk by chunk, and compares length and CRC at the end. Cipher
 * keys and running CRC advance with the data, so it has to be read once and in file order.
 * Failures come back as false with an error text. The last helpers turn stored names, sizes and
 * dates into what a preview row shows.
 */
#include "engine/zip_entry.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/url_helpers.h"
#include "i18n/text_table.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace kv {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
// This and the next two sizes cover the fixed part of each record; names, extra fields and
// comments of variable length follow it and are added from the lengths stored inside.
constexpr int64_t kEndRecordSize = 22;
constexpr int64_t kCentralHeaderSize = 46;
constexpr int64_t kLocalHeaderSize = 30;
constexpr int64_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr int64_t kEncryptionHeaderSize = 12;
constexpr size_t kChunk = 64 * 1024;

uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would not fit. The bytes 50 4B 03 04 give 0x04034B50, the local signature.
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Writes the low 16 bits, low byte first, and ignores higher bits, so a caller has to check that
// its value fits.
void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The traditional PKWARE stream cipher: three keys stirred by every plain
// byte.
class ZipCipher {
public:
    // The member initialisers have set the three start keys before this body runs, so the password
    // bytes stir those constants. zlib's CRC table is borrowed, not owned.
    explicit ZipCipher(const std::string& password) : table_(get_crc_table()) {
        for (const char c : password)
            Update(static_cast<unsigned char>(c));
    }
    // Decrypts in place. The key state depends on every byte seen before, so calls must cover the
    // encrypted data without gaps or repeats, starting with the 12-byte encryption header.
    void Decrypt(unsigned char* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // Masking to 16 bits keeps the product below within uint32_t: at most 65535 * 65534.
            // Only its second byte reaches the data, through the shift by 8 and the narrowing
            // cast.
            const uint32_t t = (keys_[2] | 2u) & 0xFFFFu;
            const auto plain = static_cast<unsigned char>(data[i] ^ ((t * (t ^ 1u)) >> 8));
            // The keys are stirred with the plain byte, not the encrypted one; feeding data[i]
            // before the XOR would garble everything after the first byte.
            Update(plain);
            data[i] = plain;
        }
    }

private:
    uint32_t Crc(uint32_t crc, unsigned char b) const {
        return (crc >> 8) ^ table_[(crc ^ b) & 0xFF];
    }
    void Update(unsigned char b) {
        keys_[0] = Crc(keys_[0], b);
        // The unsigned arithmetic wraps modulo 2^32, which the cipher relies on.
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1u;
        keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    const z_crc_t* table_;
    std::array<uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// Copies the 22 fixed bytes of the end record into `record`. Since a comment of up to 65535 bytes
// may follow them, the search covers at most the last 65557 bytes of the file.
bool FindEndRecord(plat::TFileStream& file, int64_t size, unsigned char (&record)[kEndRecordSize],
                   std::string& error) {
    if (size < kEndRecordSize) {
        error = "not a zip file";
        return false;
    }
    const int64_t span = std::min<int64_t>(size, kEndRecordSize + kMaxCommentSize);
    std::string tail(static_cast<size_t>(span), '\0');
    if (file.ReadAt(size - span, tail.data(), span) != span) {
        error = "cannot read the archive";
        return false;
    }
    // Goes backwards, so the match nearest the end of the file wins. The comment length at offset
    // 20 must fit in what is left, which rejects chance signatures that claim too much; extra
    // bytes after the comment are accepted.
    for (int64_t pos = span - kEndRecordSize; pos >= 0; --pos) {
        const auto* p = reinterpret_cast<const unsigned char*>(tail.data()) + pos;
        if (Get32(p) == kEndSignature && pos + kEndRecordSize + Get16(p + 20) <= span) {
            std::memcpy(record, p, kEndRecordSize);
            return true;
        }
    }
    error = "no zip directory found";
    return false;
}

// Writes the entry's data, decrypted and inflated, to `out`; checks size
// and CRC.
class EntryReader {
public:
    EntryReader(plat::TFileStream& in, plat::TFileStream& out) : in_(in), out_(out) {}

    // Locates the data, settles its packed length, checks the password byte, unpacks, and then
    // compares the result with the expected size and CRC. Output is written before that last
    // comparison, so on false the target may hold partial data, which ExtractZipEntry deletes.
    bool Run(const ZipDirectoryEntry& entry, const std::string& password, int64_t directoryStart,
             std::string& error) {
        unsigned char local[kLocalHeaderSize];
        if (in_.ReadAt(entry.LocalHeaderOffset, local, kLocalHeaderSize) != kLocalHeaderSize ||
            Get32(local) != kLocalSignature) {
            error = "damaged local header";
            return false;
        }
        // The name and extra lengths are taken from the local header because its extra field may
        // differ in length from the central one. With offset 0, a 9-byte name and 28 extra bytes,
        // the data starts at 30 + 9 + 28 = 67.
        int64_t pos =
            entry.LocalHeaderOffset + kLocalHeaderSize + Get16(local + 26) + Get16(local + 28);
        // Entry data must end before the central directory. When its start is unknown (0) or not
        // beyond the data, the end of the file is the bound instead.
        int64_t limit = directoryStart > pos ? directoryStart : in_.Size();
        int64_t packed = entry.PackedSize;
        // With the descriptor flag, size and CRC may be stored after the data. A directory built
        // by AppendZipEntryDirectory copies the local header's fields, so for such an entry they
        // can be zero here.
        const bool sizeUnknown = (entry.Flags & kFlagDescriptor) != 0 && packed == 0;
        if (sizeUnknown) {
            // Deflated data ends by itself; stored data ends at the
            // descriptor that gives its length.
            packed = entry.Method == 8 ? limit - pos : StoredLength(pos, limit);
            if (packed < 0) {
                error = "entry size unknown";
                return false;
            }
        }
        if (packed < 0 || pos + packed > limit) {
            error = "entry data beyond the archive";
            return false;
        }
        std::unique_ptr<ZipCipher> cipher;
        if ((entry.Flags & kFlagEncrypted) != 0) {
            if (packed < kEncryptionHeaderSize) {
                error = "damaged encryption header";
                return false;
            }
            unsigned char header[kEncryptionHeaderSize];
            if (in_.ReadAt(pos, header, kEncryptionHeaderSize) != kEncryptionHeaderSize) {
                error = "cannot read the archive";
                return false;
            }
            cipher = std::make_unique<ZipCipher>(password);
            cipher->Decrypt(header, kEncryptionHeaderSize);
            // The last header byte repeats the high byte of the CRC, or of the modification time
            // when a descriptor is used, as the CRC was not known yet. A CRC of 0xA1B2C3D4 expects
            // 0xA1. One byte lets about one wrong password in 256 through, so the final CRC
            // comparison is still needed.
            const unsigned char check = header[kEncryptionHeaderSize - 1];
            const auto byCrc = static_cast<unsigned char>(entry.Crc32 >> 24);
            const auto byTime = static_cast<unsigned char>(entry.ModTime >> 8);
            const bool descriptor = (entry.Flags & kFlagDescriptor) != 0;
            if (check != byCrc && !(descriptor && check == byTime)) {
                error = "wrong password";
                return false;
            }
            // The packed size includes the encryption header, so both position and length move
            // past it before unpacking.
            pos += kEncryptionHeaderSize;
            packed -= kEncryptionHeaderSize;
        }
        uint32_t crc = crc32(0L, Z_NULL, 0);
        int64_t written = 0;
        int64_t consumed = packed; // all of it, unless inflating ends sooner
        bool ok = entry.Method == 0 ? Copy(pos, packed, cipher.get(), crc, written, error)
                  : entry.Method == 8
                      ? Inflate(pos, packed, cipher.get(), crc, written, consumed, error)
                      : Unsupported(entry.Method, error);
        if (!ok)
            return false;
        uint32_t expectedCrc = entry.Crc32;
        int64_t expectedSize = entry.Size;
        // The descriptor lies right behind the bytes really used. `pos` still marks the start of
        // the data, since Copy and Inflate advance their own copies.
        if (sizeUnknown && !ReadDescriptor(pos + consumed, expectedCrc, expectedSize)) {
            error = "damaged data descriptor";
            return false;
        }
        if (written != expectedSize || crc != expectedCrc) {
            error = cipher ? "wrong password or damaged data" : "damaged data (CRC error)";
            return false;
        }
        return true;
    }

private:
    static bool Unsupported(uint16_t method, std::string& error) {
        error = "unsupported compression method " + std::to_string(method);
        return false;
    }

    // Fills buffer_ with exactly `count` bytes, decrypted if there is a cipher. Each call replaces
    // the previous chunk, and the cipher state makes re-reading a chunk impossible.
    bool ReadChunk(int64_t pos, size_t count, ZipCipher* cipher, std::string& error) {
        buffer_.resize(count);
        if (in_.ReadAt(pos, buffer_.data(), static_cast<int64_t>(count)) !=
            static_cast<int64_t>(count)) {
            error = "cannot read the archive";
            return false;
        }
        if (cipher != nullptr)
            cipher->Decrypt(buffer_.data(), count);
        return true;
    }

    // CRC and length are taken over the plain output, after the write succeeded, so they describe
    // what is in the target file.
    bool Emit(const unsigned char* data, size_t count, uint32_t& crc, int64_t& written,
              std::string& error) {
        if (count == 0)
            return true;
        if (!out_.WriteBuffer(data, static_cast<int64_t>(count))) {
            error = "cannot write the extracted file";
            return false;
        }
        crc = crc32(crc, data, static_cast<uInt>(count));
        written += static_cast<int64_t>(count);
        return true;
    }

    bool Copy(int64_t pos, int64_t packed, ZipCipher* cipher, uint32_t& crc, int64_t& written,
              std::string& error) {
        while (packed > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(packed, kChunk));
            // The order matters: ReadChunk may reallocate buffer_, and Emit's pointer is only
            // taken once it has returned true.
            if (!ReadChunk(pos, n, cipher, error) || !Emit(buffer_.data(), n, crc, written, error))
                return false;
            pos += static_cast<int64_t>(n);
            packed -= static_cast<int64_t>(n);
        }
        return true;
    }

    bool Inflate(int64_t pos, int64_t packed, ZipCipher* cipher, uint32_t& crc, int64_t& written,
                 int64_t& consumed, std::string& error) {
        z_stream z{};
        // Negative window bits select raw deflate data; zip members carry no zlib header or
        // checksum trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            error = "inflate failed";
            return false;
        }
        // Set up only after inflateInit2 succeeded, so that every return below frees zlib's state
        // once.
        std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
        std::vector<unsigned char> out(kChunk);
        int64_t left = packed;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // New input is read only when zlib has used up the old chunk, because next_in points
            // into buffer_, which ReadChunk overwrites.
            if (z.avail_in == 0) {
                if (left == 0) {
                    error = "damaged data (truncated)";
                    return false;
                }
                const size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
                if (!ReadChunk(pos, n, cipher, error))
                    return false;
                pos += static_cast<int64_t>(n);
                left -= static_cast<int64_t>(n);
                z.next_in = buffer_.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                error = cipher ? "wrong password or damaged data" : "damaged data";
                return false;
            }
            if (!Emit(out.data(), out.size() - z.avail_out, crc, written, error))
                return false;
        }
        // Takes off what was never read and what zlib left in the last chunk. With packed 100000,
        // all of it read and 4464 bytes left over, consumed is 95536, and Run looks for the
        // descriptor there.
        consumed = packed - left - static_cast<int64_t>(z.avail_in);
        return true;
    }

    // The length of stored data followed by a signed data descriptor whose
    // compressed size equals it; -1 when there is none before `limit`.
    int64_t StoredLength(int64_t start, int64_t limit) {
        constexpr int64_t kDescriptorSize = 16;
        // The window is 16 bytes longer than the step, so a descriptor that straddles two chunks
        // is still whole in one window.
        std::vector<unsigned char> window(kChunk + kDescriptorSize);
        for (int64_t base = start; base + kDescriptorSize <= limit; base += kChunk) {
            const int64_t want =
                std::min<int64_t>(static_cast<int64_t>(window.size()), limit - base);
            if (in_.ReadAt(base, window.data(), want) != want)
                return -1;
            for (int64_t i = 0; i + kDescriptorSize <= want && i < static_cast<int64_t>(kChunk);
                 ++i) {
                const unsigned char* d = window.data() + i;
                // The signature alone could occur inside the data, so the stored packed size must
                // also equal the distance from the start: for data at 67 and a candidate at 167,
                // the field must hold 100. An empty member matches at once with length 0.
                if (Get32(d) == kDescriptorSignature && Get32(d + 8) == base + i - start)
                    return base + i - start;
            }
        }
        return -1;
    }

    // Accepts both layouts: signature, CRC, packed size, size (16 bytes), or the same without the
    // signature (12 bytes). A short read is fine for the second, since it may end the file.
    bool ReadDescriptor(int64_t pos, uint32_t& crc, int64_t& size) {
        unsigned char d[16];
        const int64_t got = in_.ReadAt(pos, d, sizeof d);
        if (got >= 16 && Get32(d) == kDescriptorSignature) {
            crc = Get32(d + 4);
            size = Get32(d + 12);
            return true;
        }
        if (got >= 12) {
            crc = Get32(d);
            size = Get32(d + 8);
            return true;
        }
        return false;
    }

    plat::TFileStream& in_;
    plat::TFileStream& out_;
    std::vector<unsigned char> buffer_;
};

} // namespace

// On false, `entries` may already hold the records parsed before the damage, and directoryOffset
// may be set, so callers must go by the return value. directoryOffset may be null.
bool ReadZipDirectory(const std::string& archivePath, std::vector<ZipDirectoryEntry>& entries,
                      std::string& error, int64_t* directoryOffset) {
    entries.clear();
    auto file = plat::TFileStream::TryOpen(archivePath, plat::FileMode::OpenRead);
    if (!file) {
        error = "cannot open the archive";
        return false;
    }
    const int64_t size = file->Size();
    unsigned char end[kEndRecordSize];
    if (!FindEndRecord(*file, size, end, error))
        return false;
    const uint16_t count = Get16(end + 10);
    const int64_t dirSize = Get32(end + 12);
    const int64_t dirOffset = Get32(end + 16);
    // Both values are 32-bit fields held in int64_t, so the sum cannot wrap. The check also keeps
    // a damaged size from causing an allocation larger than the file.
    if (dirOffset + dirSize > size) {
        error = "damaged zip directory";
        return false;
    }
    if (directoryOffset != nullptr)
        *directoryOffset = dirOffset;
    std::string dir(static_cast<size_t>(dirSize), '\0');
    if (file->ReadAt(dirOffset, dir.data(), dirSize) != dirSize) {
        error = "cannot read the archive";
        return false;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(dir.data());
    int64_t pos = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The fixed 46 bytes must fit before any field is read; the second check below does the
        // same for the variable part.
        if (pos + kCentralHeaderSize > dirSize || Get32(base + pos) != kCentralSignature) {
            error = "damaged zip directory";
            return false;
        }
        const unsigned char* h = base + pos;
        const int64_t nameLen = Get16(h + 28);
        // Distance to the next record: with a 9-byte name, 36 extra bytes and no comment it is 46
        // + 9 + 36 = 91.
        const int64_t total = kCentralHeaderSize + nameLen + Get16(h + 30) + Get16(h + 32);
        if (pos + total > dirSize) {
            error = "damaged zip directory";
            return false;
        }
        ZipDirectoryEntry e;
        e.Flags = Get16(h + 8);
        e.Method = Get16(h + 10);
        e.ModTime = Get16(h + 12);
        e.ModDate = Get16(h + 14);
        e.Crc32 = Get32(h + 16);
        e.PackedSize = Get32(h + 20);
        e.Size = Get32(h + 24);
        e.LocalHeaderOffset = Get32(h + 42);
        // The name is kept as stored, including any folder part; SafeMemberFileName reduces it to
        // a plain file name.
        e.FileName.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize),
                          static_cast<size_t>(nameLen));
        entries.push_back(std::move(e));
        pos += total;
    }
    return true;
}

// Appends one central record and an end record to a file that starts with a local header, so that
// ReadZipDirectory can read it. lengthBefore receives the old length, the point to cut back to for
// undoing the append; it stays -1 on failure.
bool AppendZipEntryDirectory(const std::string& partialPath, const std::string& entryName,
                             int64_t& lengthBefore, std::string& error) {
    lengthBefore = -1;
    auto file = plat::TFileStream::TryOpen(partialPath, plat::FileMode::OpenReadWrite);
    if (!file) {
        error = "cannot open the downloaded file";
        return false;
    }
    const int64_t length = file->Size();
    unsigned char local[kLocalHeaderSize];
    if (length < kLocalHeaderSize || file->ReadAt(0, local, kLocalHeaderSize) != kLocalHeaderSize ||
        Get32(local) != kLocalSignature) {
        error = "the downloaded data does not begin with a zip entry";
        return false;
    }
    // The central record stores the name length in 16 bits; a longer name would be cut in the
    // field but not in the data.
    if (entryName.size() > 0xFFFF) {
        error = "entry name too long";
        return false;
    }
    std::string tail;
    Put32(tail, kCentralSignature);
    Put16(tail, 0); // version made by
    // Local bytes 4 to 25 (version needed, flags, method, time, date, CRC and both sizes) have the
    // same order in the central record, where they fill offsets 6 to 27.
    tail.append(reinterpret_cast<const char*>(local + 4), 22);
    Put16(tail, static_cast<uint32_t>(entryName.size()));
    Put16(tail, 0); // extra field
    Put16(tail, 0); // comment
    Put16(tail, 0); // disk number start
    Put16(tail, 0); // internal attributes
    Put32(tail, 0); // external attributes
    // Offset 0 holds because the local signature was checked at the very start of the file.
    Put32(tail, 0); // local header offset
    tail += entryName;
    Put32(tail, kEndSignature);
    Put16(tail, 0);
    Put16(tail, 0);
    // The entry count appears twice, for this disk and in total; ReadZipDirectory uses the second.
    Put16(tail, 1);
    Put16(tail, 1);
    Put32(tail, static_cast<uint32_t>(kCentralHeaderSize + entryName.size()));
    // Archives of 4 GiB and more get the low 32 bits: no ZIP64 records.
    Put32(tail, static_cast<uint32_t>(length));
    Put16(tail, 0);
    if (!file->WriteAt(length, tail.data(), static_cast<int64_t>(tail.size()))) {
        error = "cannot write the downloaded file";
        // A write that failed halfway may have lengthened the file; cutting it back leaves the
        // downloaded data as it was.
        file->SetSize(length);
        return false;
    }
    lengthBefore = length;
    return true;
}

bool ExtractZipEntry(const std::string& archivePath, const ZipDirectoryEntry& entry,
                     const std::string& password, const std::string& targetPath,
                     std::string& error) {
    // An existing target is refused up front, because a failed extraction deletes targetPath and
    // would otherwise take a file that was there before.
    if (plat::FileExists(targetPath) || plat::DirectoryExists(targetPath)) {
        error = "target exists";
        return false;
    }
    auto in = plat::TFileStream::TryOpen(archivePath, plat::FileMode::OpenRead);
    if (!in) {
        error = "cannot open the archive";
        return false;
    }
    std::vector<ZipDirectoryEntry> entries;
    int64_t directoryStart = 0;
    {
        unsigned char end[kEndRecordSize];
        // A missing end record does not stop the extraction: directoryStart stays 0 and
        // EntryReader then uses the file size as its bound.
        if (FindEndRecord(*in, in->Size(), end, error))
            directoryStart = Get32(end + 16);
    }
    bool ok = false;
    {
        auto out = plat::TFileStream::TryOpen(targetPath, plat::FileMode::Create);
        if (!out) {
            error = "cannot create the extracted file";
            return false;
        }
        EntryReader reader(*in, *out);
        ok = reader.Run(entry, password, directoryStart, error);
    }
    if (!ok)
        plat::DeleteFile(targetPath);
    return ok;
}

// Keeps what follows the last slash or backslash, so "docs/sub\a.txt" becomes "a.txt". Returns an
// empty string when no usable name is left, as for a folder entry "docs/"; callers have to handle
// that.
std::string SafeMemberFileName(const std::string& storedName) {
    const size_t cut = storedName.find_last_of("/\\");
    std::string name = cut == std::string::npos ? storedName : storedName.substr(cut + 1);
    name = StripInvalidFileNameChars(name);
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 names; where char is signed they
    // would otherwise count as below 0x20 and be erased.
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    // Tested after the stripping, so that a name reduced to nothing or to dots is caught too.
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

// The reading, done and failed texts come from the text table, while the other two are fixed
// English. An unlisted state gives an empty string.
std::string ZipPreviewStatusText(uint8_t state) {
    switch (state) {
    case ZIP_PREVIEW_READING:
        return Text(TextId::KV20String34);
    case ZIP_PREVIEW_DONE:
        return Text(TextId::KV20String36);
    case ZIP_PREVIEW_FAILED:
        return Text(TextId::KV20String35);
    case ZIP_PREVIEW_UNSUPPORTED:
        return "Do not be supported in this version";
    case ZIP_PREVIEW_CANCELLED:
        return "User Cancel";
    default:
        return {};
    }
}

// Percentage saved by packing, with the fraction dropped: 1000 bytes packed to 250 give 75, and 3
// packed to 1 give 66. An empty member gives 0, which avoids dividing by zero.
uint8_t ZipRatio(int64_t size, int64_t packedSize) {
    if (size == 0)
        return 0;
    const double saved = static_cast<double>(size - packedSize) / static_cast<double>(size) * 100.0;
    return static_cast<uint8_t>(static_cast<int64_t>(saved) & 0xFF);
}

// Unpacks the DOS bit fields: 7 bits of years since 1980, 4 of month, 5 of day; then 5 of hours, 6
// of minutes, 5 of two-second units. Date 0x5A21 with time 0x6B20 gives "2025-01-01 13:25:00".
// Nothing is range-checked, so a zero date shows as 1980-00-00.
std::string FormatDosDateTime(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                  (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                  (time & 0x1F) * 2);
    return text;
}

// Size and offset go into the row both as text and as numbers, taken from the same entry; a change
// to one form has to be made in the other. directoryOffset is passed through unchanged and is the
// kind of value ReadZipDirectory reports.
TDispZipPriview MakeZipPreviewEntry(const ZipDirectoryEntry& entry, int64_t directoryOffset) {
    TDispZipPriview row;
    row.Name = entry.FileName;
    row.SizeText = std::to_string(entry.Size);
    row.OffsetText = std::to_string(entry.LocalHeaderOffset);
    row.DateText = FormatDosDateTime(entry.ModDate, entry.ModTime);
    row.UncompressedSize = entry.Size;
    row.Ratio = ZipRatio(entry.Size, entry.PackedSize);
    row.LocalHeaderOffset = entry.LocalHeaderOffset;
    row.PackedSize = entry.PackedSize;
    row.DirectoryOffset = directoryOffset;
    return row;
}

} // namespace kv
