// The data stage on frames built by hand: sequence and loss, packet times,
// key frames and index entries, frames split over reads, the server's text
// in the stream, the end marker and the take-over of the next block.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "engine/vusk_thread.h"
#include "media/rm_format.h"
#include "platform/file_stream.h"
#include "streaming/rm/real_data.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class RecordingHost : public RealDataHost {
public:
    void Log(int32_t, const std::string& text) override { logs.push_back(text); }
    void AnswerPing(int32_t cseq) override { pings.push_back(cseq); }
    void FixHeader() override { ++fixes; }
    void WakeConnection(int32_t conn) override { woken.push_back(conn); }
    void SmilText(const std::string& text) override { smil = text; }

    std::vector<std::string> logs;
    std::vector<int32_t> pings, woken;
    int fixes = 0;
    std::string smil;
};

// An RDT data frame with a sequence number.
std::string Frame(uint8_t first, uint16_t seq, uint32_t time, uint8_t rule = 0,
                  const std::string& payload = std::string(8, 'p'), bool behindShort = false) {
    std::string rdt;
    if (behindShort)
        rdt += std::string("\x80\xFF\0\0\x09\0\0\0\0", 9);
    rdt.push_back(static_cast<char>(first));
    rdt.push_back(static_cast<char>(seq >> 8));
    rdt.push_back(static_cast<char>(seq));
    rdt.push_back(static_cast<char>(rule));
    for (int s = 24; s >= 0; s -= 8)
        rdt.push_back(static_cast<char>(time >> s));
    rdt += std::string(2, '\0') + payload;
    std::string frame = "$";
    frame.push_back(first == 0x40 || first == 0x41 ? '\0' : '\1');
    frame.push_back(static_cast<char>(rdt.size() >> 8));
    frame.push_back(static_cast<char>(rdt.size()));
    return frame + rdt;
}

const std::string kEndMarker("$\0\0\x05\x82\xFF\0\0\x05", 9);

class RealDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        task = DownTaskInfo();
        task.LocalFile = dir.File("rec.rm");
        task.EditStream().StreamCount = 2;
        task.EditStream().RtspStreams.resize(2);
        task.Duration = 100000;
        task.ZibDownLogs.resize(3);
        conn().RangeIndex = 1;
        SetConnState(conn(), CONN_STATE_RUNNING);
        AddBlock(0, 99999, 1);
        task.EditStream().HeadSegmentNo = 1;
        task.EditStream().RtspLocalFiles.resize(3);
        for (int i = 0; i < 3; ++i)
            task.EditStream().RtspLocalFiles[static_cast<size_t>(i)].FileID = i + 1;
    }

    SaveZibDownLog& conn() { return task.ZibDownLogs[0]; }

    void AddBlock(uint32_t start, uint32_t end, int32_t segment) {
        ZibDownRange r;
        r.Start = start;
        r.End = end;
        r.Length = static_cast<int32_t>(end - start + 1);
        r.SegmentNo = segment;
        r.SegmentStream = std::make_shared<plat::TFileStream>(
            task.LocalFile + ".@@@" + std::to_string(segment), plat::FileMode::Create);
        task.ZibDownRanges.push_back(r);
        task.RangeCount = static_cast<int32_t>(task.ZibDownRanges.size());
    }

    RealDataResult Feed(const std::string& bytes) {
        std::string input = carry + bytes;
        RealDataContext c{task, conn(), lock, host, pass};
        c.ServerVersion = version;
        return HandleRealData(c, input, carry);
    }

    // The RealMedia packets written to the head segment.
    std::vector<std::string> Written() {
        const std::string bytes = test::ReadFileText(task.LocalFile + ".@@@1");
        std::vector<std::string> packets;
        for (size_t at = 0; at + 12 <= bytes.size();) {
            const uint16_t length = test::Be16At(bytes, static_cast<int64_t>(at) + 2);
            if (length < 12)
                break;
            packets.push_back(bytes.substr(at, length));
            at += length;
        }
        return packets;
    }

    test::TempDir dir{"kvrdt"};
    DownTaskInfo task;
    CoreCriticalSection lock;
    RecordingHost host;
    RealDataPass pass;
    std::string carry;
    uint8_t version = 9;
};

TEST_F(RealDataTest, AGapInTheFirstStreamFailsARecordingAndCountsLossInALiveOne) {
    for (const uint8_t live : {0, 1}) {
        SCOPED_TRACE(int(live));
        SetUp();
        task.LiveStream = live;
        pass = RealDataPass();
        const RealDataResult r =
            Feed(Frame(0x40, 7, 10) + Frame(0x40, 8, 20) + Frame(0x40, 10, 30));
        EXPECT_EQ(pass.LostPackets, 1);
        EXPECT_EQ(GetConnState(conn()), live ? CONN_STATE_RUNNING : CONN_STATE_NET_ERROR);
        EXPECT_EQ(r, live ? RealDataResult::KeepWaiting : RealDataResult::EndWait);
        EXPECT_EQ(task.RecvPackets, live ? 3 : 2); // the packet after the gap is not written
    }
    SetUp();
    pass = RealDataPass();
    Feed(Frame(0x40, 65535, 10) + Frame(0x40, 0, 20));
    EXPECT_EQ(GetConnState(conn()), CONN_STATE_RUNNING);
    EXPECT_EQ(pass.LostPackets, 0);
}

TEST_F(RealDataTest, LivePacketTimes) {
    task.LiveStream = 1;
    version = 8;
    task.EditStream().RtspStreams[0].AvgPacketSize = 640;
    task.EditStream().RtspStreams[0].AvgBitRate = 32000;
    // Second-stream packets before the first stream's first one are dropped.
    Feed(Frame(0x42, 0, 5000));
    EXPECT_EQ(task.RecvPackets, 0);
    std::string frames;
    for (uint16_t i = 0; i < 5; ++i)
        frames += Frame(0x40, i, 9000 + i);
    Feed(frames + Frame(0x42, 1, 9300));
    const auto packets = Written();
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(test::Be32At(packets[4], 6), 640u); // Round(4 x 640 x 8 / 32000 x 1000)
    EXPECT_EQ(test::Be32At(packets[5], 6), 300u); // after the first stream's first time
    EXPECT_EQ(test::Be16At(packets[5], 4), 1);
    // Version 9 takes the first stream's time against its first packet.
    SetUp();
    task.LiveStream = 1;
    version = 9;
    pass = RealDataPass();
    Feed(Frame(0x40, 0, 9000) + Frame(0x40, 1, 9400));
    EXPECT_EQ(test::Be32At(Written()[1], 6), 400u);
}

TEST_F(RealDataTest, KeyFramesAndIndexEntriesByIntervalAndByRule) {
    task.EditStream().RtspStreams[0].IndexInterval = 14;
    std::string frames;
    for (uint16_t i = 0; i < 30; ++i)
        frames += Frame(0x40, i, 100 + i);
    Feed(frames);
    const auto packets = Written();
    ASSERT_EQ(packets.size(), 30u);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(static_cast<uint8_t>(packets[i][11]), i % 14 == 0 ? 2 : 0) << i;
    const auto& index = task.Stream().RtspStreams[0].IndexEntries;
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[1].PacketNumber, 15u);
    EXPECT_EQ(index[2].PacketNumber, 29u);
    EXPECT_EQ(index[1].FileOffset, 14 * 20);

    // The second stream of a recording whose first stream is audio follows
    // the rule byte: odd flags, even with an odd second payload byte indexes.
    SetUp();
    pass = RealDataPass();
    Feed(Frame(0x40, 0, 1) + Frame(0x42, 0, 2, 1, "ab") + Frame(0x42, 1, 3, 0, "a\x01") +
         Frame(0x42, 2, 4, 0, "a\x02"));
    const auto rule = Written();
    ASSERT_EQ(rule.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(rule[1][11]), 2);
    EXPECT_EQ(static_cast<uint8_t>(rule[2][11]), 0);
    EXPECT_EQ(static_cast<uint8_t>(rule[3][11]), 0);
    ASSERT_EQ(task.Stream().RtspStreams[1].IndexEntries.size(), 1u);
    EXPECT_EQ(task.Stream().RtspStreams[1].IndexEntries[0].TimeStamp, 3u);
}

TEST_F(RealDataTest, FramesSplitOverReadsAreWrittenOnceAndPingsAnswered) {
    const std::string frames = Frame(0x40, 0, 10) + Frame(0x40, 1, 20, 0, "x", true);
    const std::string ping = "SET_PARAMETER rtsp://h/x.rm RTSP/1.0\r\nCSeq: 417\r\n"
                             "Ping: Pong\r\nSession: 1234567890123456789012345678901\r\n\r\n";
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 9\r\nSession: 12345678901234567890"
                              "12345678901234567890123456789012345678901234567890\r\n\r\n";
    const std::string all = frames + ping + reply + Frame(0x40, 2, 30);
    for (size_t cut = 1; cut < all.size(); cut += 7) {
        SetUp();
        pass = RealDataPass();
        carry.clear();
        host = RecordingHost();
        Feed(all.substr(0, cut));
        Feed(all.substr(cut));
        ASSERT_EQ(Written().size(), 3u) << cut;
        EXPECT_EQ(host.pings, std::vector<int32_t>{417}) << cut;
        EXPECT_EQ(GetConnState(conn()), CONN_STATE_RUNNING);
    }
    Feed("GARBAGE" + std::string(100, ' '));
    EXPECT_EQ(GetConnState(conn()), CONN_STATE_NET_ERROR);
    EXPECT_EQ(host.logs.back(), "Error Occured.");
}

TEST_F(RealDataTest, TheEndMarkerFinishesTheLastBlockByTheFinishRate) {
    StreamMediaFinishRate = 95;
    for (const auto& [reached, state] : std::vector<std::pair<uint32_t, int32_t>>{
             {97000, CONN_STATE_DONE}, {90000, CONN_STATE_NET_ERROR}}) {
        SetUp();
        pass = RealDataPass();
        Feed(Frame(0x40, 0, reached) + kEndMarker);
        EXPECT_EQ(GetConnState(conn()), state) << reached;
        EXPECT_EQ(host.fixes, state == CONN_STATE_DONE ? 1 : 0);
        host = RecordingHost();
    }
    ResetSettings();
}

// The time received and the block's progress follow the packet times as
// they rise; a packet older than the progress (audio interleaved behind the
// video, or audio whose times all stay at 0) moves neither.
TEST_F(RealDataTest, PacketTimesGoingBackAreNotCountedAgain) {
    struct Case {
        const char* name;
        uint32_t blockStart;
        std::vector<std::pair<uint8_t, uint32_t>> packets; // first byte, time
        uint32_t recvDuration;
        uint32_t done;
    };
    const std::vector<Case> cases = {
        {"rising", 0, {{0x40, 0}, {0x42, 40}, {0x40, 100}, {0x42, 140}, {0x40, 200}}, 200, 200},
        {"audio at 0",
         0,
         {{0x40, 0}, {0x42, 0}, {0x40, 100}, {0x42, 0}, {0x40, 200}, {0x42, 0}},
         200,
         200},
        {"audio behind", 0, {{0x40, 100}, {0x42, 50}, {0x40, 200}, {0x42, 150}}, 200, 200},
        {"later block",
         50000,
         {{0x40, 50100}, {0x42, 49950}, {0x42, 50050}, {0x40, 50200}, {0x42, 50150}},
         200,
         50200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pass = RealDataPass();
        task.ZibDownRanges.clear();
        AddBlock(c.blockStart, 99999, 1);
        std::string frames;
        uint16_t seq = 0;
        for (const auto& [first, time] : c.packets)
            frames += Frame(first, first == 0x40 ? seq++ : 0, time);
        Feed(frames);
        EXPECT_EQ(GetConnState(conn()), CONN_STATE_RUNNING);
        EXPECT_EQ(task.RecvDuration, c.recvDuration);
        EXPECT_EQ(task.ZibDownRanges[0].DoneAmount, static_cast<int32_t>(c.done));
        EXPECT_EQ(Written().size(), c.packets.size()); // whatever their times
    }
    // An end marker after audio far behind the video still finds the last
    // block nearly done.
    StreamMediaFinishRate = 95;
    SetUp();
    pass = RealDataPass();
    Feed(Frame(0x40, 0, 97000) + Frame(0x42, 0, 90000) + kEndMarker);
    EXPECT_EQ(GetConnState(conn()), CONN_STATE_DONE);
    EXPECT_EQ(task.FinishRate, 97);
    ResetSettings();
}

TEST_F(RealDataTest, AFinishedBlockTakesOverTheUntouchedBlockAfterIt) {
    task.ZibDownRanges.clear();
    AddBlock(0, 59999, 1);
    AddBlock(60000, 119999, 2);
    Feed(Frame(0x40, 0, 59999));
    EXPECT_EQ(GetConnState(conn()), CONN_STATE_RUNNING);
    EXPECT_EQ(task.ZibDownRanges[0].End, 89999u);
    EXPECT_EQ(task.ZibDownRanges[1].Start, 90000u);
    EXPECT_EQ(task.Stream().RtspLocalFiles[0].End, 89999);

    // A short next block is taken whole; its connection is stopped and woken,
    // whether it receives the block already or has yet to begin it.
    for (const int32_t state : {RANGE_STATE_FETCHING, RANGE_STATE_PENDING}) {
        SCOPED_TRACE(state);
        SetUp();
        host = RecordingHost();
        task.ZibDownRanges.clear();
        AddBlock(0, 59999, 1);
        AddBlock(60000, 79999, 2);
        task.ZibDownRanges[1].ZibNo = 2;
        task.ZibDownRanges[1].State = state;
        task.ZibDownLogs[1].t_RunThrdID = 4;
        SetConnState(task.ZibDownLogs[1], CONN_STATE_STARTING);
        pass = RealDataPass();
        const RealDataResult r = Feed(Frame(0x40, 0, 60000) + Frame(0x40, 1, 60010));
        EXPECT_EQ(r, RealDataResult::KeepWaiting);
        EXPECT_EQ(task.ZibDownRanges[0].End, 79999u);
        EXPECT_GT(task.ZibDownRanges[1].Start, task.ZibDownRanges[1].End);
        EXPECT_EQ(task.Stream().RtspLocalFiles[1].Deleted, 1);
        EXPECT_EQ(GetConnState(task.ZibDownLogs[1]), CONN_STATE_STOPPED);
        EXPECT_EQ(host.woken, std::vector<int32_t>{2});
        EXPECT_EQ(task.ZibDownRanges[1].ZibNo, 0);
        // The frame after the old end is taken into the grown block in the
        // same read: no later read need come to bring it in.
        EXPECT_TRUE(carry.empty());
        EXPECT_EQ(task.ZibDownRanges[0].DoneAmount, 60010);
        // With nothing left to take, the block ends and the head is fixed.
        Feed(Frame(0x40, 2, 79999));
        EXPECT_EQ(GetConnState(conn()), CONN_STATE_DONE);
        EXPECT_EQ(host.fixes, 1);
        EXPECT_EQ(task.ZibDownRanges[0].State, RANGE_STATE_FINISHED);
    }
}

TEST_F(RealDataTest, EveryFrameOfAReadIsHandledAndFramesTooShortAreSkipped) {
    std::string frames;
    for (uint16_t i = 0; i < 250; ++i)
        frames += Frame(0x40, i, i, 0, "");
    // A data packet without its ten header bytes is no packet.
    frames += std::string("$\0\0\x05\x40\0\xFA\0\0", 9);
    Feed(frames);
    EXPECT_EQ(GetConnState(conn()), CONN_STATE_RUNNING);
    EXPECT_EQ(Written().size(), 250u);
    EXPECT_TRUE(carry.empty());
}

TEST_F(RealDataTest, ALaterSegmentGetsTheFramesUnchanged) {
    task.ZibDownRanges.clear();
    AddBlock(50000, 99999, 2);
    const std::string frames = Frame(0x40, 0, 50010) + Frame(0x45, 0, 50020);
    Feed(frames); // stream 0x45 has no record in a task of two streams
    EXPECT_EQ(test::ReadFileText(task.LocalFile + ".@@@2"), Frame(0x40, 0, 50010));
    EXPECT_EQ(task.Stream().RtspLocalFiles[1].PacketCount, 1);
    EXPECT_EQ(task.RecvPackets, 0);
    EXPECT_EQ(task.RecvDuration, 10u);
}

} // namespace
} // namespace kv
