// The Windows-Media RTSP stages of the data handler fed read by read: the
// DESCRIBE reply with its description read both ways, the range, the ASF
// header and the partial file; the SETUP and PLAY replies; and the frames
// of the data phase, their cuts, lengths and ends.
#include <gtest/gtest.h>

#include "core/codecs.h"
#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/tests/engine_test_env.h"
#include "platform/files.h"
#include "streaming/wm/mms_recording.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/stand_in_stages.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

constexpr uint32_t kPacketSize = 1000;

// A byte-built header of 40 packets of 1000 bytes.
std::string Header() {
    // The eight bytes at offset 56 of the ASF file properties object are its little-endian count
    // of data packets. Writing 40 there lets the tests expect a size of 40 * 1000 bytes plus the
    // header.
    test::AsfFixtureSpec spec;
    spec.Live = false;
    spec.PacketSize = kPacketSize;
    const test::AsfFixture fixture = test::BuildAsfRecordingHeader(spec);
    std::string header = fixture.Header;
    for (size_t i = 0; i < 8; ++i)
        header[static_cast<size_t>(fixture.FilePropertiesPos) + 56 + i] =
            static_cast<char>(i == 0 ? 40 : 0);
    return header;
}

std::string HeaderLine(const std::string& base64) {
    return "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64," + base64 + "\r\n";
}

// The order of the lines is what tells the two ways of reading apart. "early" stands before the
// header line and outside any section, so neither way takes it; "rtx" stands in an application
// section, so only a description read alone gives it.
std::string Description(const std::string& headerLine, const std::string& range) {
    return "v=0\r\na=control:early\r\n" + range + headerLine +
           "m=audio 0 RTP/AVP 96\r\na=control:audio\r\n"
           "m=application 0 RTP/AVP 96\r\na=control:rtx\r\n"
           "m=video 0 RTP/AVP 96\r\na=control:video\r\n";
}

// The length is passed in rather than taken from a body, so a test can announce more than it
// sends.
std::string DescribeReplyHeader(size_t bodyLength) {
    return "RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Playlist-Gen-Id: 17\r\nContent-Type: "
           "application/sdp\r\nContent-Length: " +
           std::to_string(bodyLength) + "\r\n\r\n";
}

// An interleaved frame: RTP header with the timestamp, the 4-byte payload
// header, then the packet.
std::string Frame(uint32_t timestampMs, const std::string& packet) {
    // These are the first four bytes of the 12-byte RTP header; the big-endian timestamp and the
    // SSRC follow. With the 4 bytes of interleaving in front and the 4-byte payload header behind,
    // the packet starts at byte 20 of the frame.
    std::string body = {'\x80', '\x60', 0, 1};
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>(timestampMs >> shift));
    body += "\x54\xf3\x38\x38";
    body += std::string{'\x40', 0, 0, 0};
    body += packet;
    // The length counts the body without these four bytes: a packet of 1000 bytes gives 1016, sent
    // as 03 F8, and a frame of 1020 bytes.
    return std::string{'$', 0, static_cast<char>(body.size() >> 8),
                       static_cast<char>(body.size())} +
           body;
}

// A packet starting 82 00 00 whose byte 5 tells it apart.
std::string Packet(size_t length, uint8_t mark) {
    // The filler is not zero, so the padding added to a short packet can be told from its content.
    // The length must be at least 6 for the mark to fit.
    std::string p(length, 'p');
    p[0] = '\x82';
    p[1] = p[2] = 0;
    p[3] = 0x01;
    p[5] = static_cast<char>(mark);
    return p;
}

// Drives the data handler without a running sequence: a test sets the stage, feeds bytes as single
// reads, then looks at the task, the step result and the partial file. Tests with several cases
// call SetUp again for each one, and drop the file stream at the end of a case that opened it.
class WmRtspStagesTest : public test::DetachedSessionTest<test::StandInStages> {
protected:
    void SetUp() override {
        DetachedSessionTest::SetUp();
        // In a folder that does not exist yet.
        Task().LocalFile = dir_.File("sub/rec.asf");
        Task().MmsRTSPStream = 1;
    }

    int32_t State() { return GetConnState(Conn()); }
    std::string Partial() { return Task().LocalFile + ".@@@"; }

    void Stage(const char* stage) { thread_.SetStage(stage); }

    // The stream after a fresh DESCRIBE of Header(), in stage "30".
    void BeginStreaming() {
        // Going through a real DESCRIBE reply gives the handler its packet size and writes the
        // header to the partial file, which the data phase builds on. The description has no
        // range, so tests that need a duration set it afterwards. A failed ASSERT leaves only this
        // helper, not the test that called it.
        Stage(STAGE_WMRTSP_DESCRIBE);
        const std::string sdp = Description(HeaderLine(Base64Encode(Header())), "");
        Feed(DescribeReplyHeader(sdp.size()) + sdp);
        ASSERT_EQ(session_->Step().StepSucceeded, 1) << Log();
        Stage(STAGE_WMRTSP_STREAMING);
    }
};

// The controls depend on how the reads fall: a description arriving in the same read as the reply
// header gives only the audio and video sections, one completed by later reads gives each control
// after the header line. All other results must be the same in the three cases.
TEST_F(WmRtspStagesTest, TheDescriptionReadWithItsReplyOrAloneGivesItsOwnControls) {
    const std::string header = Header();
    const std::string sdp =
        Description(HeaderLine(Base64Encode(header)), "a=range:npt=0.000-3600.000\r\n");
    struct Case {
        const char* Name;
        std::vector<std::string> Reads;
        std::vector<std::string> Controls;
    };
    const std::string reply = DescribeReplyHeader(sdp.size());
    // In the last case the first cut falls after "X-Pl" in the playlist id line and the second
    // after "a=co" in the first control line. Both lines must be joined with the next read before
    // they are looked at.
    const Case cases[] = {
        {"one read", {reply + sdp}, {"audio", "video"}},
        {"alone", {reply, sdp}, {"audio", "rtx", "video"}},
        // Lines cut by the ends of reads are read whole.
        {"cut lines",
         {reply.substr(0, 30), reply.substr(30) + sdp.substr(0, 9), sdp.substr(9)},
         {"audio", "rtx", "video"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Stage(STAGE_WMRTSP_DESCRIBE);
        for (const std::string& read : c.Reads)
            Feed(read);
        EXPECT_EQ(session_->Rtsp.StreamControls, c.Controls);
        // The value 2 says that the reply is dealt with, not that it was good: the 404 test
        // expects it too, with StepSucceeded at 0.
        EXPECT_EQ(session_->Rtsp.HeaderState, 2);
        EXPECT_EQ(session_->Step().StepSucceeded, 1);
        EXPECT_EQ(session_->Rtsp.Requests.PlaylistGenId, "17");
        EXPECT_EQ(Task().Duration, 3600000u);
        EXPECT_EQ(Task().Stream().MmsHeaderLength, static_cast<int32_t>(header.size()));
        EXPECT_EQ(Task().Stream().MmsPacketCount, 40);
        // The size is worked out from the header's packet count, while the received bytes already
        // include the header, as it is the first thing in the file.
        EXPECT_EQ(Task().Size, 40 * kPacketSize + header.size());
        EXPECT_EQ(Task().RecvTotalBytes, header.size());
        EXPECT_EQ(test::ReadFileText(Partial()), header);
        EXPECT_NE(Log().find("the downloaded file size: " + std::to_string(Task().Size)),
                  std::string::npos);
        Task().FileStream.reset();
    }
}

// The end of the range is missing, so the duration set before stays at 7. The size stays 0
// although the header line came first and its header names 40 packets.
TEST_F(WmRtspStagesTest, AnOpenRangeAfterTheHeaderLeavesTheSizeAtZero) {
    Task().Duration = 7;
    const std::string sdp =
        Description(HeaderLine(Base64Encode(Header())), "") + "a=range:npt=0.000-\r\n";
    Stage(STAGE_WMRTSP_DESCRIBE);
    Feed(DescribeReplyHeader(sdp.size()) + sdp);
    EXPECT_EQ(Task().Duration, 7u);
    EXPECT_EQ(Task().Size, 0u);
}

TEST_F(WmRtspStagesTest, AnUnreadableDescriptionFailsWithNothingWritten) {
    struct Case {
        const char* Name;
        std::string Reply;
    };
    // The exclamation marks are not Base64 characters, so the header line is found but does not
    // decode.
    const std::string badHeader = Description(HeaderLine("MCay!!dY5m"), "");
    const std::string noHeader = Description("", "");
    // The second case announces one byte more than kMmsCarrySize; the third has sections and
    // controls but no header line at all.
    const Case cases[] = {
        {"base64", DescribeReplyHeader(badHeader.size()) + badHeader},
        {"too long", DescribeReplyHeader(kMmsCarrySize + 1) + badHeader},
        {"no header", DescribeReplyHeader(noHeader.size()) + noHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Stage(STAGE_WMRTSP_DESCRIBE);
        Feed(c.Reply);
        EXPECT_EQ(State(), CONN_STATE_NET_ERROR);
        EXPECT_FALSE(plat::FileExists(Partial()));
        EXPECT_FALSE(Task().FileStream);
    }
}

// A reply cut inside "Session" must not give an id until its rest arrives. Frames in the same read
// as the PLAY reply must not be lost either, as the server may start sending straight behind it.
TEST_F(WmRtspStagesTest, SetupAndPlayRepliesAreReadWholeAndFramesAfterThePlayReplyWritten) {
    Stage(STAGE_WMRTSP_SETUP);
    Feed("RTSP/1.0 200 OK\r\nSess");
    EXPECT_EQ(session_->Rtsp.Requests.SessionId, "");
    Feed("ion: 81736\r\n\r\n");
    EXPECT_EQ(session_->Rtsp.Requests.SessionId, "81736");
    EXPECT_EQ(session_->Step().StepSucceeded, 1);

    BeginStreaming();
    Stage(STAGE_WMRTSP_PLAY);
    // The DESCRIBE in BeginStreaming left this at 1, so it is cleared to let the PLAY step begin
    // undecided.
    session_->Step().StepSucceeded = 0;
    const std::string frames = Frame(0, Packet(400, 1)) + Frame(100, Packet(kPacketSize, 2));
    Feed("RTSP/1.0 200 OK\r\nSession: 81736\r\n\r\n" + frames);
    // The test set the stage to PLAY, so the handler itself must have moved it on before it read
    // the two frames.
    EXPECT_EQ(thread_.Stage(), STAGE_WMRTSP_STREAMING);
    EXPECT_EQ(Task().RecvPackets, 2);
    EXPECT_EQ(Task().RecvDuration, 100u);
    EXPECT_NE(Log().find("Start recieving data..."), std::string::npos);
}

TEST_F(WmRtspStagesTest, FramesArePaddedCutToThePacketSizeAndWrittenOnceAcrossReads) {
    BeginStreaming();
    const size_t h = Header().size();
    // Each frame becomes exactly one packet of 1000 bytes in the file: 400 bytes get 600 zeros,
    // 1300 bytes lose their last 300, and the third frame is whole only after the second read.
    const std::string short400 = Frame(10, Packet(400, 1));
    const std::string longer = Frame(20, Packet(kPacketSize + 300, 2));
    const std::string split = Frame(30, Packet(kPacketSize, 3));
    Feed(short400 + longer + split.substr(0, 500));
    // The 500 bytes of the third frame are kept for the next read and not counted yet.
    EXPECT_EQ(Task().RecvPackets, 2);
    Feed(split.substr(500));
    EXPECT_EQ(Task().RecvPackets, 3);
    EXPECT_EQ(Task().RecvTotalBytes, h + 3 * kPacketSize);
    EXPECT_EQ(State(), CONN_STATE_RUNNING);
    // The stream is dropped before the file is read back, so that the written packets are compared
    // with the output closed.
    Task().FileStream.reset();
    const std::string written = test::ReadFileText(Partial());
    ASSERT_EQ(written.size(), h + 3 * kPacketSize);
    EXPECT_EQ(written.substr(h, kPacketSize), Packet(400, 1) + std::string(600, '\0'));
    EXPECT_EQ(written.substr(h + kPacketSize, kPacketSize), Packet(kPacketSize, 2));
    EXPECT_EQ(written.substr(h + 2 * kPacketSize, kPacketSize), Packet(kPacketSize, 3));
}

// Two packets of the 40 announced have arrived when each case is judged, far below the share an
// end-of-stream notice needs, so both notices end in an error. Their different letter case shows
// that the text is matched without regard to case.
TEST_F(WmRtspStagesTest, TheStreamEndsAtItsDurationOrByItsEndButNotWithoutDuration) {
    struct Case {
        const char* Name;
        uint32_t Duration;
        std::string After;
        int32_t State;
        uint8_t GiveUp;
    };
    // A plain reply between frames is skipped and the stream goes on. Text that is not RTSP ends
    // the connection and also sets GiveUp, which the short streams leave at 0.
    const Case cases[] = {
        {"duration reached", 200, "", CONN_STATE_DONE, 0},
        {"no duration", 0, "", CONN_STATE_RUNNING, 0},
        {"end request short", 0,
         "SET_PARAMETER rtsp://h/x RTSP/1.0\r\nX-Notice: 2101 \"End-of-Stream Reached\"\r\n\r\n",
         CONN_STATE_NET_ERROR, 0},
        {"end reply short", 0,
         "RTSP/1.0 200 OK\r\nX-Notice: 2101 \"end-of-stream reached\"\r\n\r\n",
         CONN_STATE_NET_ERROR, 0},
        {"keep-alive reply, then frames", 0,
         "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n" + Frame(300, Packet(kPacketSize, 9)),
         CONN_STATE_RUNNING, 0},
        {"unknown text", 0, "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", CONN_STATE_NET_ERROR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        BeginStreaming();
        // This has to follow BeginStreaming, and the last timestamp fed is 200, so only a duration
        // of 200 is reached.
        Task().Duration = c.Duration;
        Feed(Frame(0, Packet(kPacketSize, 1)) + Frame(200, Packet(kPacketSize, 2)) + c.After);
        EXPECT_EQ(State(), c.State) << Log();
        EXPECT_EQ(session_->GiveUp, c.GiveUp);
        Task().FileStream.reset();
    }
}

// Without a body to wait for, the reply is settled by its header alone. The step fails, but the
// connection stays in the running state and no file is made.
TEST_F(WmRtspStagesTest, ANotFoundReplyWithoutDescriptionIsDecidedAtOnce) {
    Stage(STAGE_WMRTSP_DESCRIBE);
    Feed("RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(session_->Rtsp.HeaderState, 2);
    EXPECT_EQ(session_->Step().StepSucceeded, 0);
    EXPECT_EQ(State(), CONN_STATE_RUNNING);
    EXPECT_FALSE(plat::FileExists(Partial()));
}

// A packet of one payload with 8 bytes of replicated data (length-type
// flags 0x01): send time at 5, presentation time at 23.
std::string TimedPacket(uint32_t sendMs, uint32_t presentationMs) {
    std::string p(200, '\0');
    p[0] = '\x82';
    p[3] = 0x01;
    p[4] = 0x5d;
    auto put = [&p](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            p[at + i] = static_cast<char>(v >> (8 * i));
    };
    // Numbers in an ASF packet are little-endian, unlike those of the RTP header in Frame.
    put(5, sendMs);
    p[11] = 0x41;
    p[12] = '\x81';
    // The replicated data begins at 19 with the four bytes of the object size, which puts the
    // presentation time at 23.
    p[18] = 8;
    put(23, presentationMs);
    return p;
}

TEST_F(WmRtspStagesTest, ALiveStreamIsRetimedFromItsFirstSendTimeAndKeepsItsSpan) {
    BeginStreaming();
    Task().LiveStream = 1;
    // Both RTP timestamps are 0, so the times can only come from the packets. The first send time,
    // 5000, is taken off all of them: 5000 and 8000 become 0 and 3000, 5100 becomes 100, and the
    // span is 8100 - 5000 = 3100.
    Feed(Frame(0, TimedPacket(5000, 8000)) + Frame(0, TimedPacket(5100, 8100)));
    EXPECT_EQ(Task().RecvPackets, 2);
    EXPECT_EQ(Task().RecvDuration, 3100u);
    // The closing writes the span of what was recorded.
    EXPECT_EQ(Task().Duration, 3100u);
    // The size follows the two packets recorded, not the 40 the header names.
    EXPECT_EQ(Task().Size, Header().size() + 2 * kPacketSize);
    Task().FileStream.reset();
    const std::string written = test::ReadFileText(Partial());
    const size_t h = Header().size();
    EXPECT_EQ(test::Le32At(written, h + 5), 0u);
    EXPECT_EQ(test::Le32At(written, h + 23), 3000u);
    EXPECT_EQ(test::Le32At(written, h + kPacketSize + 5), 100u);
}

} // namespace
} // namespace kv
