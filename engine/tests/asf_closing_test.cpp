/*
 * Checks how a finished ASF recording is closed: the counts, sizes and duration patched into its
 * header, and the index objects appended after its packets. Most tests write a small recording to
 * a temporary directory through AsfRecording, which also fills the task fields and header
 * positions the closing functions read. The file is then opened for reading and writing, closed by
 * the MMS or the MMS over HTTP function, and its bytes are compared with a copy taken before. One
 * test lets the header walk find the packet count without given positions, and the last one has
 * ffmpeg read the result.
 */
#include <gtest/gtest.h>

#include "engine/asf_closing.h"
#include "platform/file_stream.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using test::Le32At;
using test::Le64At;

// A recording as the recorder leaves it: the received header, then the
// packets, and the task fields the recorder keeps.
struct AsfRecording {
    test::AsfFixtureSpec spec;
    test::AsfFixture fixture;
    DownTaskInfo task;
    AsfHeaderPositions positions;
    std::string path;

    // Packets go round the streams, which are numbered from 1, one every 100 ms: with two streams,
    // i = 5 goes to stream 2 as its third packet (index 2) with time 500. The spec must have at
    // least one stream, since their number is used as a divisor.
    AsfRecording(const test::TempDir& dir, const test::AsfFixtureSpec& s, int packets) : spec(s) {
        fixture = test::BuildAsfRecordingHeader(spec);
        std::string bytes = fixture.Header;
        const int streams = spec.AudioStreams + spec.VideoStreams;
        for (int i = 0; i < packets; ++i)
            bytes += test::BuildAsfDataPacket(spec, 1 + i % streams, i / streams, 100u * i);
        path = dir.File("rec.asf.@@@");
        dir.Write("rec.asf.@@@", bytes);
        task.LiveStream = spec.Live ? 1 : 0;
        task.EditStream().MmsHeaderLength = static_cast<int32_t>(fixture.Header.size());
        task.EditStream().MmsPacketSize = static_cast<int32_t>(spec.PacketSize);
        task.RecvPackets = packets;
        task.Size = static_cast<uint32_t>(bytes.size());
        task.Duration = 100u * packets;
        task.EditStream().AsfPreroll = static_cast<int32_t>(spec.PrerollMs);
        task.EditStream().AsfFileID = spec.FileIdHex;
        task.EditStream().AsfVideoStreamCount = spec.VideoStreams;
        task.EditStream().AsfAudioStreamCount = spec.AudioStreams;
        task.FinishRate = 100;
        positions.AsfFilePropertiesPos = static_cast<int32_t>(fixture.FilePropertiesPos);
        // The file size field lies 40 bytes into the File Properties Object and the packet count
        // 56 bytes in, each 8 bytes wide.
        positions.AsfFileSizePos = positions.AsfFilePropertiesPos + 40;
        positions.AsfPacketCountPos = positions.AsfFilePropertiesPos + 56;
    }

    std::string Bytes() const { return test::ReadFileText(path); }
};

TEST(AsfClosing, LiveRecordingGetsItsCountsSizesAndDuration) {
    test::TempDir dir;
    AsfRecording rec(dir, {.PacketSize = 8000, .HeaderLength = 5000}, 3);
    rec.task.Duration = 600000; // 6,000,000,000 does not fit 32 bits
    const int64_t f = rec.fixture.FilePropertiesPos;
    const std::string before = rec.Bytes();
    {
        // The inner block destroys the stream before the bytes are read back, so the checks see
        // the file as it is left on disk.
        plat::TFileStream file(rec.path, plat::FileMode::OpenReadWrite);
        CloseMmsAsfRecording(rec.task, rec.positions, &file);
    }
    const std::string after = rec.Bytes();
    ASSERT_EQ(after.size(), before.size()); // audio only: no index object
    // 600,000 ms times 10,000 gives the 100 ns units of the play duration at +64 and the send
    // duration at +72.
    EXPECT_EQ(Le64At(after, f + 64), 6000000000u);
    EXPECT_EQ(Le64At(after, f + 72), 6000000000u);
    // In the flags at +88, bit 0 marks a broadcast and bit 1 a seekable file; a closed recording
    // must have only the second.
    EXPECT_EQ(static_cast<uint8_t>(after[f + 88]), 0x02);
    EXPECT_EQ(after.substr(f + 89, 3), before.substr(f + 89, 3)); // other flag bytes stay
    // The live header's all-ones packet count is replaced whole.
    EXPECT_EQ(Le64At(after, f + 56), 3u);
    EXPECT_EQ(Le64At(after, f + 40), before.size());
    // The Data Object's own head is the last 50 bytes of the 5000-byte header, so its size field
    // lies at 4950 + 16 and its packet count at 4950 + 40. The size covers that head too: 3 * 8000
    // + 50 = 24050.
    EXPECT_EQ(Le64At(after, 5000 - 34), 24050u);
    EXPECT_EQ(Le64At(after, 5000 - 10), 3u);
    // Nothing else in the header or the packets changed.
    std::string masked = after;
    // Putting the old bytes back over the six 8-byte fields and the one flag byte must give the
    // old file again, so a stray write anywhere else shows up here.
    for (int64_t at : {f + 40, f + 56, f + 64, f + 72, int64_t{5000 - 34}, int64_t{5000 - 10}})
        masked.replace(at, 8, before.substr(at, 8));
    masked[f + 88] = before[f + 88];
    EXPECT_EQ(masked, before);
}

TEST(AsfClosing, StepsByTransportAndState) {
    struct Case {
        const char* name;
        bool live;
        int finishRate;
        bool mmsh;
        bool patched;
        int indexObjects;
    };
    // Over MMS the header is patched for a live stream and the index is appended at FinishRate
    // 100, each independent of the other. Over HTTP both depend on the stream being live, so a
    // recording stopped at 40 still gets its index.
    const Case cases[] = {
        {"live MMS, complete", true, 100, false, true, 2},
        {"live MMS, stopped", true, 40, false, true, 0},
        {"complete MMS, not live", false, 100, false, false, 2},
        {"live MMS over HTTP", true, 40, true, true, 2},
        {"MMS over HTTP, not live", false, 100, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        AsfRecording rec(dir, {.VideoStreams = 2, .Live = c.live}, 6);
        rec.task.FinishRate = c.finishRate;
        const std::string before = rec.Bytes();
        {
            plat::TFileStream file(rec.path, plat::FileMode::OpenReadWrite);
            if (c.mmsh)
                EXPECT_EQ(CloseMmshAsfRecording(rec.task, rec.positions, &file), c.live);
            else
                CloseMmsAsfRecording(rec.task, rec.positions, &file);
        }
        const std::string after = rec.Bytes();
        // Each video stream gets one index object of 62 bytes, a 56-byte head and a single 6-byte
        // entry, so the two streams here add 124 bytes.
        ASSERT_EQ(after.size(), before.size() + 62u * c.indexObjects);
        EXPECT_EQ(after.substr(0, before.size()) != before, c.patched);
        const std::string index = after.substr(before.size());
        for (int i = 0; i < c.indexObjects; ++i) {
            const std::string object = index.substr(62u * i, 62);
            // The length 16 is passed because the literal contains zero bytes, at which a plain C
            // string would end.
            EXPECT_EQ(object.substr(0, 16),
                      std::string(
                          "\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16));
            EXPECT_EQ(Le64At(object, 16), 62u);
            // Both objects hold the File ID 24 bytes in, and the index must repeat the one from
            // the header.
            EXPECT_EQ(object.substr(24, 16), before.substr(rec.fixture.FilePropertiesPos + 24, 16));
            EXPECT_EQ(object, index.substr(0, 62));
        }
    }
    CloseMmsAsfRecording(DownTaskInfo{}, {}, nullptr); // no output file: nothing to do
}

TEST(AsfClosing, FaultyInputFailsTheStep) {
    struct Case {
        const char* name;
        void (*damage)(AsfRecording&);
        bool headerUntouched;
    };
    // The damage is done to the task fields or the positions, not to the file. 1 << 20 claims a
    // header of 1,048,576 bytes, and a packet count position equal to the header length starts at
    // the first byte after the header.
    const Case cases[] = {
        {"File Properties position unknown", [](AsfRecording& r) { r.positions = {}; }, true},
        {"header length past the file",
         [](AsfRecording& r) { r.task.EditStream().MmsHeaderLength = 1 << 20; }, true},
        {"field outside the header",
         [](AsfRecording& r) { r.positions.AsfPacketCountPos = r.task.Stream().MmsHeaderLength; },
         true},
        // The header patch comes first and stands; the index cannot be built.
        {"File ID not hexadecimal", [](AsfRecording& r) { r.task.EditStream().AsfFileID = "xyz"; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        AsfRecording rec(dir, {.VideoStreams = 1}, 2);
        c.damage(rec);
        const std::string before = rec.Bytes();
        plat::TFileStream file(rec.path, plat::FileMode::OpenReadWrite);
        // The same fault is reported in two ways: the MMS function throws, the MMS over HTTP
        // function returns false. Both run on the same file in turn, so neither may leave an index
        // behind.
        EXPECT_THROW(CloseMmsAsfRecording(rec.task, rec.positions, &file), AsfClosingError);
        EXPECT_FALSE(CloseMmshAsfRecording(rec.task, rec.positions, &file));
        EXPECT_EQ(rec.Bytes().size(), before.size()); // no index appended
        if (c.headerUntouched) {
            EXPECT_EQ(rec.Bytes(), before);
        }
    }
}

TEST(AsfClosing, HeaderWalkIsBoundedByTheHeaderAndTheFile) {
    enum class Field { None, FirstObjectSize, HeaderObjectSize };
    struct Case {
        const char* name;
        Field field;
        uint64_t size;
        bool found;
    };
    // 23 is one less than the 16-byte GUID and 8-byte size that every object starts with. A Header
    // Object of 40 bytes leaves only 10 after its 30-byte head, too few for another object.
    const Case cases[] = {
        {"intact header", Field::None, 0, true},
        {"object size below 24", Field::FirstObjectSize, 23, false},
        {"object past the header", Field::FirstObjectSize, 1u << 30, false},
        {"Header Object size cut short", Field::HeaderObjectSize, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        AsfRecording rec(dir, {}, 2);
        std::string bytes = rec.Bytes();
        // The File Properties Object is moved behind the stream object, so
        // that the walk steps over one object first.
        const int64_t fp = rec.fixture.FilePropertiesPos;
        const std::string fileProperties = bytes.substr(fp, 104);
        const uint64_t streamSize = Le64At(bytes, fp + 104 + 16);
        // The swap covers just the two neighbouring objects, so the header keeps its length.
        // Afterwards the stream object starts at fp and File Properties at fp + streamSize.
        bytes.replace(fp, 104 + streamSize, bytes.substr(fp + 104, streamSize) + fileProperties);
        if (c.field != Field::None) {
            // The size field is 16 bytes into either object: the Header Object at the start of the
            // file, or the stream object that now stands at fp. The loop stores it as 8 bytes,
            // lowest first.
            const int64_t at = c.field == Field::HeaderObjectSize ? 16 : fp + 16;
            for (int i = 0; i < 8; ++i)
                bytes[at + i] = static_cast<char>(c.size >> (8 * i));
        }
        dir.Write("rec.asf.@@@", bytes);
        // 7 differs from the 2 packets in the file, so a match shows that the count came from the
        // task.
        rec.task.RecvPackets = 7;
        plat::TFileStream file(rec.path, plat::FileMode::OpenReadWrite);
        std::string error;
        EXPECT_EQ(WalkAsfHeaderPacketCount(rec.task, file, &error), c.found) << error;
        const std::string after = rec.Bytes();
        if (c.found)
            EXPECT_EQ(Le32At(after, fp + streamSize + 56), 7u);
        else
            EXPECT_EQ(after, bytes);
    }
    test::TempDir dir;
    dir.Write("not.asf", std::string(200, 'x'));
    plat::TFileStream file(dir.File("not.asf"), plat::FileMode::OpenReadWrite);
    EXPECT_FALSE(WalkAsfHeaderPacketCount(DownTaskInfo{}, file));
    EXPECT_EQ(test::ReadFileText(dir.File("not.asf")), std::string(200, 'x'));
}

// The task's length (800 ms) is what ffmpeg reads back, whatever preroll
// the file's presentation times start from.
TEST(AsfClosing, ClosedLiveRecordingReadsBackInFfmpeg) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const uint32_t preroll : {0u, 2000u}) {
        SCOPED_TRACE(preroll);
        test::TempDir dir;
        // Eight packets of 100 ms make a Duration of 800 ms, and two streams get 4 packets each.
        AsfRecording rec(dir, {.AudioStreams = 1, .VideoStreams = 1, .PrerollMs = preroll}, 8);
        {
            plat::TFileStream file(rec.path, plat::FileMode::OpenReadWrite);
            CloseMmshAsfRecording(rec.task, rec.positions, &file);
        }
        // The play duration in the header includes the preroll: with 2000 it is (800 + 2000) *
        // 10,000 = 28,000,000 units, from which a reader takes the preroll off again to arrive at
        // 0.8 s.
        EXPECT_EQ(Le64At(rec.Bytes(), rec.fixture.FilePropertiesPos + 64),
                  (800u + preroll) * 10000u);
        const test::ProbedMedia media = test::ProbeMedia(rec.path);
        ASSERT_TRUE(media.Ok) << media.Errors;
        EXPECT_EQ(media.Errors, "");
        ASSERT_EQ(media.StreamCount, 2);
        for (const test::ProbedStream& stream : media.Streams) {
            EXPECT_DOUBLE_EQ(stream.Duration, 0.8);
            EXPECT_EQ(stream.Packets, 4);
        }
        const test::DecodeResult decoded = test::DecodeMedia(rec.path);
        EXPECT_EQ(decoded.ExitCode, 0);
        EXPECT_EQ(decoded.Errors, "");
    }
}

} // namespace
} // namespace kv
