// The MMS recording stages fed read by read: the ASF header collected from
// its packets after the read-block report, and the data pass that writes
// the packets at their places, ends blocks and decides at the end of the
// stream.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/tests/engine_test_env.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "streaming/wm/mms_recording.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The 56-byte read-block report with its result.
std::string ReadBlockReport(uint32_t result = 0) {
    std::string fields(16, '\0');
    // `result` goes into the first four bytes, lowest byte first: 0x80070005 is sent as 05 00 07
    // 80.
    for (int i = 0; i < 4; ++i)
        fields[static_cast<size_t>(i)] = static_cast<char>(result >> (8 * i));
    return test::MmsServerMessage(MMS_REPORT_READ_BLOCK, fields);
}

std::string EndOfStreamReport() {
    return test::MmsServerMessage(MMS_REPORT_END_OF_STREAM, std::string(8, '\0'));
}

// The header sent in `parts` header packets.
std::string HeaderPackets(const std::string& header, size_t parts) {
    std::string out;
    // Rounds up so that no more than `parts` packets come out: 301 bytes in 2 parts give 151 and
    // 150. `parts` must not be zero; an empty header gives no packet at all.
    const size_t per = (header.size() + parts - 1) / parts;
    for (size_t at = 0; at < header.size(); at += per)
        out += test::MmsMediaPacket(0, 0, at == 0 ? 0x0C : 0x04, header.substr(at, per));
    return out;
}

// A byte-built header announcing `packets` packets.
std::string HeaderOf(uint64_t packets) {
    test::AsfFixtureSpec spec;
    spec.Live = false;
    return test::BuildAsfHeaderAnnouncing(spec, packets);
}

class MmsStagesTest : public test::DetachedSessionTest<MmsRecordingStages> {
protected:
    std::string CollectedHeader() {
        return std::string(reinterpret_cast<const char*>(session_->CarryStorage.data()) +
                               kMmsCarrySize,
                           session_->HeaderLength);
    }

    // A data phase of one connection on a block of `packets` packets of
    // `packetSize` bytes, the file at its full size.
    void StartData(int32_t packets, int32_t packetSize, uint32_t start = 0) {
        DownTaskInfo& t = Task();
        t.EditStream().MmsHeaderLength = 100;
        t.EditStream().MmsPacketSize = packetSize;
        // The total also counts the packets in front of the block: 300 packets from start 5 make
        // 305, and at 120 bytes each the file is 100 + 305 * 120 = 36700 bytes.
        t.EditStream().MmsPacketCount = static_cast<int32_t>(start) + packets;
        t.CreatedFileSize = static_cast<uint32_t>(100 + t.Stream().MmsPacketCount * packetSize);
        t.RunningZibs = 1;
        ZibDownRange r;
        r.Start = start;
        r.End = start + static_cast<uint32_t>(packets) - 1;
        r.Length = packets;
        r.ZibNo = 1;
        t.ZibDownRanges = {r};
        t.RangeCount = 1;
        Conn().RangeIndex = 1;
        // The session holds its own bounds beside those of the range, so a test that shortens the
        // block has to change both.
        session_->StartPosition = r.Start;
        session_->EndPosition = r.End;
        const std::string partial = t.LocalFile + ".@@@";
        // The unnamed stream is gone at the end of this statement, so the file already has its
        // full size when it is opened again for reading and writing.
        plat::TFileStream(partial, plat::FileMode::Create).SetSize(t.CreatedFileSize);
        t.FileStream = plat::TFileStream::TryOpen(partial, plat::FileMode::OpenReadWrite);
        thread_.SetStage(STAGE_DATA);
    }
    std::string Written() {
        Task().FileStream.reset();
        return test::ReadFileText(Task().LocalFile + ".@@@");
    }
};

// The same header is fed with the cuts in different places, which must not change the result. With
// the report alone the step stays open and the connection keeps running: missing packets mean
// waiting, not failure.
TEST_F(MmsStagesTest, TheHeaderIsAssembledFromItsPacketsWithoutTheirFrames) {
    test::AsfFixtureSpec spec;
    spec.Live = false;
    const std::string header = test::BuildAsfRecordingHeader(spec).Header;
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool complete;
    };
    const std::string one = HeaderPackets(header, 1);
    const std::string two = HeaderPackets(header, 2);
    // Eight bytes of framing and half the header, rounded up as HeaderPackets does it, so the cut
    // falls exactly between the two packets.
    const size_t firstOfTwo = 8 + (header.size() + 1) / 2;
    const Case cases[] = {
        {"report and the whole header", {ReadBlockReport() + one}, true},
        {"a report cut in two",
         {ReadBlockReport().substr(0, 30), ReadBlockReport().substr(30) + one},
         true},
        {"report and part of the header",
         {ReadBlockReport() + one.substr(0, 40), one.substr(40)},
         true},
        {"two packets in two reads",
         {ReadBlockReport(), two.substr(0, firstOfTwo), two.substr(firstOfTwo)},
         true},
        {"two packets in the report's read", {ReadBlockReport() + two}, true},
        {"report only", {ReadBlockReport()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes on top of the framework's own call and gives each case a fresh task and session.
        // thread_ itself is not rebuilt, so the start mode and the stage are set again below.
        SetUp();
        thread_.StartMode = START_MODE_BLOCK;
        Task().EditStream().MmsPacketCount = 10;
        Task().EditStream().MmsPacketSize = 1000;
        // The header length the other connections' data passes read.
        Task().EditStream().MmsHeaderLength = 777;
        thread_.SetStage(STAGE_MMS_READ_BLOCK);
        for (const std::string& read : c.reads) {
            Feed(read);
            EXPECT_EQ(Task().Stream().MmsHeaderLength, 777);
        }
        EXPECT_EQ(session_->Step().StepSucceeded, c.complete ? 1 : 0) << Log();
        EXPECT_EQ(GetConnState(Conn()), CONN_STATE_RUNNING);
        if (c.complete) {
            EXPECT_EQ(CollectedHeader(), header);
            EXPECT_GT(thread_.AsfPositions.AsfFilePropertiesPos, 0);
        }
        EXPECT_NE(Log().find("15 command success"), std::string::npos);
        TearDown();
    }
}

TEST_F(MmsStagesTest, BadHeadersFailTheStepWithNothingWritten) {
    test::AsfFixtureSpec spec;
    spec.Live = false;
    const std::string header = test::BuildAsfRecordingHeader(spec).Header;
    std::string tooShort = header;
    // An ASF object starts with a 16-byte GUID and then its size, lowest byte first, so this is
    // the low byte of the size. The 50 bytes that open the Data Object come on top: 20 + 50 = 70,
    // under the limit of 80.
    tooShort[16] = 20; // Header Object size 20: a header of 70 bytes
    tooShort[17] = tooShort[18] = tooShort[19] = 0;
    std::string many;
    // With the packet put in front below, this makes 22 packets but only 30 + 21 = 51 bytes, so
    // the count passes 20 before a header could be whole.
    for (int i = 0; i < 21; ++i)
        many += test::MmsMediaPacket(0, 0, 0x04, header.substr(static_cast<size_t>(i), 1));
    many = test::MmsMediaPacket(0, 0, 0x0C, header.substr(0, 30)) + many;
    const struct {
        const char* name;
        std::string read;
    } cases[] = {
        {"a refused read", ReadBlockReport(0x80070005)},
        {"more than 20 packets", ReadBlockReport() + many},
        {"a header below 80 bytes", ReadBlockReport() + HeaderPackets(tooShort, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A fresh start is the mode in which a good header creates the partial file, so its
        // absence below shows that the step failed before making one.
        thread_.StartMode = START_MODE_FRESH;
        thread_.SetStage(STAGE_MMS_READ_BLOCK);
        Feed(c.read);
        EXPECT_EQ(GetConnState(Conn()), CONN_STATE_NET_ERROR);
        EXPECT_FALSE(plat::FileExists(Task().LocalFile + ".@@@"));
        TearDown();
    }
}

// Three runs: a recording over the size limit is shared out as part tasks, a small one creates the
// partial file, and a resumed one whose partial file is gone fails.
TEST_F(MmsStagesTest, AFreshHeaderCreatesThePartialFileOrTheParts) {
    const std::string header = HeaderOf(10);
    // 300 MB of 1000-byte packets.
    const uint64_t packets = 300ull * 1048576 / 1000;
    const std::string big = HeaderOf(packets);
    thread_.StartMode = START_MODE_FRESH;
    Task().SaveDataToMultiFiles = 1;
    Task().EveryFileSize = 100;
    thread_.SetStage(STAGE_MMS_READ_BLOCK);
    Feed(ReadBlockReport() + HeaderPackets(big, 1));
    EXPECT_EQ(GetConnState(Conn()), CONN_STATE_STOPPED);
    EXPECT_EQ(Task().SubTaskType, SUBTASK_PARTS);
    std::vector<std::pair<int64_t, int64_t>> parts;
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
        if (g_DownTaskInfo.At(n).DownloadPart == 1)
            parts.emplace_back(g_DownTaskInfo.At(n).DownloadFrom, g_DownTaskInfo.At(n).DownloadTo);
    // 314572 packets / 3 is 104857, so the parts are 1 to 104857, 104858 to 209714 and 209715 to
    // 314572. Both ends count, and the last part takes the packet left over.
    const int64_t per = static_cast<int64_t>(packets) / 3;
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {1, per}, {per + 1, 2 * per}, {2 * per + 1, static_cast<int64_t>(packets)}};
    EXPECT_EQ(parts, expected);
    EXPECT_FALSE(plat::FileExists(Task().LocalFile + ".@@@"));

    TearDown();
    SetUp();
    thread_.StartMode = START_MODE_FRESH;
    thread_.SetStage(STAGE_MMS_READ_BLOCK);
    Feed(ReadBlockReport() + HeaderPackets(header, 1));
    EXPECT_EQ(session_->Step().StepSucceeded, 1) << Log();
    const std::string file = Written();
    EXPECT_EQ(Task().LiveStream, 0);
    // No data packet has been fed yet, so the ten places of 1000 bytes after the header come from
    // sizing the file in advance.
    EXPECT_EQ(file.size(), header.size() + 10 * 1000u);
    EXPECT_EQ(file.substr(0, header.size()), header);

    TearDown();
    SetUp();
    // The folder lasts for the whole test, so the file of the run before is still there and has to
    // go for the resume to find none.
    std::remove((Task().LocalFile + ".@@@").c_str());
    thread_.StartMode = START_MODE_RESUME;
    thread_.SetStage(STAGE_MMS_READ_BLOCK);
    Feed(ReadBlockReport() + HeaderPackets(header, 1));
    EXPECT_EQ(GetConnState(Conn()), CONN_STATE_NET_ERROR);
    EXPECT_NE(Log().find("local file is lost, please restart download"), std::string::npos);
}

// The block starts at packet 5, so packet i of the read belongs at 100 + (5 + i) * 120: the first
// at byte 700, the last, i = 250, at 30700. Its place follows from its order, not from the lengths
// of the packets before it.
TEST_F(MmsStagesTest, PacketsGoToTheirPlacesPaddedOrCut) {
    StartData(300, 120, 5);
    std::string read;
    for (int i = 0; i < 250; ++i)
        read += test::MmsMediaPacket(0, 0, 0, std::string(20, static_cast<char>('a' + i % 26)));
    read += test::MmsMediaPacket(0, 0, 0, std::string(130, 'Z')); // longer than the packet size
    Feed(read);
    EXPECT_EQ(GetConnState(Conn()), CONN_STATE_RUNNING) << Log();
    EXPECT_EQ(Task().ZibDownRanges[0].SessionPackets, 251);
    const std::string file = Written();
    for (int i = 0; i < 250; ++i) {
        const std::string slot = file.substr(100 + (5 + static_cast<size_t>(i)) * 120, 120);
        EXPECT_EQ(slot, std::string(20, static_cast<char>('a' + i % 26)) + std::string(100, '\0'))
            << i;
    }
    // Takes one byte beyond the place: the zero there shows that the ten extra bytes of the 130
    // were cut and did not run into packet 256.
    EXPECT_EQ(file.substr(100 + 255 * 120, 121), std::string(120, 'Z') + '\0');
}

TEST_F(MmsStagesTest, TheEndOfTheStreamCompletesANearlyWholeBlock) {
    for (const int received : {90, 80}) {
        SCOPED_TRACE(received);
        SetUp();
        StartData(100, 50);
        std::string read;
        for (int i = 0; i < received; ++i)
            read += test::MmsMediaPacket(0, 0, 0, std::string(50, 'p'));
        Feed(read);
        // With 100 packets in the block, the number received is also the percentage. It is set
        // before the end report because the outcome is decided there: 90 completes the block, 80
        // does not.
        Task().FinishRate = received;
        Feed(EndOfStreamReport());
        if (received == 90) {
            EXPECT_EQ(GetConnState(Conn()), CONN_STATE_DONE) << Log();
            EXPECT_EQ(Task().RecvPackets, 100);
            EXPECT_NE(Log().find("10 packets never came"), std::string::npos);
        } else {
            EXPECT_EQ(GetConnState(Conn()), CONN_STATE_NET_ERROR);
        }
        TearDown();
    }
}

TEST_F(MmsStagesTest, AFileAllocatedInStepsGrowsWithoutAReconnect) {
    StartData(100, 50);
    g_AllocateInSteps = 1;
    DownTaskInfo& t = Task();
    t.ProtocolType = URL_PROTO_MMST;
    // Undoes the full size set by StartData: room for 40 packets, 2100 bytes, while MmsPacketCount
    // still says 100. The single read below then crosses the allocated end halfway, and the block
    // must grow without losing a packet.
    t.CreatedFileSize = 100 + 40 * 50;
    t.FileStream->SetSize(t.CreatedFileSize);
    t.ZibDownRanges[0].End = 39;
    session_->EndPosition = 39;
    std::string read;
    for (int i = 0; i < 100; ++i)
        read += test::MmsMediaPacket(0, 0, 0, std::string(50, static_cast<char>(i)));
    Feed(read);
    EXPECT_EQ(GetConnState(Conn()), CONN_STATE_DONE) << Log();
    EXPECT_EQ(session_->RestartSession, 0);
    EXPECT_EQ(t.ZibDownRanges[0].End, 99u);
    EXPECT_EQ(t.ZibDownRanges[0].SessionPackets, 100);
    EXPECT_EQ(t.CreatedFileSize, 100u + 100 * 50);
    const std::string file = Written();
    ASSERT_EQ(file.size(), 100u + 100 * 50);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(file.substr(100 + static_cast<size_t>(i) * 50, 50),
                  std::string(50, static_cast<char>(i)));
}

} // namespace
} // namespace kv
