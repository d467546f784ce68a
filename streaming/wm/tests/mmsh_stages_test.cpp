// The MMS-over-HTTP data handler fed read by read: the response header,
// the describe answer's body, the play answer's header chunk and the data
// chunks written into the partial file, with the reads cut anywhere.
#include <gtest/gtest.h>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/tests/engine_test_env.h"
#include "platform/files.h"
#include "streaming/wm/mmsh_session.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Drives one MmshSession without a socket: each Feed is one network read, and the tests look at
// the connection state, the task and the partial file afterwards. SetUp builds a task with one
// connection and a session that already counts the describe answer as fetched, so the bytes fed
// are taken as a play answer. A normal run feeds the response header with its header chunk, then
// data chunks, then an end chunk. Session, thread and task belong together, so loops over several
// cases set up all of them anew for each case.
constexpr uint32_t kPacketSize = 1000;

// A byte-built header of one audio and one video stream announcing
// `packets` packets (all ones: a live header).
std::string HeaderOf(uint64_t packets, uint32_t packetSize = kPacketSize) {
    test::AsfFixtureSpec spec;
    spec.PacketSize = packetSize;
    spec.VideoStreams = 1;
    spec.Live = packets == UINT64_MAX;
    return test::BuildAsfHeaderAnnouncing(spec, packets);
}

// The features line is what makes the answer a broadcast; the ASF header inside the chunk can be
// the same for both kinds. The header chunk follows the empty line at once, so cuts can fall on
// either side of that border.
std::string PlayAnswer(const std::string& header, bool broadcast) {
    return std::string("HTTP/1.0 200 OK\r\nServer: Cougar/9.01.01.3814\r\n") +
           (broadcast ? "Pragma: no-cache, features=\"broadcast\"\r\n" : "") +
           "Content-Type: application/x-mms-framed\r\n\r\n" + test::MmshChunk('H', header);
}

std::string Data(const std::string& packet) {
    return test::MmshChunk('D', packet);
}

std::string EndChunk() {
    return test::MmshChunk('E', std::string(4, '\0'));
}

// Packets with byte 3 outside the re-timed layouts: written as sent.
std::string Plain(size_t length, char fill) {
    return std::string(length, fill);
}

class MmshStagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        Canceldiskspacemonitor = 1;
        DownTaskInfo t;
        // Connections are numbered from 1 and their logs from 0, so the single entry belongs to
        // ConnIndex 1.
        t.ZibDownLogs.resize(1);
        // A file of its own for every case.
        t.LocalFile = dir_.File("rec" + std::to_string(++files_) + ".asf");
        t.DownToPath = dir_.path() + "/";
        t.ZibsQuan = 1;
        t.MmsHttpStream = 1;
        // Without this mark the session would take the first answer for the describe answer and
        // end the attempt after it. The describe test sets it back to 0.
        t.EditStream().MmshHeaderFetched = 1;
        // The task has to be in the table before the thread gets its index, because Task() and
        // Conn() look it up there on each call.
        task_ = g_DownTaskInfo.Append(std::move(t));
        thread_.TaskIndex = task_;
        thread_.ConnIndex = 1;
        thread_.TaskLock = std::make_shared<CoreCriticalSection>();
        thread_.SetStage(STAGE_MMSH_REQUEST);
        SetConnState(Conn(), CONN_STATE_RUNNING);
        // The session works on thread_, which is declared before session_ and therefore outlives
        // it when the fixture is destroyed.
        session_ = std::make_unique<MmshSession>(thread_);
    }
    void TearDown() override {
        // The file is closed while the task still exists and before the temporary directory is
        // removed.
        Task().FileStream.reset();
        ResetTaskTable();
        ResetSettings();
    }

    DownTaskInfo& Task() { return g_DownTaskInfo.At(task_); }
    SaveZibDownLog& Conn() { return Task().ZibDownLogs[0]; }
    int32_t State() { return GetConnState(Conn()); }
    std::string Log() { return test::JoinedLog(CurrentLogLines(task_, 1)); }
    void Feed(const std::string& bytes) {
        session_->HandleRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // The bytes fed in reads cut at the given positions.
    void FeedCut(const std::string& bytes, std::vector<size_t> cuts) {
        // The cuts must rise and stay within the bytes, since cut - at is unsigned. Ten bytes with
        // cuts 3 and 7 are fed as 0 to 2, 3 to 6 and 7 to 9; no cuts give one read. The end is
        // added as the last cut, which is why the list is taken by value.
        size_t at = 0;
        cuts.push_back(bytes.size());
        for (const size_t cut : cuts) {
            Feed(bytes.substr(at, cut - at));
            at = cut;
        }
    }
    std::string Partial() { return Task().LocalFile + ".@@@"; }
    // Closing the stream first brings buffered bytes into the file. It also takes the file away
    // from the session, so this is called only after the last Feed.
    std::string Written() {
        Task().FileStream.reset();
        return test::ReadFileText(Partial());
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    test::TempDir dir_{"kvmmshstage"};
    int files_ = 0;
    int32_t task_ = 0;
    TVuskThread thread_;
    std::unique_ptr<MmshSession> session_;
};

// A resumed recording plays the stream from its start again: what it
// writes replaces the partial file, whose older packets do not stay behind
// the new ones.
TEST_F(MmshStagesTest, AResumedRecordingReplacesThePartialFile) {
    const std::string header = HeaderOf(0);
    // The old file holds ten packets and the new recording brings three. If the file were only
    // overwritten from its start, seven packets of 'O' would remain at its end.
    ASSERT_TRUE(plat::WriteFileBytes(Partial(), header + std::string(10 * kPacketSize, 'O')));
    thread_.StartMode = START_MODE_RESUME;
    Feed(PlayAnswer(header, true));
    ASSERT_EQ(thread_.Stage(), STAGE_DATA) << Log();
    // The packets are filled with another letter than the old ones, so the comparison below also
    // shows that none was kept or appended to.
    Feed(Data(Plain(kPacketSize, 'N')) + Data(Plain(kPacketSize, 'N')) +
         Data(Plain(kPacketSize, 'N')) + EndChunk());
    EXPECT_EQ(State(), CONN_STATE_DONE) << Log();
    EXPECT_EQ(Task().RecvPackets, 3);
    const std::string written = Written();
    EXPECT_EQ(written.size(), header.size() + 3 * kPacketSize);
    EXPECT_TRUE(written == header + std::string(3 * kPacketSize, 'N'));
}

// A broadcast's play answer cut anywhere, then more than 30 data chunks
// and the end of the stream in one read.
TEST_F(MmshStagesTest, ABroadcastCutAnywhereIsRecordedOnceToItsEnd) {
    const std::string header = HeaderOf(0);
    const std::string answer = PlayAnswer(header, true);
    // The position of the first body byte, behind the four bytes of the empty line. The cuts are
    // counted from it.
    const size_t body = answer.find("\r\n\r\n") + 4;
    const size_t broadcastLine = answer.find("features=");
    struct Case {
        const char* name;
        std::vector<size_t> cuts;
    };
    // The positions are those where a parser must keep an unfinished piece: body - 3 falls behind
    // the first carriage return of the closing four bytes, body + 1 between '$' and 'H', and body
    // + 3 between the two bytes of the chunk's length.
    const Case cases[] = {
        {"one read", {}},
        {"a line cut in two", {broadcastLine}},
        {"the empty line cut", {body - 3}},
        {"the header chunk's type cut", {body + 1}},
        {"the header chunk cut in its header", {body + (answer.size() - body) / 2}},
        {"cut everywhere", {broadcastLine, body - 1, body + 3, answer.size() - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh task, session and file, because a session keeps what it has read
        // and the earlier case has already ended its connection.
        SetUp();
        FeedCut(answer, c.cuts);
        const DownTaskInfo& t = Task();
        ASSERT_EQ(State(), CONN_STATE_RUNNING) << Log();
        ASSERT_EQ(thread_.Stage(), STAGE_DATA);
        EXPECT_EQ(t.LiveStream, 1);
        EXPECT_EQ(session_->Broadcast, 1);
        EXPECT_EQ(t.Stream().MmsHeaderLength, static_cast<int32_t>(header.size()));
        EXPECT_EQ(t.Size, header.size());
        EXPECT_EQ(t.Stream().MmsPacketCount, 0);
        EXPECT_EQ(t.RecvTotalBytes, header.size());
        // A header chunk that arrives in pieces must be handled once, when it is complete, and not
        // again for each read.
        EXPECT_EQ(Count(Log(), "Get Media Header Data..."), 1u);
        EXPECT_NE(Log().find("Pragma: no-cache, features=\"broadcast\"\n"), std::string::npos);

        // 40 chunks in one read; one 100 bytes short after a full one.
        std::string read;
        // 38 chunks of 980 bytes, 20 short of the packet size, filled with letters from 'a' to 't'
        // in turn. With the full and the shorter one behind them they make 40.
        for (int i = 0; i < 38; ++i)
            read += Data(Plain(kPacketSize - 20, static_cast<char>('a' + i % 20)));
        read += Data(Plain(kPacketSize, 'F'));
        read += Data(Plain(kPacketSize - 100, 'S'));
        read += EndChunk();
        // The session is given at most kMmshReadSize bytes at a time, so a larger string would
        // test a read that cannot happen.
        ASSERT_LE(read.size(), kMmshReadSize);
        Feed(read);
        EXPECT_EQ(State(), CONN_STATE_DONE) << Log();
        EXPECT_EQ(t.RecvPackets, 40);
        EXPECT_EQ(t.Stream().MmsPacketCount, 40);
        // Each packet takes 1000 bytes in the file, however short its chunk was: 40,000 bytes
        // behind the header, although the chunks carried only 39,140.
        EXPECT_EQ(t.Size, header.size() + 40 * kPacketSize);
        EXPECT_EQ(t.CreatedFileSize, t.Size);
        EXPECT_EQ(t.RecvTotalBytes, t.Size);
        // Packets are counted from 0 in the range, so 40 packets end at 39.
        EXPECT_EQ(t.ZibDownRanges[0].End, 39u);
        EXPECT_EQ(t.ZibDownRanges[0].Length, 40);
        const std::string written = Written();
        ASSERT_EQ(written.size(), header.size() + 40 * kPacketSize);
        EXPECT_EQ(written.substr(0, header.size()), header);
        const size_t first = header.size();
        EXPECT_EQ(written.substr(first, kPacketSize),
                  Plain(kPacketSize - 20, 'a') + std::string(20, '\0'));
        // The full packet is number 38 counted from 0 and starts 38,000 bytes behind the header.
        const size_t full = header.size() + 38 * kPacketSize;
        EXPECT_EQ(written.substr(full, kPacketSize), Plain(kPacketSize, 'F'));
        // The last 100 bytes must be zero. Bytes of 'F' there would mean that the padding shows
        // what the packet before had left in a buffer.
        EXPECT_EQ(written.substr(full + kPacketSize),
                  Plain(kPacketSize - 100, 'S') + std::string(100, '\0'));
        TearDown();
    }
}

TEST_F(MmshStagesTest, AStreamsOwnHeaderRepeatedAmongItsPacketsIsPassedOver) {
    const std::string header = HeaderOf(3);
    Feed(PlayAnswer(header, false) + Data(Plain(kPacketSize, '1')) + test::MmshChunk('H', header) +
         Data(Plain(kPacketSize, '2')));
    // A chunk split over reads is written once, complete.
    const std::string third = Data(Plain(kPacketSize, '3'));
    // The chunk is cut after ten bytes, behind its type and length, so the session knows how much
    // is to come and must keep the piece until the next read.
    Feed(test::MmshChunk('H', header) + third.substr(0, 10));
    Feed(third.substr(10) + EndChunk());
    EXPECT_EQ(State(), CONN_STATE_DONE) << Log();
    EXPECT_EQ(Task().LiveStream, 0);
    EXPECT_EQ(Task().RecvPackets, 3);
    EXPECT_EQ(Written(),
              header + Plain(kPacketSize, '1') + Plain(kPacketSize, '2') + Plain(kPacketSize, '3'));
}

TEST_F(MmshStagesTest, AnotherStreamsHeaderAmongThePacketsEndsTheRecordingAsAStreamChange) {
    const std::string header = HeaderOf(3);
    // The second header differs in its packet size, 2000 instead of 1000, so packets after it
    // would no longer fit the file begun with the first.
    Feed(PlayAnswer(header, false) + Data(Plain(kPacketSize, '1')) +
         test::MmshChunk('H', HeaderOf(3, 2000)) + Data(Plain(kPacketSize, '2')));
    EXPECT_EQ(State(), CONN_STATE_STOPPED);
    EXPECT_EQ(Task().Stream().StreamChangeCount, 1);
    // The packet behind the foreign header came in the same read, yet it must be neither counted
    // nor written.
    EXPECT_EQ(Task().RecvPackets, 1);
    EXPECT_EQ(Written(), header + Plain(kPacketSize, '1'));
}

TEST_F(MmshStagesTest, BadAnswersFailTheAttemptWithNothingWritten) {
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    std::string noHeaderObject = HeaderOf(3);
    // The damaged first byte belongs to the GUID by which the header object is recognised, so the
    // chunk is well formed but holds no header.
    noHeaderObject[0] = 'X';
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool giveUp;
        const char* logged;
    };
    // giveUp separates answers that a repeated request would not change, such as a 404, from those
    // worth another attempt, such as a 500. Chunks with a zero byte are built with an explicit
    // length of 8, as the string would otherwise end at the zero. Their literals are split because
    // "abcd" would be read as part of the hexadecimal number.
    const Case cases[] = {
        {"a 404 without a body",
         {"HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n"},
         true,
         "Error Occure!"},
        {"neither a body nor a header chunk", {ok + "<html>"}, true, "Error Occure!"},
        {"an error status whose header goes on",
         {"HTTP/1.0 500 Busy\r\nServer: x\r\n"},
         false,
         "HTTP/1.0 500 Busy"},
        {"a header chunk without an ASF header",
         {ok + test::MmshChunk('H', noHeaderObject)},
         false,
         "holds no ASF header"},
        {"a header chunk shorter than its extension",
         {ok + std::string("$H\x04\x00"
                           "abcd",
                           8)},
         false,
         "holds no ASF header"},
        {"a describe body too large for its buffer",
         {"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n$H"},
         false,
         "too long"},
        {"a data chunk shorter than its extension",
         {PlayAnswer(HeaderOf(3), false) + std::string("$D\x04\x00"
                                                       "abcd",
                                                       8)},
         false,
         "shorter than its extension"},
        {"a stream change before the header",
         {ok, test::MmshChunk('C', std::string(4, '\0'))},
         false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const std::string& read : c.reads)
            Feed(read);
        // The cases end in different states, so the check asks only that the attempt no longer
        // runs.
        EXPECT_NE(State(), CONN_STATE_RUNNING);
        EXPECT_EQ(session_->GiveUp, c.giveUp ? 1 : 0);
        if (c.logged != nullptr)
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_EQ(Task().RecvPackets, 0);
        // In that one case a good header came first and has already created the partial file. In
        // the others the failure comes before there is anything to write.
        if (std::string(c.name) != "a data chunk shorter than its extension")
            EXPECT_FALSE(plat::FileExists(Partial()));
        TearDown();
    }
}

// The describe answer's body, in one read or cut, gives the streams for
// the play request and ends the attempt; nothing is written.
TEST_F(MmshStagesTest, TheDescribeAnswerGivesTheStreamsAndEndsTheAttempt) {
    const std::string chunk = test::MmshChunk('H', HeaderOf(3));
    // Content-Length counts the whole chunk with its framing, not just the ASF header inside it.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.ms.wms-hdr.asfv1\r\n"
        "Content-Length: " +
        std::to_string(chunk.size()) + "\r\n\r\n" + chunk;
    // The second round cuts seven bytes into the body and again one byte before its end, so the
    // body is complete only with the third read.
    for (const std::vector<size_t>& cuts :
         {std::vector<size_t>{}, {answer.size() - chunk.size() + 7, answer.size() - 1}}) {
        SetUp();
        Task().EditStream().MmshHeaderFetched = 0;
        FeedCut(answer, cuts);
        // A describe answer that went well also ends as a network error: this sends the connection
        // into the retry wait, after which the play request goes out. GiveUp has to stay 0 for
        // that, and MmshHeaderFetched tells the next attempt that the streams are known.
        EXPECT_EQ(State(), CONN_STATE_NET_ERROR);
        EXPECT_EQ(Task().Stream().MmshHeaderFetched, 1);
        EXPECT_EQ(session_->GiveUp, 0);
        EXPECT_EQ(Task().Stream().AsfAudioStreamCount, 1);
        EXPECT_EQ(Task().Stream().AsfVideoStreamCount, 1);
        EXPECT_EQ(Task().Stream().MmsPacketSize, static_cast<int32_t>(kPacketSize));
        EXPECT_FALSE(plat::FileExists(Partial()));
        TearDown();
    }
}

} // namespace
} // namespace kv
