#include <gtest/gtest.h>

#include "streaming/rm/real_challenge.h"
#include "streaming/rm/real_requests.h"

namespace kv {
namespace {

class FixedAnswers : public RealChallengeAnswers {
public:
    std::string MD5SumFromChal(const std::string& challenge) const override {
        lastChallenge = challenge;
        return "0123456789ABCDEFfedcba987654321001d0a8e3";
    }
    std::string GetResponse(const std::string& params, const std::string& user,
                            const std::string& password) const override {
        lastParams = params + "|" + user + "|" + password;
        return "resp";
    }
    mutable std::string lastChallenge, lastParams;
};

const std::string kUrl = "rtsp://media.example/clips/show.rm";

TEST(RealRequests, OptionsIdentifiesARealMediaPlayerAndLogsOnlyItsPlainLines) {
    RealSessionState state;
    state.ContentKind = CONTENT_KIND_SMIL;
    state.DescribeBodyPending = 1;
    const RealRequest r = BuildRealOptions(state, kUrl);
    EXPECT_EQ(r.Bytes, "OPTIONS " + kUrl +
                           " RTSP/1.0\r\n"
                           "CSeq: 1\r\n"
                           "User-Agent: RealMedia Player Version 6.0.7.1380 (win32)\r\n"
                           "ClientChallenge: 9e26d33f2984236010ef6253fb1887f7\r\n"
                           "PlayerStarttime: [25/05/2004:19:41:29 08:00]\r\n"
                           "CompanyID: KnKV4M4I/B2FjJ1TToLycw==\r\n"
                           "GUID: 00000000-0000-0000-0000-000000000000\r\n"
                           "ClientID: WinNT_5.0_6.0.10.505_RealPlayer_RN9GPD_en_686\r\n"
                           "Pragma: initiate-session\r\n\r\n");
    EXPECT_EQ(r.Logged,
              (std::vector<std::string>{"OPTIONS " + kUrl + " RTSP/1.0", "CSeq: 1",
                                        "User-Agent: RealMedia Player Version 6.0.7.1380 (win32)",
                                        "ClientID: WinNT_5.0_6.0.10.505_RealPlayer_RN9GPD_en_686",
                                        "Pragma: initiate-session"}));
    EXPECT_EQ(state.ContentKind, CONTENT_KIND_REALMEDIA);
    EXPECT_EQ(state.DescribeBodyPending, 0);
}

TEST(RealRequests, DescribeSendsBasicLoginWithoutLoggingIt) {
    RealSessionState state;
    state.CSeq = 1;
    state.SessionId = "8812-1";
    DownTaskInfo task;
    task.Authentication = 1;
    task.AuthName = "user";
    task.AuthPassword = "secret";
    FixedAnswers answers;
    const RealRequest r = BuildRealDescribe(state, kUrl, task, 10, answers);
    EXPECT_EQ(r.Bytes, "DESCRIBE " + kUrl +
                           " RTSP/1.0\r\n"
                           "CSeq: 2\r\n"
                           "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"
                           "Accept: application/sdp\r\n"
                           "Session: 8812-1\r\n"
                           "Bandwidth: 10485800\r\n"
                           "GUID: 00000000-0000-0000-0000-000000000000\r\n"
                           "RegionData: 0\r\n"
                           "ClientID: WinNT_5.0_6.0.10.505_RealPlayer_RN9GPD_en_686\r\n"
                           "SupportsMaximumASMBandwidth: 1\r\n"
                           "Language: en-US. en.*\r\n"
                           "Require: com.real.retain-entity-for-setup\r\n\r\n");
    EXPECT_EQ(r.Logged, (std::vector<std::string>{"DESCRIBE " + kUrl + " RTSP/1.0", "CSeq: 2",
                                                  "Authorization: Basic", "Accept: application/sdp",
                                                  "Session: 8812-1", "Bandwidth: 10485800",
                                                  "SupportsMaximumASMBandwidth: 1",
                                                  "Require: com.real.retain-entity-for-setup"}));
    for (const auto& line : r.Logged)
        EXPECT_EQ(line.find("dXNlcjpzZWNyZXQ="), std::string::npos);

    // A Basic request of the server repeats the line and keeps asking.
    state.Unauthorized = 1;
    state.AuthKind = AUTH_KIND_BASIC;
    const RealRequest again = BuildRealDescribe(state, kUrl, task, 3, answers);
    size_t count = 0;
    for (size_t at = again.Bytes.find("Authorization: Basic dXNl"); at != std::string::npos;
         at = again.Bytes.find("Authorization: Basic dXNl", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_NE(again.Bytes.find("Bandwidth: 65536\r\n"), std::string::npos);
    EXPECT_EQ(state.Unauthorized, 1);
}

TEST(RealRequests, DescribeAfterAnRn5RequestCarriesOneRn5Line) {
    RealSessionState state;
    state.Unauthorized = 1;
    state.AuthKind = AUTH_KIND_RN5;
    state.AuthNonce = "0123456789abcdef";
    state.AuthParamText = "realm=\"x\"";
    state.AuthUserText = "user";
    state.AuthPasswordText = "pw";
    DownTaskInfo task;
    task.Authentication = 1;
    task.AuthName = "user";
    FixedAnswers answers;
    const RealRequest r = BuildRealDescribe(state, kUrl, task, 0, answers);
    const std::string line = "Authorization: RN5 username=\"user\", "
                             "GUID=\"00000000-0000-0000-0000-000000000000\","
                             "realm=\"RealMedia Server\",nonce=\"0123456789abcdef\","
                             "response=\"resp\"";
    EXPECT_NE(r.Bytes.find(line + "\r\n"), std::string::npos);
    EXPECT_EQ(r.Bytes.find("Basic"), std::string::npos);
    EXPECT_NE(std::find(r.Logged.begin(), r.Logged.end(), line), r.Logged.end());
    EXPECT_EQ(answers.lastParams, "realm=\"x\"|user|pw");
    EXPECT_EQ(state.Unauthorized, 0);
}

TEST(RealRequests, FirstSetupAnswersTheChallengeAndLaterOnesNameTheSession) {
    RealSessionState state;
    state.CSeq = 2;
    state.RealChallenge = "abc";
    state.SessionValue = "etag-1";
    FixedAnswers answers;
    const std::string raw = "rtsp://h/a b.rm";
    const RealRequest first = BuildRealSetup(state, "rtsp://h/a%20b.rm", raw, 0, answers);
    EXPECT_EQ(first.Bytes,
              "SETUP rtsp://h/a%20b.rm/streamid=0 RTSP/1.0\r\n"
              "CSeq: 3\r\n"
              "RealChallenge2: 0123456789abcdeffedcba987654321001d0a8e3, sd=048cfb73\r\n"
              "Transport: x-pn-tng/tcp;mode=play\r\n"
              "If-Match: etag-1\r\n\r\n");
    EXPECT_EQ(first.Logged.front(), "SETUP rtsp://h/a b.rm/streamid=0 RTSP/1.0");
    EXPECT_EQ(answers.lastChallenge, "abc");
    const RealRequest second = BuildRealSetup(state, "rtsp://h/a%20b.rm", raw, 1, answers);
    EXPECT_EQ(second.Bytes, "SETUP rtsp://h/a%20b.rm/streamid=1 RTSP/1.0\r\n"
                            "CSeq: 4\r\n"
                            "Transport: x-pn-tng/tcp;mode=play\r\n"
                            "Session: etag-1\r\n\r\n");

    // Without answers the lines stay, empty.
    class NoAnswers : public FixedAnswers {
        std::string MD5SumFromChal(const std::string&) const override { return {}; }
    } none;
    EXPECT_NE(BuildRealSetup(state, "u", "u", 0, none).Bytes.find("RealChallenge2: , sd=\r\n"),
              std::string::npos);
}

TEST(RealRequests, SubscribeAsksForTheRulesOfEachStream) {
    struct Case {
        const char* name;
        int streams;
        uint8_t videoFirst;
        std::vector<int32_t> rules;
        std::string line;
    };
    const Case cases[] = {
        {"one stream", 1, 0, {4}, "stream=0;rule=4,stream=0;rule=5"},
        {"two, deciding rule 0",
         2,
         0,
         {0, 6},
         "stream=0;rule=0,stream=0;rule=1,stream=1;rule=0,stream=1;rule=1"},
        {"two, video first decides by stream 1",
         2,
         1,
         {2, 0},
         "stream=0;rule=0,stream=0;rule=1,stream=1;rule=0,stream=1;rule=1"},
        {"two, own rules",
         2,
         0,
         {2, 6},
         "stream=0;rule=2,stream=0;rule=3,stream=1;rule=6,stream=1;rule=7"},
        {"three streams",
         3,
         1,
         {2, 0, 9},
         "stream=0;rule=2,stream=0;rule=3,stream=1;rule=0,stream=1;rule=1,stream=2;rule=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownTaskInfo task;
        task.EditStream().StreamCount = static_cast<uint8_t>(c.streams);
        task.EditStream().FirstStreamKeyFrames = c.videoFirst;
        for (int32_t rule : c.rules) {
            task.EditStream().RtspStreams.emplace_back();
            task.EditStream().RtspStreams.back().SubscribeRule = rule;
        }
        RealSessionState state;
        state.CSeq = 5;
        state.SessionValue = "s1";
        const RealRequest r = BuildRealSubscribe(state, kUrl, task);
        EXPECT_EQ(r.Bytes, "SET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 6\r\nSubscribe: " +
                               c.line + "\r\nSession: s1\r\n\r\n");
    }
}

TEST(RealRequests, PlayRangeStartsFromTheBlockTheStreamOrTheRecordedPart) {
    struct Case {
        const char* name;
        DownTaskInfo task;
        uint8_t kind;
        int32_t mode;
        std::optional<uint32_t> blockStart;
        std::optional<uint32_t> seconds;
    };
    DownTaskInfo plain;
    DownTaskInfo live;
    live.LiveStream = 1;
    DownTaskInfo liveWithSize = live;
    liveWithSize.Size = 42999;
    DownTaskInfo part;
    part.DownloadPart = 1;
    part.DownloadFrom = 61500;
    part.RecvTotalBytes = 9000;
    const Case cases[] = {
        {"block at 3000 ms", plain, 0, START_MODE_FRESH, 3000, 3},
        {"block at 12000 ms", plain, 0, START_MODE_BLOCK, 12000, 7},
        {"block at 5999 ms", plain, 0, START_MODE_BLOCK, 5999, 5},
        {"no block", plain, 0, START_MODE_FRESH, std::nullopt, std::nullopt},
        {"SMIL", plain, CONTENT_KIND_SMIL, START_MODE_FRESH, 12000, 0},
        {"live, nothing yet", live, 0, START_MODE_FRESH, 12000, 0},
        {"live with size", liveWithSize, 0, START_MODE_RESUME, std::nullopt, 42},
        {"time range, fresh", part, 0, START_MODE_FRESH, std::nullopt, 61},
        {"time range, resumed", part, 0, START_MODE_RESUME, std::nullopt, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZibDownRange block;
        block.Start = c.blockStart.value_or(0);
        EXPECT_EQ(RealPlayRangeStart(c.task, c.kind, c.mode, c.blockStart ? &block : nullptr),
                  c.seconds);
    }
    RealSessionState state;
    state.CSeq = 6;
    state.SessionValue = "s1";
    EXPECT_EQ(BuildRealPlay(state, kUrl, 7).Bytes,
              "PLAY " + kUrl + " RTSP/1.0\r\nCseq: 7\r\nSession: s1\r\nRange: npt=7-\r\n\r\n");
    EXPECT_EQ(BuildRealPlay(state, kUrl, std::nullopt).Bytes,
              "PLAY " + kUrl + " RTSP/1.0\r\nCseq: 8\r\nSession: s1\r\n\r\n");
}

TEST(RealRequests, AnswerAndPingAndRisingSequenceNumbers) {
    RealSessionState state;
    DownTaskInfo task;
    task.EditStream().StreamCount = 2;
    task.EditStream().RtspStreams.resize(2);
    FixedAnswers answers;
    std::vector<std::string> seqs;
    const auto seq = [&](const RealRequest& r) {
        const size_t at = r.Bytes.find("eq: ");
        seqs.push_back(r.Bytes.substr(at + 4, r.Bytes.find("\r\n", at) - at - 4));
    };
    seq(BuildRealOptions(state, kUrl));
    seq(BuildRealDescribe(state, kUrl, task, 0, answers));
    seq(BuildRealSetup(state, kUrl, kUrl, 0, answers));
    seq(BuildRealSetup(state, kUrl, kUrl, 1, answers));
    seq(BuildRealSubscribe(state, kUrl, task));
    seq(BuildRealPlay(state, kUrl, 0));
    const RealRequest ok = BuildRtspOkReply(state, "09:05:01");
    seq(ok);
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(ok.Bytes,
              "RTSP/1.0 200 OK\r\nCSeq: 7\r\nDate: Sat, 28 Jun 2003 09:05:01 GMT\r\n\r\n");
    EXPECT_EQ(BuildRtspSetParameterPing(91),
              "SET_PARAMETER * RTSP/1.0\r\nCseq: 91\r\nPing: Pong\r\n\r\n");
    EXPECT_EQ(state.CSeq, 7);
}

TEST(RealRequests, UrlIsEncodedFromItsGb2312Form) {
    DownTaskInfo task;
    task.Url = "rtsp://h/\xE4\xB8\xAD\xE6\x96\x87 1.rm"; // two Chinese characters
    EXPECT_EQ(RealRequestUrl(task), "rtsp://h/%D6%D0%CE%C4%201.rm");
    task.RedirectUrl = "rtsp://other/x.rm";
    EXPECT_EQ(RealRequestUrl(task), "rtsp://other/x.rm");
    EXPECT_EQ(RealRequestRawUrl(task), "rtsp://other/x.rm");
}

TEST(RealChallenge, ChecksumTakesEveryFourthCharacter) {
    EXPECT_EQ(RealChallengeChecksum("0123456789abcdef0123456789abcdef01d0a8e3"), "048c048c");
    const std::string response = RealChallengeResponse("1234567890abcdef1234567890abcdef");
    EXPECT_EQ(response.size(), 40u);
    EXPECT_EQ(response.substr(32), "01d0a8e3");
    EXPECT_EQ(response.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A 40-character challenge is answered by its first 32.
    EXPECT_EQ(RealChallengeResponse("1234567890abcdef1234567890abcdef12345678"), response);
    EXPECT_EQ(GetRealChallengeAnswers().GetResponse("realm", "u", "p"), "");
}

} // namespace
} // namespace kv
