/*
 * Closes RealMedia recordings and checks the resulting file byte by byte, together with the
 * status, counters, log and notifications of the task. The fixture builds a task with one head
 * segment on disk, a packet length file beside it and matching stream records; tests add further
 * segments or damage something, then call CloseRealRecording or MergeRealSegments. A single
 * complete segment has its header corrected and is renamed, several are first merged into the head
 * segment. Tests that run through a table of cases call SetUp and TearDown themselves for each
 * case.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/rm_closing.h"
#include "engine/rm_recording_files.h"
#include "engine/rm_segment_merge.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "platform/files.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using test::Be16At;
using test::Be32At;

// Forty bytes of one letter, so the first byte of a packet tells which one it is: 0 gives 'a', 15
// gives 'p'. The second byte is kept apart because the merge reads it on stream 0 to decide on
// index entries. Together with the 12 byte packet header this makes the packets of 52 bytes used
// below.
std::string Payload(int i, char second = '\0') {
    std::string payload(40, static_cast<char>('a' + i));
    payload[1] = second;
    return payload;
}

// A task whose recording is complete, with one head segment written by the
// recorder as segment entry 0 (file ".@@@1").
class RealClosing : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning a new folder drops the one before, so a test can call SetUp again for its next
        // case and start without the files of the previous one.
        dirHolder = std::make_unique<test::TempDir>();
        g_DownTaskInfo.Clear();
        g_NotifyInfo.clear();
        g_RunningTasks.Clear();
        taskNo = g_DownTaskInfo.AppendNew();
        DownTaskInfo& t = task();
        t.LocalFile = dir().File("show.rm");
        t.Size = 1000;
        // This value ends up as the duration in the PROP chunk, which the tests expect to be 1500.
        t.RecvDuration = 1500;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.ZibDownRanges.resize(1);
        t.ProtocolType = URL_PROTO_RTSP;
        t.ZibDownRanges[0].State = RANGE_STATE_FINISHED;
        t.ZibDownRanges[0].Start = 1000; // emptied: Start = End + 1
        t.ZibDownRanges[0].End = 999;
        t.RangeCount = 1;
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        t.EditStream().FirstStreamKeyFrames = 1;
        // The list and its counter are kept in step, as the closing has to take the task out of
        // both.
        g_RunningTasks.Add(taskNo);
        g_RunningTaskQuan = 1;
    }
    void TearDown() override { g_DownTaskInfo.Clear(); }

    DownTaskInfo& task() { return g_DownTaskInfo.At(taskNo); }

    // Head segment with `streams` streams and ten packets of 100 ms steps,
    // packet i on stream i % streams; its header still has the recorder's
    // stale counts.
    test::RmHeadSegment WriteHeadSegment(int streams, int32_t fileId = 1) {
        test::RmHeadSegmentSpec spec;
        spec.Title = "Show";
        for (int s = 0; s < streams; ++s) {
            test::RmFixtureStream stream;
            stream.Name = "Audio" + std::to_string(s);
            spec.Streams.push_back(stream);
        }
        for (int i = 0; i < 10; ++i)
            spec.Packets.push_back({static_cast<uint16_t>(i % streams), 100u * i, Payload(i), 2});
        // One entry per stream with time, offset and packet number: packet 1 at 0 ms and packet 2
        // at 100 ms. A merge must carry these over ahead of its own entries.
        spec.Index = {{{0, 0, 1}}, {{100, 0, 2}}};
        spec.Duration = 0;
        test::RmHeadSegment head = test::BuildRmHeadSegment(spec);
        dir().Write("show.rm.@@@" + std::to_string(fileId), head.Bytes);
        // Holds the packet lengths of the head segment. The merge cannot run without this file, as
        // a later test shows by deleting it.
        dir().Write("show.rm.ffi", test::BuildPacketLengthFile(head.PacketLengths));

        DownTaskInfo& t = task();
        t.EditStream().RmTitle = spec.Title;
        t.EditStream().StreamCount = static_cast<uint8_t>(streams);
        t.EditStream().RtspStreams.resize(static_cast<size_t>(streams));
        for (int s = 0; s < streams; ++s) {
            RtspStreamInfo& stream = t.EditStream().RtspStreams[static_cast<size_t>(s)];
            // The record has to repeat the name written into the stream's header chunk, because
            // the walk through the header depends on it; a differing name ends the merge in error.
            stream.StreamName = spec.Streams[static_cast<size_t>(s)].Name;
            stream.MimeType = spec.Streams[static_cast<size_t>(s)].Mime;
            stream.TypeSpecificData = test::RealAudio144TypeSpecific();
            stream.Preroll = 300;
            // Different for each stream, 880, 890 and 900, so a duration written to the wrong
            // chunk shows up.
            stream.Duration = 880 + 10 * s;
            stream.ReceivePacketCount = 10 / streams;
        }
        // The fields are the abandoned flag, the number in the file name, the start and end time,
        // and the packet count. Tests with more segments append entries of the same form.
        t.EditStream().RtspLocalFiles.push_back({0, fileId, 0, 999, 10});
        // The two counters are stored apart from the list, so tests that change the list have to
        // set LocalFilesCount again.
        t.EditStream().LocalFilesCount = static_cast<int32_t>(t.Stream().RtspLocalFiles.size());
        t.EditStream().ActiveLocalFilesCount = t.Stream().LocalFilesCount;
        t.EditStream().HeadSegmentNo = fileId;
        return head;
    }

    void Close(bool dataStage = true, int32_t kind = 0) {
        // Closes on behalf of connection 1. The defaults describe a connection that reached its
        // data stage in an ordinary recording.
        CloseRealRecording({taskNo, 1, true, dataStage, kind, "rtsp://h/show.rm", ""});
    }

    std::unique_ptr<test::TempDir> dirHolder;
    test::TempDir& dir() { return *dirHolder; }
    test::RecordingWindowServices windows;
    int32_t taskNo = 0;
};

TEST_F(RealClosing, SingleSegmentGetsItsHeaderCorrectedAndItsFinalName) {
    for (int streams : {1, 2, 3}) {
        SCOPED_TRACE(streams);
        // gtest has already called SetUp once; calling it again gives this round its own task and
        // folder.
        SetUp();
        const test::RmHeadSegment head = WriteHeadSegment(streams);
        Close();
        EXPECT_EQ(task().TaskStatus, TASK_STATUS_FINISHED);
        EXPECT_EQ(task().FinishRate, 100);
        EXPECT_FALSE(plat::FileExists(dir().File("show.rm.@@@1")));
        // No merge is to come: the packet lengths go with the segment name.
        EXPECT_FALSE(plat::FileExists(dir().File("show.rm.ffi")));
        const std::string bytes = test::ReadFileText(dir().File("show.rm"));
        // The header is corrected in place, so the length of the file must not change.
        ASSERT_EQ(bytes.size(), head.Bytes.size());
        const int64_t prop = 18 + 22; // after .RMF and CONT ("Show")
        // Offsets inside the 50 byte PROP chunk: packet count at 26, duration at 30, preroll at
        // 34, index offset at 38. The fixture wrote stale values, so these numbers must come from
        // the task and the packets.
        EXPECT_EQ(Be32At(bytes, prop + 26), 10u);
        EXPECT_EQ(Be32At(bytes, prop + 30), 1500u);
        EXPECT_EQ(Be32At(bytes, prop + 34), 300u);
        EXPECT_EQ(Be32At(bytes, prop + 38), static_cast<uint32_t>(head.IndexOffset));
        int64_t mdpr = prop + 50;
        for (int s = 0; s < streams; ++s) {
            // Only the first two streams get their duration written; the chunk of a third one
            // keeps its 0.
            EXPECT_EQ(Be32At(bytes, mdpr + 36), s < 2 ? 880u + 10 * s : 0u) << "stream " << s;
            // The size stored at offset 4 of a chunk leads to the next one. After the last stream
            // this must land exactly on DATA, which the assertion below confirms.
            mdpr += Be32At(bytes, mdpr + 4);
        }
        ASSERT_EQ(mdpr, head.DataOffset);
        // DATA: everything to the end of the file, index chunks included.
        EXPECT_EQ(Be32At(bytes, mdpr + 4), bytes.size() - mdpr);
        EXPECT_EQ(Be32At(bytes, mdpr + 10), 10u);
        // The DATA chunk header is 18 bytes long; from there on nothing may have been touched.
        EXPECT_EQ(bytes.substr(mdpr + 18), head.Bytes.substr(mdpr + 18)); // packets and index kept
        EXPECT_EQ(LogLineAt(taskNo, 1, 1).substr(0, 1), "3");
        EXPECT_NE(LogLineAt(taskNo, 1, 1).find("The download task is ok"), std::string::npos);
        ASSERT_EQ(g_NotifyInfo.size(), 1u);
        EXPECT_EQ(g_NotifyInfo[0].Message, "complete download");
        // The finished task must be gone from both the running list and its counter.
        EXPECT_EQ(g_RunningTasks.Count(), 0);
        EXPECT_EQ(g_RunningTaskQuan, 0);
        TearDown();
    }
}

TEST_F(RealClosing, TakenFinalNameGivesTheNextFreeOne) {
    WriteHeadSegment(1);
    // A file already has the wanted name. It must survive unchanged; the recording gets a number
    // in front of its extension, and the task's LocalFile is updated to match.
    dir().Write("show.rm", "older recording");
    Close();
    EXPECT_EQ(task().TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(task().LocalFile, dir().File("show[1].rm"));
    EXPECT_EQ(test::ReadFileText(dir().File("show.rm")), "older recording");
    EXPECT_EQ(test::ReadFileText(dir().File("show[1].rm")).substr(0, 4), ".RMF");
}

TEST_F(RealClosing, EndStatusByRecordingState) {
    struct Case {
        const char* name;
        void (*prepare)(DownTaskInfo&);
        bool dataStage;
        int32_t kind;
        int32_t status;
        bool finishRate100;
    };
    // The first four rows tell a stop from a finish: blocks still pending, a missing data stage or
    // a SMIL presentation stop the task, and a live stream counts as finished once packets were
    // received. The last two leave no usable segment, either because its entry is marked deleted
    // or because the list is empty, and end in error.
    const Case cases[] = {
        {"SMIL presentation", [](DownTaskInfo&) {}, true, REAL_FILE_KIND_SMIL, TASK_STATUS_STOPPED,
         false},
        {"blocks left",
         [](DownTaskInfo& t) {
             t.ZibDownRanges[0].State = RANGE_STATE_PENDING;
             t.ZibDownRanges[0].Start = 100;
             t.ZibDownRanges[0].End = 900;
         },
         true, 0, TASK_STATUS_STOPPED, false},
        {"no data stage", [](DownTaskInfo& t) { t.ZibDownLogs[0].RangeIndex = 1; }, false, 0,
         TASK_STATUS_STOPPED, false},
        {"live with packets",
         [](DownTaskInfo& t) {
             t.LiveStream = 1;
             t.RecvPackets = 5;
         },
         true, 0, TASK_STATUS_FINISHED, true},
        {"live without packets", [](DownTaskInfo& t) { t.LiveStream = 1; }, true, 0,
         TASK_STATUS_STOPPED, false},
        {"every segment abandoned",
         [](DownTaskInfo& t) { t.EditStream().RtspLocalFiles[0].Deleted = 1; }, true, 0,
         TASK_STATUS_ERROR, false},
        {"no segment at all",
         [](DownTaskInfo& t) {
             t.EditStream().RtspLocalFiles.clear();
             t.EditStream().LocalFilesCount = 0;
         },
         true, 0, TASK_STATUS_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const test::RmHeadSegment head = WriteHeadSegment(2);
        c.prepare(task());
        // The error counter is global and not reset by SetUp, so the change is compared, not the
        // value.
        const int32_t errorsBefore = g_ErrorTaskQuan;
        Close(c.dataStage, c.kind);
        EXPECT_EQ(task().TaskStatus, c.status);
        EXPECT_EQ(g_ErrorTaskQuan - errorsBefore, c.status == TASK_STATUS_ERROR ? 1 : 0);
        EXPECT_EQ(task().FinishRate == 100, c.finishRate100);
        // Holds for the finished live stream too: it gets its status, rate and notification, but
        // the segment keeps its name and its bytes.
        EXPECT_EQ(test::ReadFileText(dir().File("show.rm.@@@1")), head.Bytes); // untouched
        EXPECT_FALSE(plat::FileExists(dir().File("show.rm")));
        EXPECT_EQ(g_NotifyInfo.size(), c.finishRate100 ? 1u : 0u);
        TearDown();
    }
}

// A finished block holds its share when its packets or the server's end
// marker finished it, or when its time reached its end (the stream's last
// block: StreamMediaFinishRate of it).  One that passed as finished short of
// that (a stalled connection seconds before its end) leaves the recording
// stopped, its segment kept for a resume.
TEST_F(RealClosing, FinishedBlocksCountByTheTimeTheyReached) {
    struct Case {
        const char* name;
        uint32_t start, end;
        int32_t done;
        bool endReceived;
        bool finished;
    };
    // With a duration of 2000 ms the share is reached at 1900.
    StreamMediaFinishRate = 95;
    // A block ending at 1999 is the last one of a 2000 ms stream: 1900 is enough, 1899 is not. A
    // block that begins at 1900 has reached the share by its start alone. A block ending at 999 is
    // not the last and has to come to 999 itself, so 998 fails. The end marker makes 1700
    // sufficient.
    const Case cases[] = {
        {"end received short of the end", 0, 1999, 1700, true, true},
        {"last block within the share", 0, 1999, 1900, false, true},
        {"last block short of the share", 0, 1999, 1899, false, false},
        {"last block stalled at half", 0, 1999, 978, false, false},
        {"last block begun past the share", 1900, 1999, 0, false, true},
        {"earlier block short of its end", 0, 999, 998, false, false},
        {"earlier block at its end", 0, 999, 999, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteHeadSegment(1);
        // Taken inside the loop, since SetUp clears the table and appends a new task for each
        // case. The block still has the finished state from SetUp, so the state cannot explain the
        // different results.
        DownTaskInfo& t = task();
        t.Duration = 2000;
        ZibDownRange& block = t.ZibDownRanges[0];
        block.Start = c.start;
        block.End = c.end;
        block.DoneAmount = c.done;
        block.EndReceived = c.endReceived;
        Close();
        EXPECT_EQ(t.TaskStatus, c.finished ? TASK_STATUS_FINISHED : TASK_STATUS_STOPPED);
        EXPECT_EQ(t.FinishRate == 100, c.finished);
        EXPECT_EQ(plat::FileExists(dir().File("show.rm")), c.finished);
        EXPECT_EQ(plat::FileExists(dir().File("show.rm.@@@1")), !c.finished);
        TearDown();
    }
    // Puts the finish share changed above back for the tests that follow.
    ResetSettings();
}

// The last connection to end may be one that another connection stopped by
// taking its block over, before it reached its data stage: the blocks decide.
TEST_F(RealClosing, ConnectionWithoutABlockOfItsOwnClosesACompleteRecording) {
    // A rangeIndex of 2 names the block appended below, counted from 1, and 0 means the connection
    // holds none.
    struct Case {
        const char* name;
        int32_t rangeIndex;
        int32_t ownState;
        int32_t status;
    };
    const Case cases[] = {
        {"block taken whole", 2, RANGE_STATE_FETCHING, TASK_STATUS_FINISHED},
        {"block handed to another connection", 0, RANGE_STATE_FETCHING, TASK_STATUS_FINISHED},
        {"own block not received", 2, RANGE_STATE_PENDING, TASK_STATUS_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteHeadSegment(2);
        DownTaskInfo& t = task();
        ZibDownRange own;
        own.Start = 5000;
        // An end of 4999 with a start of 5000 is an empty block, so nothing is outstanding
        // although its state still says fetching. With 9999 there is data left and the recording
        // must stop.
        own.End = c.status == TASK_STATUS_FINISHED ? 4999 : 9999;
        own.State = c.ownState;
        t.ZibDownRanges.push_back(own);
        t.RangeCount = 2;
        t.ZibDownLogs[0].RangeIndex = c.rangeIndex;
        // The connection never reached its data stage, which alone must not prevent the recording
        // from being finished.
        Close(false);
        EXPECT_EQ(task().TaskStatus, c.status);
        EXPECT_EQ(plat::FileExists(dir().File("show.rm")), c.status == TASK_STATUS_FINISHED);
        TearDown();
    }
}

TEST_F(RealClosing, HeadSegmentWithoutPropEndsInError) {
    const test::RmHeadSegment head = WriteHeadSegment(1);
    std::string damaged = head.Bytes;
    // 18 bytes of .RMF and 22 of CONT lie before the PROP chunk. The replacement has the same
    // length, so just the identifier is wrong and the rest of the file stays in place.
    damaged.replace(18 + 22, 4, "PRXP");
    dir().Write("show.rm.@@@1", damaged);
    Close();
    EXPECT_EQ(task().TaskStatus, TASK_STATUS_ERROR);
    EXPECT_LT(task().FinishRate, 100);
    EXPECT_EQ(test::ReadFileText(dir().File("show.rm.@@@1")), damaged);
    // Even after an error the queue is told to start further tasks, otherwise the waiting ones
    // would get no turn.
    EXPECT_EQ(windows.PostedCount(WM_START_QUEUED_TASKS), 1);
}

// A further segment of interleaved frames: frames i = 6..9 repeat the head
// segment's last stretch, i = 10..15 are new; frame 13 comes behind a short
// RDT packet, and one frame of an unknown stream is in between.
std::string FurtherSegmentFrames(int32_t& frames) {
    std::string bytes;
    // Counts the frames written, including the one of the unknown stream: ten regular ones plus
    // one make 11.
    frames = 0;
    auto add = [&](const std::string& frame) {
        bytes += frame;
        ++frames;
    };
    for (int i = 6; i <= 15; ++i) {
        // The first byte selects the stream: 0x40 carries the even frames for stream 0, 0x42 the
        // odd ones for stream 1. The byte 0x41 used further down belongs to neither, and its
        // payload letter 'u' would show up if the frame were copied.
        const uint8_t streamByte = i % 2 == 0 ? 0x40 : 0x42;
        const uint8_t flags = i == 10 ? 1 : 0;       // stream 0: key frame
        const char second = i == 12 ? '\x01' : '\0'; // stream 0: index entry
        add(test::BuildInterleavedFrame(streamByte, 100u * i, flags,
                                        i < 10 ? Payload(i) : Payload(i, second), i == 13));
        if (i == 11)
            add(test::BuildInterleavedFrame(0x41, 1150, 0, Payload(20)));
    }
    return bytes;
}

TEST_F(RealClosing, OverlappingSegmentsMergeWithoutDuplicatesAndWithANewIndex) {
    const test::RmHeadSegment head = WriteHeadSegment(2);
    int32_t frames = 0;
    dir().Write("show.rm.@@@2", FurtherSegmentFrames(frames));
    DownTaskInfo& t = task();
    // Starts at 600 ms while the head segment runs to 999, so the frames at 600 to 900 are already
    // there and must not be written twice.
    t.EditStream().RtspLocalFiles.push_back({0, 2, 600, 1500, frames});
    t.EditStream().LocalFilesCount = 2;
    // Of the new frames 11, 13 and 15 on this stream the second one, 13, is expected in the index.
    t.EditStream().RtspStreams[1].IndexInterval = 2; // stream 1 is indexed by packet count
    Close();

    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.MergeRate, 100);
    // Counts the segments added to the head, not the head itself.
    EXPECT_EQ(t.Stream().MergedSegmentCount, 1);
    for (const char* gone : {"show.rm.@@@1", "show.rm.@@@2", "show.rm.ffi"})
        EXPECT_FALSE(plat::FileExists(dir().File(gone))) << gone;
    const std::string bytes = test::ReadFileText(dir().File("show.rm"));
    EXPECT_EQ(t.Size, bytes.size());

    // Packets: the head's ten, then frames 10..15 in arrival order.
    int64_t at = head.DataOffset + 18;
    std::vector<uint32_t> times;
    std::vector<uint16_t> streams;
    std::vector<uint8_t> flags;
    for (int n = 0; n < 16; ++n) {
        const uint16_t length = Be16At(bytes, at + 2);
        // Asserted because the step to the next packet uses this length; a wrong one would make
        // the remaining checks meaningless. Frame 13 comes out with the same 52 bytes despite its
        // short RDT packet.
        ASSERT_EQ(length, 52);
        streams.push_back(Be16At(bytes, at + 4));
        times.push_back(Be32At(bytes, at + 6));
        flags.push_back(static_cast<uint8_t>(bytes[at + 11]));
        // The letters must run from 'a' to 'p' without a gap or a repeat, which rules out both
        // duplicates and the frame of the unknown stream.
        EXPECT_EQ(bytes.substr(at + 12, 1), Payload(n).substr(0, 1)) << n;
        at += length;
    }
    const int64_t indexAt = at; // the new packets covered the old index
    for (int n = 10; n < 16; ++n) {
        EXPECT_EQ(times[n], 100u * n);
        EXPECT_EQ(streams[n], n % 2);
        // Two ways lead to the key flag: frame 10 had it on arrival, and frame 13 gets it because
        // stream 1 is indexed by packet count. Frame 12 gets an index entry but no flag.
        EXPECT_EQ(flags[n], (n == 10 || n == 13) ? 2 : 0) << n;
    }

    const int64_t prop = 18 + 22;
    EXPECT_EQ(Be32At(bytes, prop + 26), 16u);
    EXPECT_EQ(Be32At(bytes, prop + 30), 1500u);
    EXPECT_EQ(Be32At(bytes, prop + 38), static_cast<uint32_t>(indexAt));
    const int64_t mdpr0 = prop + 50;
    const int64_t mdpr1 = mdpr0 + Be32At(bytes, mdpr0 + 4);
    // The durations follow the last packet of each stream, frame 14 at 1400 ms and frame 15 at
    // 1500 ms, and replace the 880 and 890 of the fixture.
    EXPECT_EQ(Be32At(bytes, mdpr0 + 36), 1400u);
    EXPECT_EQ(Be32At(bytes, mdpr1 + 36), 1500u);
    // After a merge the DATA size ends where the index begins, while a single segment counts its
    // index chunks in.
    EXPECT_EQ(Be32At(bytes, head.DataOffset + 4), indexAt - head.DataOffset);
    EXPECT_EQ(Be32At(bytes, head.DataOffset + 10), 16u);

    // Index chunks: the head's entries, then those of the merge.
    struct Entry {
        uint32_t time, offset, number;
    };
    // Checks one index chunk and returns the offset of the next. The chunk header has 20 bytes
    // with the entry count at 10, the stream at 14 and the next offset at 16; records of 14 bytes
    // follow. The size field is expected to be 20 however many records there are.
    auto readChunk = [&](int64_t chunk, uint16_t stream, std::vector<Entry> expected) {
        EXPECT_EQ(bytes.substr(chunk, 4), "INDX");
        EXPECT_EQ(Be32At(bytes, chunk + 4), 20u);
        EXPECT_EQ(Be16At(bytes, chunk + 14), stream);
        EXPECT_EQ(Be32At(bytes, chunk + 10), expected.size());
        for (size_t e = 0; e < expected.size(); ++e) {
            const int64_t record = chunk + 20 + 14 * static_cast<int64_t>(e);
            EXPECT_EQ(Be32At(bytes, record + 2), expected[e].time);
            EXPECT_EQ(Be32At(bytes, record + 6), expected[e].offset);
            EXPECT_EQ(Be32At(bytes, record + 10), expected[e].number);
        }
        return Be32At(bytes, chunk + 16);
    };
    // Works because all packets have 52 bytes: packet 12 lies 624 bytes behind the first.
    auto packetAt = [&](int n) { return static_cast<uint32_t>(head.DataOffset + 18 + 52 * n); };
    // Offsets count packets from 0 but the numbers in the index count from 1, so the packet at
    // position 12 has number 13.
    const uint32_t second = readChunk(indexAt, 0, {{0, 0, 1}, {1200, packetAt(12), 13}});
    EXPECT_EQ(second, indexAt + 20 + 28);
    EXPECT_EQ(readChunk(second, 1, {{100, 0, 2}, {1300, packetAt(13), 14}}), 0u);
    // The second chunk also has two records, 28 bytes, and ends the file: nothing of the old index
    // may be left behind it.
    EXPECT_EQ(second + 20 + 28, bytes.size());

    // Comes last so that the byte checks above have run even where the tools are missing.
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    const test::ProbedMedia media = test::ProbeMedia(dir().File("show.rm"));
    ASSERT_TRUE(media.Ok) << media.Errors;
    EXPECT_EQ(media.Errors, "");
    ASSERT_EQ(media.StreamCount, 2);
    EXPECT_DOUBLE_EQ(media.Streams[0].Duration, 1.4);
    EXPECT_DOUBLE_EQ(media.Streams[1].Duration, 1.5);
    // Sixteen packets shared evenly by two streams.
    EXPECT_EQ(media.Streams[0].Packets, 8);
    EXPECT_EQ(media.Streams[1].Packets, 8);
    const test::DecodeResult decoded = test::DecodeMedia(dir().File("show.rm"));
    EXPECT_EQ(decoded.ExitCode, 0);
    EXPECT_EQ(decoded.Errors, "");
}

TEST_F(RealClosing, MissingOrEmptyFurtherSegmentsAreStillTakenUp) {
    WriteHeadSegment(1);
    // Frames 7 to 9 are already in the head segment, so this file has nothing to add.
    std::string repeats;
    for (int i = 7; i <= 9; ++i)
        repeats += test::BuildInterleavedFrame(0x40, 100u * i, 0, Payload(i));
    dir().Write("show.rm.@@@3", repeats);
    DownTaskInfo& t = task();
    t.EditStream().RtspLocalFiles.push_back({0, 2, 300, 900, 4}); // file missing
    t.EditStream().RtspLocalFiles.push_back({0, 3, 700, 900, 3}); // nothing new
    t.EditStream().LocalFilesCount = 3;
    Close();
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    // Both segments count as merged, the missing one and the one with nothing new; otherwise the
    // closing would wait for them or end in error.
    EXPECT_EQ(t.Stream().MergedSegmentCount, 2);
    EXPECT_FALSE(plat::FileExists(dir().File("show.rm.@@@3")));
    const std::string bytes = test::ReadFileText(dir().File("show.rm"));
    EXPECT_EQ(Be32At(bytes, 18 + 22 + 26), 10u);
    // One stream: a single index chunk whose next offset is 0.
    const int64_t indexAt = Be32At(bytes, 18 + 22 + 38);
    EXPECT_EQ(bytes.substr(indexAt, 4), "INDX");
    EXPECT_EQ(Be32At(bytes, indexAt + 16), 0u);
    // The index has one chunk with one entry, 20 plus 14 bytes, and ends the file.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), indexAt + 20 + 14);
}

// The merge on request, from the lines of the ".lfi" file: the same file as
// the completion's merge of the same segments, the segments left in place.
TEST_F(RealClosing, MergeOfListedSegmentsMatchesTheCompletionsAndKeepsTheFiles) {
    WriteHeadSegment(2);
    int32_t frames = 0;
    const std::string second = FurtherSegmentFrames(frames);
    std::string third;
    for (int i = 16; i <= 19; ++i)
        third += test::BuildInterleavedFrame(i % 2 == 0 ? 0x40 : 0x42, 100u * i, 0, Payload(i));
    dir().Write("show.rm.@@@2", second);
    dir().Write("show.rm.@@@3", third);
    DownTaskInfo& t = task();
    t.EditStream().RtspLocalFiles.push_back({0, 2, 600, 1500, frames});
    t.EditStream().RtspLocalFiles.push_back({0, 3, 1600, 1999, 4});
    t.EditStream().LocalFilesCount = 3;
    t.EditStream().RtspStreams[1].IndexInterval = 2;
    t.TaskStatus = TASK_STATUS_STOPPED;
    t.Duration = t.RecvDuration; // as the closing leaves it
    // A full copy of the task, since the merge changes counters and stream records. It is put back
    // before the second run so both start from the same state.
    const DownTaskInfo before = t;
    // The merge writes into the head segment itself, so its content, like the packet lengths, has
    // to be saved for the second run.
    const std::string head = test::ReadFileText(dir().File("show.rm.@@@1"));
    const std::string lengths = test::ReadFileText(dir().File("show.rm.ffi"));

    // A line holds the position in the segment table, counted from 0, then start and end time.
    // Position 1 is therefore the file ending in .@@@2.
    MergeRealSegments(taskNo, {"0|0|999", "1|600|1500", "2|1600|1999"});
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    for (const char* kept : {"show.rm.@@@2", "show.rm.@@@3", "show.rm.ffi"})
        EXPECT_TRUE(plat::FileExists(dir().File(kept))) << kept;
    // A merge on request does not complete the recording: the result stays in the head segment,
    // and neither the final name nor the status changes.
    EXPECT_FALSE(plat::FileExists(dir().File("show.rm")));
    const std::string onRequest = test::ReadFileText(dir().File("show.rm.@@@1"));

    t = before;
    dir().Write("show.rm.@@@1", head);
    dir().Write("show.rm.ffi", lengths);
    Close();
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    // Both ways have to give identical bytes, so a change to one merge path that is not made in
    // the other fails here.
    EXPECT_EQ(test::ReadFileText(dir().File("show.rm")), onRequest);
    // PROP and DATA count the same packets.
    EXPECT_EQ(Be32At(onRequest, 18 + 22 + 26), 20u);
    const int64_t data = onRequest.find("DATA");
    EXPECT_EQ(Be32At(onRequest, data + 10), 20u);
}

TEST_F(RealClosing, MergeOfListedSegmentsOnItsOwnAndOnFailure) {
    // One line: only the header and the index are written anew.
    const test::RmHeadSegment head = WriteHeadSegment(1);
    // With no further segment the ten packets of 52 bytes stay as they are, and the status is left
    // alone.
    MergeRealSegments(taskNo, {"0|0|999"});
    const std::string bytes = test::ReadFileText(dir().File("show.rm.@@@1"));
    EXPECT_EQ(bytes.substr(head.DataOffset + 18, 10 * 52),
              head.Bytes.substr(head.DataOffset + 18, 10 * 52));
    EXPECT_EQ(Be32At(bytes, 18 + 22 + 26), 10u);
    EXPECT_EQ(task().TaskStatus, TASK_STATUS_DOWNLOADING);

    // Five lines give the progress 25, 50, 75, 100; missing files are logged.
    std::vector<std::string> lines = {"0|0|999"};
    for (int32_t id = 2; id <= 5; ++id) {
        task().EditStream().RtspLocalFiles.push_back({0, id, 1000 * id, 1000 * id + 999, 1});
        // The text after the bar is no number here, so a line is usable with just its table
        // position.
        lines.push_back(std::to_string(id - 1) + "|x");
    }
    // The lambda given to the log tap has no captures and can reach these only because they are
    // static. They outlive the test, hence the clearing before use.
    static std::vector<int32_t> rates;
    static int32_t tapped = 0;
    rates.clear();
    tapped = taskNo;
    SetConnectionLogTap([](int32_t, int32_t, const std::string&) {
        rates.push_back(g_DownTaskInfo.At(tapped).MergeRate);
    });
    MergeRealSegments(taskNo, lines);
    // Removed at once, so that later log lines are not recorded as progress.
    SetConnectionLogTap(nullptr);
    // Each missing file is logged before the rate moves on: four segments give steps of 25, seen
    // as 0, 25, 50 and 75, and the final 100 is set after the last line.
    EXPECT_EQ(rates, (std::vector<int32_t>{0, 25, 50, 75}));
    EXPECT_EQ(task().MergeRate, 100);
    EXPECT_EQ(task().Stream().MergedSegmentCount, 4);

    // No order leaves the task as it is.
    MergeRealSegments(taskNo, std::vector<std::string>{});
    EXPECT_EQ(task().TaskStatus, TASK_STATUS_DOWNLOADING);

    // A head segment that is gone ends in error with the reason logged, and
    // the error is counted once, however often the merge fails.
    plat::DeleteFile(dir().File("show.rm.@@@1"));
    // Set to zero after the earlier steps, so that the counter shows only the failures that
    // follow.
    g_ErrorTaskQuan = 0;
    MergeRealSegments(taskNo, {"0|0|999"});
    EXPECT_EQ(task().TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    MergeRealSegments(taskNo, {"0|0|999"});
    // The task is already in error when the merge fails again, so the counter must not rise a
    // second time.
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    const auto log = CurrentLogLines(taskNo, 1);
    // Asserted, because back() on an empty list is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("the head segment is missing"), std::string::npos);
}

TEST_F(RealClosing, ThirdStreamFramesNeedAThirdStreamRecord) {
    for (int streams : {2, 3}) {
        SCOPED_TRACE(streams);
        SetUp();
        const test::RmHeadSegment head = WriteHeadSegment(streams);
        // The byte 0x45 marks a frame of the third stream. Its 1000 ms lie behind the head
        // segment's last packet at 900, so it is new, and only the number of stream records
        // decides whether it is written.
        dir().Write("show.rm.@@@2", test::BuildInterleavedFrame(0x45, 1000, 0, Payload(10)));
        task().EditStream().RtspLocalFiles.push_back({0, 2, 900, 1500, 1});
        task().EditStream().LocalFilesCount = 2;
        Close();
        EXPECT_EQ(task().TaskStatus, TASK_STATUS_FINISHED);
        const std::string bytes = test::ReadFileText(dir().File("show.rm"));
        EXPECT_EQ(Be32At(bytes, 18 + 22 + 26), streams == 3 ? 11u : 10u);
        if (streams == 3) {
            // Written over the old index, whose rest stays before the new one.
            EXPECT_EQ(Be16At(bytes, head.IndexOffset + 4), 2);
            EXPECT_EQ(Be32At(bytes, head.IndexOffset + 6), 1000u);
            // The fixture gives each of three streams 10 / 3 = 3 received packets, and the merged
            // frame adds one.
            EXPECT_EQ(task().Stream().RtspStreams[2].ReceivePacketCount, 3 + 1);
        } else {
            EXPECT_EQ(bytes.substr(head.IndexOffset, 4), "INDX"); // nothing written
        }
        const int64_t indexAt = Be32At(bytes, 18 + 22 + 38);
        // Either way the new index starts at the old end of the file: one packet of 52 bytes is
        // shorter than the old index it overwrites, and the file is not cut back.
        EXPECT_EQ(indexAt, static_cast<int64_t>(head.Bytes.size()));
        // One index chunk per stream.
        int64_t chunk = indexAt;
        for (int s = 0; s < streams; ++s) {
            ASSERT_EQ(bytes.substr(chunk, 4), "INDX");
            EXPECT_EQ(Be16At(bytes, chunk + 14), s);
            // Follows the stored next offset; after the last stream the position stays, so that
            // its next offset can be checked to be 0.
            chunk = s + 1 < streams ? Be32At(bytes, chunk + 16) : chunk;
        }
        EXPECT_EQ(Be32At(bytes, chunk + 16), 0u);
        TearDown();
    }
}

TEST_F(RealClosing, MergeThatCannotRunEndsInErrorAndKeepsTheSegments) {
    struct Case {
        const char* name;
        void (*damage)(const std::string& folder, DownTaskInfo& task);
    };
    // Each case takes away one thing the merge relies on: the file it writes to, the lengths of
    // the packets in it, or a stream record that agrees with the header.
    const Case cases[] = {
        {"head segment missing", [](const std::string& folder,
                                    DownTaskInfo&) { plat::DeleteFile(folder + "/show.rm.@@@1"); }},
        {"packet lengths missing",
         [](const std::string& folder, DownTaskInfo&) {
             plat::DeleteFile(folder + "/show.rm.ffi");
         }},
        // The stream name of the record is shorter than the one in the MDPR
        // chunk, so the header walk cannot step to DATA.
        {"stream record disagrees with the header",
         [](const std::string&, DownTaskInfo& task) {
             task.EditStream().RtspStreams[0].StreamName = "A";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteHeadSegment(1);
        const std::string frames = test::BuildInterleavedFrame(0x40, 1000, 0, Payload(10));
        dir().Write("show.rm.@@@2", frames);
        task().EditStream().RtspLocalFiles.push_back({0, 2, 900, 1500, 1});
        task().EditStream().LocalFilesCount = 2;
        c.damage(dir().path(), task());
        Close();
        EXPECT_EQ(task().TaskStatus, TASK_STATUS_ERROR);
        EXPECT_LT(task().FinishRate, 100);
        // The further segment must survive a failed merge byte for byte, since its packets have
        // not been taken over anywhere else.
        EXPECT_EQ(test::ReadFileText(dir().File("show.rm.@@@2")), frames);
        EXPECT_FALSE(plat::FileExists(dir().File("show.rm")));
        TearDown();
    }
}

TEST_F(RealClosing, StoppedRecordingLeavesTheRecordingListForAResume) {
    g_LiveBroadcastInfo.Clear();
    TLiveBroadcaseInfo broadcast;
    broadcast.ID = 3;
    broadcast.State = LB_STATE_RECORDING;
    const int32_t entry = g_LiveBroadcastInfo.Append(broadcast);
    const test::RmHeadSegment head = WriteHeadSegment(1);
    DownTaskInfo& t = task();
    // The "!" followed by the ID of the broadcast entry links the task to it, so the closing can
    // set that entry back to idle.
    t.Category = "!3";
    t.ScheduleEntryNo = 2;
    // Two blocks: the first finished, the second stopped half-way.
    t.ZibDownRanges.resize(2);
    t.ZibDownRanges[1].Start = 1000;
    t.ZibDownRanges[1].End = 1999;
    t.ZibDownRanges[1].State = RANGE_STATE_FETCHING;
    t.RangeCount = 2;
    {
        // Moves the task from the list of ordinary downloads to that of the recordings. Lists and
        // counters change under the task lock, so that no other thread sees them disagree.
        CoreLockGuard lock(g_TaskLock);
        g_RunningTasks.Clear();
        g_RunningTaskQuan = 0;
        g_LBRunningTasks.Add(taskNo);
        g_LBRunningQuan = 1;
    }
    // With the window showing, a notification would add a row, so the absence of one below means
    // that none was raised.
    windows.SetNotifyWindowShowing(true);
    Close();

    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_LBRunningTasks.Count(), 0);
    EXPECT_EQ(g_LBRunningQuan, 0);
    EXPECT_EQ(g_LiveBroadcastInfo.At(entry).State, LB_STATE_IDLE);
    EXPECT_EQ(t.ScheduleEntryNo, 0);
    ASSERT_EQ(t.RangeCount, 1); // only the unfinished block is kept
    // The unfinished block has moved to the front of the table with its limits kept, and a resume
    // can go on from there.
    EXPECT_EQ(t.ZibDownRanges[0].Start, 1000u);
    EXPECT_TRUE(g_NotifyInfo.empty());
    EXPECT_TRUE(windows.CallsStartingWith("AddNotifyRow").empty());
    EXPECT_EQ(test::ReadFileText(dir().File("show.rm.@@@1")), head.Bytes);
    EXPECT_EQ(windows.PostedCount(WM_START_QUEUED_TASKS), 1);
    // The fixture's TearDown clears only the task table, so the broadcast entry has to be removed
    // here.
    g_LiveBroadcastInfo.Clear();
}

TEST(SegmentOrderList, AscendingByStartEqualStartsInTableOrderAbandonedLeftOut) {
    DownTaskInfo task;
    task.EditStream().RtspLocalFiles = {{0, 1, 500, 0, 0},
                                        {0, 2, 0, 0, 0},
                                        {1, 3, 100, 0, 0},
                                        {0, 4, 500, 0, 0},
                                        {0, 5, -20, 0, 0}};
    std::vector<int32_t> indices;
    for (const SegmentOrderLine& line : BuildSegmentOrderList(task))
        indices.push_back(line.Index);
    // The starts in order are -20, 0, 500 and 500, at positions 4, 1, 0 and 3. The two equal ones
    // keep their table order, and position 2 is missing because its first field marks it as
    // abandoned.
    EXPECT_EQ(indices, (std::vector<int32_t>{4, 1, 0, 3}));
}

} // namespace
} // namespace kv
