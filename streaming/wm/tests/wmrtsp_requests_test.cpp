// The Windows-Media RTSP requests, line by line, with their logged lines.
#include "streaming/wm/wmrtsp_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// These lines are compared byte for byte with what the builders send, so a change of a header text
// in the builders has to be repeated here.
const std::string kUa = "User-Agent: WMPlayer/9.0.0.2991 guid/3300AD50-2C39-46C0-AE0A-8038C077EF16";
const std::string kCharset = "Accept-Charset: UTF-8, *;q=0.1";
const std::string kAuth = "X-Accept-Authentication: Negotiate, NTLM, Digest, Basic";
const std::string kLanguage = "Accept-Language: en-us, *;q=0.1";
const std::string kUrl = "rtsp://127.0.0.1/x.asf";

// An empty line closes the header, so comparing Bytes with this text fixes the order of the lines
// and shows that no body follows.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + "\r\n";
}

// Slashes and plain letters stay as they are, while the character is converted before it is
// escaped: its three UTF-8 bytes come out as two escapes.
TEST(WmRtspRequestsTest, UrlTakesTheRtspSchemeAndEncodesBlanksAndGb2312Bytes) {
    EXPECT_EQ(WmRtspRequestUrl("mms://host/a b/x.asf"), "rtsp://host/a%20b/x.asf");
    // U+4E2D is D6 D0 in GB2312.
    EXPECT_EQ(WmRtspRequestUrl("mms://host/\xE4\xB8\xAD.asf"), "rtsp://host/%D6%D0.asf");
}

// One state runs through all the builders and each call takes the next number, so the order of the
// calls matters: the six requests carry CSeq 1 to 6. A build added in the middle shifts the
// numbers expected after it.
TEST(WmRtspRequestsTest, SequenceOfAConnectionWithItsLinesAndCSeqAcrossARetry) {
    WmRtspRequestState state;
    const TextRequest describe = BuildWmRtspDescribe(state, kUrl);
    EXPECT_EQ(describe.Bytes,
              Joined({"DESCRIBE " + kUrl + " RTSP/1.0", "CSeq: 1", kUa, "Accept: application/sdp",
                      kCharset, kAuth, kLanguage,
                      "Supported: com.microsoft.wm.srvppair, com.microsoft.wm.sswitch, "
                      "com.microsoft.wm.eosmsg, com.microsoft.wm.predstrm"}));
    // The log gets only part of what is sent: Accept-Language and Supported are missing here.
    EXPECT_EQ(describe.Logged,
              (std::vector<std::string>{"DESCRIBE " + kUrl + " RTSP/1.0", "CSeq: 1", kUa,
                                        "Accept: application/sdp", kCharset, kAuth}));

    // With false the request is the packet pair one. Its log does hold Accept-Language, unlike
    // that of DESCRIBE, and leaves out only the Content-Type line.
    const TextRequest pair = BuildWmRtspGetParameter(state, kUrl, false);
    const std::vector<std::string> pairLogged = {"GET_PARAMETER " + kUrl + " RTSP/1.0",
                                                 "Content-Length: 0",
                                                 "CSeq: 2",
                                                 kUa,
                                                 kCharset,
                                                 kAuth,
                                                 kLanguage};
    std::vector<std::string> pairLines = pairLogged;
    pairLines.push_back("Content-Type: application/x-rtsp-packetpair");
    EXPECT_EQ(pair.Bytes, Joined(pairLines));
    EXPECT_EQ(pair.Logged, pairLogged);

    // No reply is read here, so the test sets the id itself. SETUP sends it as X-Playlist-Gen-Id,
    // PLAY sends the same 17 as X-Playlist-Seek-Id.
    state.PlaylistGenId = "17";
    // The control value is appended to the URL after a slash. While no session is known, SETUP
    // still sends the Session line, with an empty value.
    const TextRequest setup = BuildWmRtspSetup(state, kUrl, "audio");
    EXPECT_EQ(setup.Bytes,
              Joined({"SETUP " + kUrl + "/audio RTSP/1.0", kUa, kCharset, kAuth, kLanguage,
                      "Session: ", "CSeq: 3", "X-Playlist-Gen-Id: 17",
                      "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=54f33838;mode=PLAY"}));
    EXPECT_EQ(setup.Logged, (std::vector<std::string>{"SETUP " + kUrl + "/audio RTSP/1.0", kUa,
                                                      kCharset, kAuth, "CSeq: 3"}));

    state.SessionId = "81";
    EXPECT_NE(BuildWmRtspSetup(state, kUrl, "video").Bytes.find("\r\nSession: 81\r\nCSeq: 4\r\n"),
              std::string::npos);

    // With an empty id PLAY leaves the Session line out, where SETUP keeps it.
    state.SessionId.clear();
    const TextRequest play = BuildWmRtspPlay(state, kUrl, 0, 3);
    EXPECT_EQ(play.Bytes,
              Joined({"PLAY " + kUrl + " RTSP/1.0", "X-Playlist-Seek-Id: 17", kUa, kCharset, kAuth,
                      kLanguage, "CSeq: 5", "Range: npt=0-", "Speed: 5.302", "Bandwidth: 65536",
                      "X-Accelerate-Streaming: AccelDuration=10000;AccelBandwidth=2147483647"}));
    EXPECT_EQ(play.Logged, (std::vector<std::string>{"PLAY " + kUrl + " RTSP/1.0", kUa, kCharset,
                                                     kAuth, "CSeq: 5"}));

    // A retry in resume mode goes on numbering and starts where the file ends.
    state.SessionId = "82";
    // The start is given in milliseconds, so 1234 becomes npt=1.234, and the bandwidth setting 12
    // gets the same value as 10.
    const TextRequest resumed = BuildWmRtspPlay(state, kUrl, 1234, 12);
    EXPECT_NE(resumed.Bytes.find("\r\nSession: 82\r\nCSeq: 6\r\nRange: npt=1.234-\r\nSpeed: "
                                 "5.302\r\nBandwidth: 10485800\r\n"),
              std::string::npos);
}

TEST(WmRtspRequestsTest, KeepAliveCarriesTheSessionAndLogsNothing) {
    // The first field is the last number used, so the request goes out as 10. The playlist id 17
    // is in the state but not in the request.
    WmRtspRequestState state{9, "81", "17"};
    const TextRequest keepAlive = BuildWmRtspGetParameter(state, kUrl, true);
    EXPECT_EQ(keepAlive.Bytes, Joined({"GET_PARAMETER " + kUrl + " RTSP/1.0", "CSeq: 10", kUa,
                                       kCharset, kAuth, kLanguage, "Session: 81"}));
    EXPECT_TRUE(keepAlive.Logged.empty());
}

TEST(WmRtspRequestsTest, BandwidthAndNptFormats) {
    const std::pair<int32_t, uint32_t> bandwidths[] = {
        {0, 28800}, {4, 115200}, {9, 1544000}, {10, 10485800}, {-1, 10485800}};
    for (const auto& [setting, value] : bandwidths)
        EXPECT_EQ(WmRtspBandwidth(setting), value) << setting;
    // Zeros at the end of the fraction are dropped, as in 1500 to 1.5, but those after the point
    // stay, as in 7 to 0.007.
    const std::pair<int64_t, const char*> npts[] = {
        {0, "0"}, {1000, "1"}, {1234, "1.234"}, {1500, "1.5"}, {3600000, "3600"}, {7, "0.007"}};
    for (const auto& [ms, text] : npts)
        EXPECT_EQ(NptSeconds(ms), text) << ms;
}

} // namespace
} // namespace kv
