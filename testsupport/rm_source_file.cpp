/*
 * Walks the chunks of a RealMedia file to collect its stream headers, texts and packets, and has
 * ffmpeg make such files. ParseRmSource steps from chunk to chunk by their sizes and returns from
 * within the DATA chunk, so the header chunks have to come before it. Fields are read through
 * short-lived Cursor objects placed at computed offsets. Errors are reported in Ok and Error, and
 * what was gathered before an error stays in the result.
 */
#include "testsupport/rm_source_file.h"

#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace kv::test {
namespace {

// Reads forward within bounds. A read past the end moves nothing, yields 0 or "" and sets a flag
// that stays set, so a run of reads can be checked once with bad(). It refers to the caller's
// string, which must outlive it.
class Cursor {
public:
    Cursor(const std::string& bytes, size_t at, size_t end) : b_(bytes), at_(at), end_(end) {}
    bool Has(size_t n) const { return at_ + n <= end_; }
    uint32_t Be(int width) {
        if (!Has(static_cast<size_t>(width))) {
            bad_ = true;
            return 0;
        }
        uint32_t v = 0;
        // The most significant byte comes first: 01 02 gives 258. The cast keeps bytes from 0x80
        // up from being sign-extended. The result holds at most four bytes.
        for (int i = 0; i < width; ++i)
            v = (v << 8) | static_cast<uint8_t>(b_[at_++]);
        return v;
    }
    std::string Text(size_t n) {
        if (!Has(n)) {
            bad_ = true;
            return {};
        }
        std::string t = b_.substr(at_, n);
        at_ += n;
        return t;
    }
    bool bad() const { return bad_; }

private:
    const std::string& b_;
    size_t at_, end_;
    bool bad_ = false;
};

} // namespace

RmSourceFile ParseRmSource(const std::string& bytes) {
    RmSourceFile file;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        Cursor head(bytes, at, bytes.size());
        const std::string tag = head.Text(4);
        const uint32_t size = head.Be(4);
        if (tag == "DATA") {
            Cursor data(bytes, at + 10, bytes.size());
            const uint32_t count = data.Be(4);
            // Tag, size and two skipped bytes put the packet count at offset 10; the four bytes of
            // the count and four more skipped ones put the first packet at 18.
            size_t p = at + 18;
            for (uint32_t i = 0; i < count && p + 12 <= bytes.size(); ++i) {
                Cursor c(bytes, p, bytes.size());
                c.Be(2);
                const uint32_t length = c.Be(2);
                RmSourcePacket packet;
                packet.Stream = static_cast<uint16_t>(c.Be(2));
                packet.TimeStamp = c.Be(4);
                c.Be(1);
                packet.Flags = static_cast<uint8_t>(c.Be(1));
                // The length includes the 12 header bytes, so 20 means 8 bytes of payload.
                // Anything below 12 would make the subtraction below wrap round to a huge number.
                if (length < 12 || p + length > bytes.size()) {
                    file.Error = "packet runs past the file";
                    return file;
                }
                packet.Payload = bytes.substr(p + 12, length - 12);
                file.Packets.push_back(std::move(packet));
                p += length;
            }
            file.Ok = !file.Streams.empty();
            if (!file.Ok)
                file.Error = "no MDPR chunk before DATA";
            return file;
        }
        // The size includes the tag and the size field itself. A size of 0 would leave the
        // position unchanged and the loop would not end.
        if (size < 8 || at + size > bytes.size()) {
            file.Error = "chunk " + tag + " runs past the file";
            return file;
        }
        Cursor c(bytes, at + 10, at + size);
        if (tag == "PROP") {
            // Skips 20 bytes, so Duration is read at offset 30 of the chunk and Preroll at 34.
            for (int i = 0; i < 5; ++i)
                c.Be(4);
            file.Duration = c.Be(4);
            file.Preroll = c.Be(4);
        } else if (tag == "CONT") {
            // The inner read runs first and leaves the cursor at the text whose length it
            // returned.
            file.Title = c.Text(c.Be(2));
            file.Author = c.Text(c.Be(2));
            file.Copyright = c.Text(c.Be(2));
        } else if (tag == "MDPR") {
            RmSourceStream s;
            s.Number = static_cast<uint16_t>(c.Be(2));
            s.MaxBitRate = c.Be(4);
            s.AvgBitRate = c.Be(4);
            s.MaxPacketSize = c.Be(4);
            s.AvgPacketSize = c.Be(4);
            s.StartTime = c.Be(4);
            s.Preroll = c.Be(4);
            s.Duration = c.Be(4);
            s.Name = c.Text(c.Be(1));
            s.Mime = c.Text(c.Be(1));
            s.TypeSpecific = c.Text(c.Be(4));
            if (c.bad()) {
                file.Error = "short MDPR chunk";
                return file;
            }
            file.Streams.push_back(std::move(s));
        }
        // Chunks with a tag not handled above are stepped over here as well.
        at += size;
    }
    file.Error = "no DATA chunk";
    return file;
}

RmSourceFile ReadRmSourceFile(const std::string& path) {
    return ParseRmSource(ReadFileText(path));
}

bool MakeRmFixtureWithFfmpeg(const std::string& path, const std::string& videoCodec,
                             const std::string& audioCodec, double seconds) {
    // The order matters, since ffmpeg applies options to the next file named: inputs come first,
    // then the time limit and codecs for the output. -y overwrites an existing file without
    // asking.
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
    if (!videoCodec.empty())
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=10"});
    // AC-3 does not support 8000 Hz, while real_144 is an 8000 Hz speech codec, so the sine source
    // follows the codec.
    const bool ac3 = audioCodec == "ac3";
    if (!audioCodec.empty())
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 ac3 ? "sine=frequency=440:sample_rate=44100"
                                     : "sine=frequency=440:sample_rate=8000"});
    argv.insert(argv.end(), {"-t", std::to_string(seconds)});
    if (!videoCodec.empty())
        argv.insert(argv.end(), {"-c:v", videoCodec});
    if (!audioCodec.empty()) {
        argv.insert(argv.end(), {"-c:a", audioCodec});
        if (ac3)
            argv.insert(argv.end(), {"-b:a", "64k"});
    }
    argv.insert(argv.end(), {"-f", "rm", path});
    return RunProgram(argv) == 0;
}

} // namespace kv::test
