/*
 * Tests the head of a RealMedia recording, the fix-up that fills in its totals and appends the
 * index, and the recovery of a live recording. The plain tests build a task record, write head and
 * packets, complete the file and read big-endian fields back at offsets worked out by hand. The
 * fixture tests put the task in the global task table and reach it through a thread's task and
 * connection numbers. Order matters throughout: streams and texts must be set before the head is
 * built, and counts and index entries before the file is completed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/task_table.h"
#include "engine/vusk_thread.h"
#include "media/rm_format.h"
#include "platform/files.h"
#include "streaming/rm/rm_file_layout.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using test::Be16At;
using test::Be32At;

// The numbers all differ, so a value written into the wrong field shows up. typeBytes sets the
// length of the type data and so the size of the stream's MDPR chunk.
RtspStreamInfo Stream(const std::string& name, const std::string& mime, size_t typeBytes) {
    RtspStreamInfo s;
    s.StreamName = name;
    s.MimeType = mime;
    s.TypeSpecificData = std::string(typeBytes, 'T');
    s.MaxBitRate = 8000;
    s.AvgBitRate = 6000;
    s.MaxPacketSize = 600;
    s.AvgPacketSize = 301;
    s.Preroll = 2500;
    return s;
}

// With one-digit stream numbers each MDPR chunk is 80 bytes: 46 fixed, 7 for the name, 20 for the
// MIME type and 7 of type data.
DownTaskInfo TaskWithStreams(int count) {
    DownTaskInfo task;
    for (int i = 0; i < count; ++i)
        task.EditStream().RtspStreams.push_back(
            Stream("Stream" + std::to_string(i), "audio/x-pn-realaudio", 7));
    task.EditStream().StreamCount = static_cast<uint8_t>(count);
    return task;
}

// Relies on RmMdprSize from the code under test; the head test checks the chunk's size field
// against its own sum.
int64_t MdprTotal(const DownTaskInfo& task) {
    int64_t total = 0;
    for (int i = 0; i < task.Stream().StreamCount; ++i)
        total += RmMdprSize(task.Stream().RtspStreams[static_cast<size_t>(i)]);
    return total;
}

// Writes the head and `packets` packets of 20 payload bytes, then completes
// the file; returns its bytes.
std::string WriteAndComplete(DownTaskInfo& task, const std::string& path, int packets) {
    const std::string head = BuildRmRecordingHeader(task);
    std::string body;
    for (int i = 0; i < packets; ++i) {
        // The length 32 covers the 12-byte packet header and the 20 payload bytes. Packets belong
        // to stream 0 and are 100 ms apart.
        const auto header = BuildRmPacketHeader(32, 0, static_cast<uint32_t>(i * 100), 0);
        body.append(reinterpret_cast<const char*>(header.data()), header.size());
        body.append(20, static_cast<char>(i));
    }
    {
        // The scope ends the stream object's life before the file is read back.
        plat::TFileStream file(path, plat::FileMode::Create);
        EXPECT_TRUE(file.WriteAt(0, head.data(), static_cast<int64_t>(head.size())));
        EXPECT_TRUE(file.WriteAt(static_cast<int64_t>(head.size()), body.data(),
                                 static_cast<int64_t>(body.size())));
        // Must follow the packets, since the index goes behind the last one.
        CompleteRmRecordingFile(task, file);
    }
    return test::ReadFileText(path);
}

TEST(RmFileLayout, HeadSizesFollowTheTexts) {
    struct Case {
        const char* name;
        std::string title, author, copyright;
        int64_t cont;
    };
    // A CONT chunk is 18 bytes plus its texts: 18 + 10 = 28 for the title alone, 18 + 1 + 2 + 3 =
    // 24 for all three.
    const Case cases[] = {
        {"no texts", "", "", "", 18},
        {"a 10-byte title", "0123456789", "", "", 28},
        {"all three", "t", "au", "cop", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownTaskInfo task = TaskWithStreams(2);
        task.EditStream().RmTitle = c.title;
        task.EditStream().RmAuthor = c.author;
        task.EditStream().RmCopyright = c.copyright;
        const std::string head = BuildRmRecordingHeader(task);
        // The 86 is 18 for .RMF, 50 for PROP and 18 for the DATA chunk's header. RmHeaderLength
        // stops where DATA begins, hence 68 below.
        EXPECT_EQ(static_cast<int64_t>(head.size()), 86 + c.cont + MdprTotal(task));
        EXPECT_EQ(RmHeaderLength(task), 68 + c.cont + MdprTotal(task));
        EXPECT_EQ(head.substr(0, 4), ".RMF");
        EXPECT_EQ(head.substr(18, 4), "CONT");
        EXPECT_EQ(Be32At(head, 22), static_cast<uint32_t>(c.cont));
        // CONT starts at 18, so the title's length is at its offset 10 and the text follows at 12.
        EXPECT_EQ(Be16At(head, 28), c.title.size());
        EXPECT_EQ(head.substr(30, c.title.size()), c.title);
        const int64_t prop = 18 + c.cont;
        EXPECT_EQ(head.substr(static_cast<size_t>(prop), 4), "PROP");
        // Behind the tag and size, the other 42 of PROP's 50 bytes stay zero until the fix-up
        // fills them.
        EXPECT_EQ(head.substr(static_cast<size_t>(prop) + 8, 42), std::string(42, '\0'));
        const int64_t mdpr = prop + 50;
        EXPECT_EQ(head.substr(static_cast<size_t>(mdpr), 4), "MDPR");
        // The sum is 80, counted from the texts and not taken from RmMdprSize.
        EXPECT_EQ(Be32At(head, mdpr + 4), 46u + 7 + 20 + 7);
        EXPECT_EQ(Be16At(head, mdpr + 10), 0u);
        EXPECT_EQ(Be32At(head, mdpr + 32), 2500u);
        EXPECT_EQ(head.substr(static_cast<size_t>(mdpr + 41), 7), "Stream0");
        // DATA's size and packet count are not known yet, so the 14 bytes behind the tag are zero.
        EXPECT_EQ(head.substr(head.size() - 18), std::string("DATA") + std::string(14, '\0'));
    }
}

TEST(RmFileLayout, FixUpFillsCountsAndAppendsTheIndexOfTheFirstTwoStreams) {
    struct Case {
        const char* name;
        int streams;
        size_t firstEntries;
    };
    // The second number is the count of index entries on stream 0. Three entries make a chunk of
    // 20 + 3 * 14 = 62 bytes, five make 90.
    const Case cases[] = {{"one stream", 1, 3}, {"two streams", 2, 5}, {"three streams", 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        DownTaskInfo task = TaskWithStreams(c.streams);
        task.EditStream().RmTitle = "0123456789";
        // RecvPackets ends up in the DATA header, while PROP's packet count comes from the
        // streams' own counts. The two are set to disagree so that a mix-up would show.
        task.RecvDuration = 12345;
        task.RecvPackets = 9;
        for (int i = 0; i < c.streams; ++i)
            task.EditStream().RtspStreams[static_cast<size_t>(i)].ReceivePacketCount = 10 * (i + 1);
        // Time, offset and packet number differ within an entry, so swapped fields are caught.
        for (size_t i = 0; i < c.firstEntries; ++i)
            task.EditStream().RtspStreams[0].IndexEntries.push_back(
                {0, static_cast<uint32_t>(i * 1000), static_cast<int64_t>(200 + i),
                 static_cast<uint32_t>(1 + i)});
        if (c.streams > 1)
            task.EditStream().RtspStreams[1].IndexEntries.push_back({0, 77, 300, 4});
        const std::string path = dir.File("rec.rm");
        const std::string bytes = WriteAndComplete(task, path, 9);

        // The 96 is 18 for .RMF, 28 for CONT with its 10-byte title, and 50 for PROP.
        const int64_t dataAt = 96 + MdprTotal(task);
        // The length before any index: DATA's 18-byte header and nine packets of 32 bytes. This is
        // also where the first INDX must start.
        const int64_t fileSize = dataAt + 18 + 9 * 32;
        // The chunk count is streams + 4 in all three cases, also with one stream, where a single
        // INDX is written.
        EXPECT_EQ(Be32At(bytes, 14), static_cast<uint32_t>(c.streams + 4));
        const int64_t prop = 18 + 28;
        const uint32_t n = static_cast<uint32_t>(c.streams);
        // Bit rates are summed over all streams: three streams give 24000 here and 18000 below.
        EXPECT_EQ(Be32At(bytes, prop + 10), 8000u * n);
        EXPECT_EQ(Be32At(bytes, prop + 14), 6000u * n);
        // Packet sizes are not summed; they stay the same for one, two or three streams.
        EXPECT_EQ(Be32At(bytes, prop + 18), 600u);
        EXPECT_EQ(Be32At(bytes, prop + 22), 301u);
        // The streams hold 10, 20 and 30 packets. Three streams still give 30, so the count covers
        // the first two streams, unlike the bit rates.
        EXPECT_EQ(Be32At(bytes, prop + 26), c.streams == 1 ? 10u : 30u);
        EXPECT_EQ(Be32At(bytes, prop + 30), 12345u);
        EXPECT_EQ(Be32At(bytes, prop + 34), 2500u);
        // PROP points at the first INDX, which starts where the packets end, and then at the DATA
        // chunk.
        EXPECT_EQ(Be32At(bytes, prop + 38), static_cast<uint32_t>(fileSize));
        EXPECT_EQ(Be32At(bytes, prop + 42), static_cast<uint32_t>(dataAt));
        EXPECT_EQ(Be16At(bytes, prop + 46), n);
        int64_t mdpr = prop + 50;
        // Steps from one MDPR to the next by the chunk's own size field, and finds the whole
        // recording's duration in each.
        for (int i = 0; i < c.streams; ++i) {
            EXPECT_EQ(Be32At(bytes, mdpr + 36), 12345u);
            mdpr += Be32At(bytes, mdpr + 4);
        }
        // DATA's size takes in its header and packets but not the index: 18 + 288 = 306.
        EXPECT_EQ(Be32At(bytes, dataAt + 4), static_cast<uint32_t>(18 + 9 * 32));
        EXPECT_EQ(Be32At(bytes, dataAt + 10), 9u);

        const int64_t first = fileSize;
        EXPECT_EQ(bytes.substr(static_cast<size_t>(first), 4), "INDX");
        // The INDX size field holds 20, the chunk's header alone, whether 3 or 5 entries follow.
        EXPECT_EQ(Be32At(bytes, first + 4), 20u);
        EXPECT_EQ(Be32At(bytes, first + 10), c.firstEntries);
        EXPECT_EQ(Be16At(bytes, first + 14), 0u);
        // Each entry is 14 bytes: 2 leading bytes, then time at 2, file offset at 6 and packet
        // number at 10.
        EXPECT_EQ(Be32At(bytes, first + 20 + 2), 0u);
        EXPECT_EQ(Be32At(bytes, first + 20 + 6), 200u);
        EXPECT_EQ(Be32At(bytes, first + 20 + 10), 1u);
        const int64_t second = first + 20 + 14 * static_cast<int64_t>(c.firstEntries);
        if (c.streams == 1) {
            // A zero link ends the chain, and the file stops right behind the entries.
            EXPECT_EQ(Be32At(bytes, first + 16), 0u);
            EXPECT_EQ(static_cast<int64_t>(bytes.size()), second);
            continue;
        }
        // With more streams the first INDX links to the absolute offset of the second.
        EXPECT_EQ(Be32At(bytes, first + 16), static_cast<uint32_t>(second));
        if (c.firstEntries == 5) {
            EXPECT_EQ(second - first, 90);
        }
        EXPECT_EQ(bytes.substr(static_cast<size_t>(second), 4), "INDX");
        EXPECT_EQ(Be16At(bytes, second + 14), 1u);
        EXPECT_EQ(Be32At(bytes, second + 16), 0u);
        EXPECT_EQ(Be32At(bytes, second + 20 + 2), 77u);
        // No third chunk.
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), second + 20 + 14);
    }
}

// Holds one task in the global table and a thread on connection 2. The connection has no block
// until a test sets its RangeIndex, which is how the tests choose the case.
class RmFixUpThread : public ::testing::Test {
protected:
    void SetUp() override {
        // The table is global, so it is emptied before and after each test to keep tasks from
        // leaking between them.
        g_DownTaskInfo.Clear();
        taskNo = g_DownTaskInfo.AppendNew();
        DownTaskInfo& t = g_DownTaskInfo.At(taskNo);
        // Replaces the whole record, so it must come before the field settings below.
        t = TaskWithStreams(1);
        t.LocalFile = dir.File("show.rm");
        t.ZibDownLogs.resize(2);
        t.ZibsQuan = 2;
        t.ZibDownRanges.resize(2);
        // Connections and blocks count from 1: connection 2 uses ZibDownLogs[1], and block 2 is
        // ZibDownRanges[1]. Its segment 2 is also the head segment, so the file to fix ends in
        // ".@@@2".
        t.ZibDownRanges[1].SegmentNo = 2;
        t.EditStream().HeadSegmentNo = 2;
        t.EditStream().PacketLengths = {32, 32, 40};
        t.EditStream().PacketLengthCount = 3;
        thread.TaskIndex = taskNo;
        thread.ConnIndex = 2;
    }
    void TearDown() override { g_DownTaskInfo.Clear(); }
    DownTaskInfo& task() { return g_DownTaskInfo.At(taskNo); }

    test::TempDir dir;
    int32_t taskNo = 0;
    TVuskThread thread;
};

TEST_F(RmFixUpThread, HeadSegmentGetsItsIndexAndThePacketLengthFile) {
    const std::string segment = task().LocalFile + ".@@@2";
    WriteAndComplete(task(), segment, 3); // a first fix-up; the file is rewritten below
    const int64_t before = static_cast<int64_t>(test::ReadFileText(segment).size());
    // Gives connection 2 its block; without this FixRmHeader would do nothing.
    task().ZibDownLogs[1].RangeIndex = 2;
    FixRmHeader(thread);
    const std::string bytes = test::ReadFileText(segment);
    // The stream has no index entries, so the index added is a bare 20-byte INDX header, placed
    // behind what the first fix-up left.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), before + 20);
    const std::string ffi = test::ReadFileText(task().LocalFile + ".ffi");
    // Four bytes for the count and four for each of the three lengths: 4 + 3 * 4 = 16. The last
    // length, 40, is therefore at 12.
    ASSERT_EQ(ffi.size(), 16u);
    EXPECT_EQ(Be32At(ffi, 0), 3u);
    EXPECT_EQ(Be32At(ffi, 12), 40u);
}

TEST_F(RmFixUpThread, LiveRecordingIsFixedInPlaceWithoutPacketLengthFile) {
    task().LiveStream = 1;
    // The live file stands under LocalFile itself, without a segment suffix.
    WriteAndComplete(task(), task().LocalFile, 2);
    FixRmHeader(thread);
    EXPECT_TRUE(plat::FileExists(task().LocalFile));
    EXPECT_FALSE(plat::FileExists(task().LocalFile + ".ffi"));
}

TEST_F(RmFixUpThread, NothingHappensWithoutBlockOrHeadSegment) {
    FixRmHeader(thread); // connection without a block
    // The connection now has a block, so the second call can stop only at the missing head
    // segment. No segment file exists either, so a call that went further would raise.
    task().ZibDownLogs[1].RangeIndex = 2;
    task().EditStream().HeadSegmentNo = 0;
    FixRmHeader(thread);
    EXPECT_FALSE(plat::FileExists(task().LocalFile + ".ffi"));
}

// The block and head segment are set but no file was written, so opening it fails and the error
// reaches the caller.
TEST_F(RmFixUpThread, MissingSegmentFileRaises) {
    task().ZibDownLogs[1].RangeIndex = 2;
    EXPECT_THROW(FixRmHeader(thread), plat::FileError);
}

TEST_F(RmFixUpThread, ResumedLiveRecordingTakesItsIndexBackAndAppendsAtTheOldIndex) {
    task().LiveStream = 1;
    // The two entries go to disk with the completed file and are what recovery has to read back.
    task().EditStream().RtspStreams[0].IndexEntries = {{0, 0, 150, 1}, {0, 900, 182, 3}};
    WriteAndComplete(task(), task().LocalFile, 4);
    // The old index starts behind head and packets: 166 + 18 + 4 * 32 = 312.
    const int64_t indexAt = RmHeaderLength(task()) + 18 + 4 * 32;
    // Emptied so that entries found after recovery can have come only from the file.
    task().EditStream().RtspStreams[0].IndexEntries.clear();
    plat::TFileStream file(task().LocalFile, plat::FileMode::OpenReadWrite);
    ASSERT_TRUE(RecoverLiveRecording(task(), file));
    // Recovery cuts the old index off and sets the write position there, so new packets follow the
    // last old one without a gap.
    EXPECT_EQ(task().Stream().WritePosition, indexAt);
    EXPECT_EQ(file.Size(), indexAt);
    ASSERT_EQ(task().Stream().RtspStreams[0].IndexEntries.size(), 2u);
    EXPECT_EQ(task().Stream().RtspStreams[0].IndexEntries[1].TimeStamp, 900u);
    EXPECT_EQ(task().Stream().RtspStreams[0].IndexEntries[1].FileOffset, 182);
    EXPECT_EQ(task().Stream().RtspStreams[0].IndexEntries[1].PacketNumber, 3u);

    // The head runs to 184 bytes with its DATA header, so 100 cuts into it; recovery then returns
    // false instead of raising.
    file.SetSize(100); // cut inside the head
    EXPECT_FALSE(RecoverLiveRecording(task(), file));
}

// Packets of a file ffmpeg made, written through the recording's head and
// fix-up, read back by ffprobe and ffmpeg as the source was.
TEST(RmFileLayout, FfmpegReadsARecordingOfAnFfmpegFile) {
    // The tools are optional on a test machine, so the test is skipped without them.
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* video;
        const char* audio;
    };
    // Two files with video and audio, and one with audio alone, where an empty name means no
    // video.
    for (const Case& c : {Case{"rv10", "ac3"}, Case{"rv20", "real_144"}, Case{"", "real_144"}}) {
        SCOPED_TRACE(std::string(c.video) + "/" + c.audio);
        test::TempDir dir;
        const std::string source = dir.File("source.rm");
        ASSERT_TRUE(test::MakeRmFixtureWithFfmpeg(source, c.video, c.audio, 2));
        const test::RmSourceFile src = test::ReadRmSourceFile(source);
        ASSERT_TRUE(src.Ok) << src.Error;
        // The source's own probe result is the yardstick for the recording made from its packets.
        const test::ProbedMedia expected = test::ProbeMedia(source);
        ASSERT_TRUE(expected.Ok) << expected.Errors;

        DownTaskInfo task;
        task.EditStream().RmTitle = "A title";
        // Copies the source's stream descriptions, as the head and the fix-up read them from the
        // task; StreamCount must match the list.
        for (const auto& s : src.Streams) {
            RtspStreamInfo r;
            r.StreamName = s.Name;
            r.MimeType = s.Mime;
            r.TypeSpecificData = s.TypeSpecific;
            r.MaxBitRate = static_cast<int32_t>(s.MaxBitRate);
            r.AvgBitRate = static_cast<int32_t>(s.AvgBitRate);
            r.MaxPacketSize = static_cast<int32_t>(s.MaxPacketSize);
            r.AvgPacketSize = static_cast<int32_t>(s.AvgPacketSize);
            r.Preroll = static_cast<int32_t>(s.Preroll);
            task.EditStream().RtspStreams.push_back(r);
        }
        task.EditStream().StreamCount = static_cast<uint8_t>(src.Streams.size());
        task.RecvDuration = src.Duration;
        const std::string path = dir.File("rec.rm");
        plat::TFileStream file(path, plat::FileMode::Create);
        const std::string head = BuildRmRecordingHeader(task);
        ASSERT_TRUE(file.WriteAt(0, head.data(), static_cast<int64_t>(head.size())));
        int64_t at = static_cast<int64_t>(head.size());
        for (const auto& p : src.Packets) {
            // The packet header's length includes its own 12 bytes and is 16 bits wide.
            const auto length = static_cast<uint16_t>(12 + p.Payload.size());
            const auto header = BuildRmPacketHeader(length, p.Stream, p.TimeStamp, p.Flags);
            RtspStreamInfo& s = task.EditStream().RtspStreams[p.Stream];
            // Counted before the index entry is made, hence the - 1 there: a stream's first packet
            // gets number 0.
            ++s.ReceivePacketCount;
            // The entry stores where the packet's header starts, so it must be added before at
            // moves on.
            if (p.Flags & kRmKeyFrameFlags)
                s.IndexEntries.push_back(
                    {0, p.TimeStamp, at, static_cast<uint32_t>(s.ReceivePacketCount - 1)});
            ASSERT_TRUE(file.WriteAt(at, header.data(), 12));
            ASSERT_TRUE(
                file.WriteAt(at + 12, p.Payload.data(), static_cast<int64_t>(p.Payload.size())));
            at += length;
            task.EditStream().PacketLengths.push_back(length);
            ++task.RecvPackets;
        }
        CompleteRmRecordingFile(task, file);

        const test::ProbedMedia got = test::ProbeMedia(path);
        ASSERT_TRUE(got.Ok) << got.Errors;
        ASSERT_EQ(got.StreamCount, expected.StreamCount);
        // Durations may differ by up to 0.05 seconds, while packet counts must match exactly.
        EXPECT_NEAR(got.Duration, expected.Duration, 0.05);
        for (size_t i = 0; i < got.Streams.size(); ++i)
            EXPECT_EQ(got.Streams[i].Packets, expected.Streams[i].Packets) << "stream " << i;
        // Decoding goes beyond the probe: the payloads themselves must have survived the copy.
        const test::DecodeResult decoded = test::DecodeMedia(path);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;

        const std::string bytes = test::ReadFileText(path);
        const int64_t dataAt = RmHeaderLength(task);
        // .RMF takes 18 bytes and CONT 18 plus the 7 bytes of "A title", so PROP starts at 43.
        const int64_t prop = 18 + 18 + 7;
        EXPECT_EQ(Be32At(bytes, prop + 26), static_cast<uint32_t>(src.Packets.size()));
        // After the loop at is the length before the index. It therefore serves as PROP's index
        // offset, as the end of DATA and as the start of the first INDX.
        EXPECT_EQ(Be32At(bytes, prop + 38), static_cast<uint32_t>(at));
        EXPECT_EQ(Be32At(bytes, prop + 42), static_cast<uint32_t>(dataAt));
        EXPECT_EQ(Be32At(bytes, dataAt + 4), static_cast<uint32_t>(at - dataAt));
        EXPECT_EQ(Be32At(bytes, dataAt + 10), static_cast<uint32_t>(src.Packets.size()));
        EXPECT_EQ(Be32At(bytes, at + 10), task.Stream().RtspStreams[0].IndexEntries.size());
        // Must hold before entry 0 is read below.
        ASSERT_FALSE(task.Stream().RtspStreams[0].IndexEntries.empty());
        // The first entry follows the 20-byte INDX header and has its file offset 6 bytes in.
        EXPECT_EQ(Be32At(bytes, at + 20 + 6),
                  static_cast<uint32_t>(task.Stream().RtspStreams[0].IndexEntries[0].FileOffset));
    }
}

} // namespace
} // namespace kv
