#include <gtest/gtest.h>

#include <vector>

#include "streaming/rm/real_replies.h"

namespace kv {
namespace {

struct Logged {
    int32_t level;
    std::string text;
};

class RealReplies : public ::testing::Test {
protected:
    RealReplyDecision Read(const std::string& stage, const std::string& bytes) {
        RealReplyContext context;
        context.Stage = stage;
        context.Task = &task;
        context.Log = [this](int32_t level, const std::string& text) {
            log.push_back({level, text});
        };
        context.Stopped = [this] { return stopped; };
        return HandleRealReplyBytes(state, context, bytes);
    }
    bool LogHas(int32_t level, const std::string& text) const {
        for (const Logged& l : log)
            if (l.level == level && l.text == text)
                return true;
        return false;
    }

    RealSessionState state;
    DownTaskInfo task;
    std::vector<Logged> log;
    bool stopped = false;
};

TEST_F(RealReplies, OptionsGivesSessionChallengeAndServerVersion) {
    const auto d = Read(STAGE_REAL_OPTIONS,
                        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: RealServer Version 9.0.2.794\r\n"
                        "Session: 31527-1\r\nRealChallenge1: "
                        "0123456789abcdef0123456789abcdefEXTRA\r\nStatsMask: 3\r\n\r\n");
    EXPECT_TRUE(d.EndStep);
    EXPECT_TRUE(d.StepSucceeded);
    EXPECT_EQ(state.SessionId, "31527-1");
    EXPECT_EQ(state.RealChallenge, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(state.ServerVersion, 9);
    EXPECT_TRUE(LogHas(LOG_LEVEL_RECEIVED, "Session: 31527-1"));
    EXPECT_TRUE(LogHas(LOG_LEVEL_RECEIVED, "StatsMask: 3"));

    const auto failed = Read(STAGE_REAL_OPTIONS, "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n");
    EXPECT_TRUE(failed.EndStep);
    EXPECT_FALSE(failed.StepSucceeded);
}

TEST_F(RealReplies, ServerLineGivesTheGenerationOrRefusesQuickTime) {
    struct Case {
        const char* line;
        uint8_t version;
    };
    for (const Case& c :
         {Case{"Server: RealServer Version 8.0.2", 8}, Case{"Server: RealServer Version 9.0.2", 9},
          Case{"Server: RealServer Version 6.0.2", 8}, Case{"Server: HeLiX Mobile Server", 9},
          Case{"Server: short", 8}, Case{"Server: RealServer Version x.0.2", 8}}) {
        SCOPED_TRACE(c.line);
        state.ServerVersion = 0;
        Read(STAGE_REAL_OPTIONS,
             "RTSP/1.0 200 OK\r\n" + std::string(c.line) + "\r\nCSeq: 1\r\n\r\n");
        EXPECT_EQ(state.ServerVersion, c.version);
    }
    log.clear();
    const auto d =
        Read(STAGE_REAL_OPTIONS,
             "RTSP/1.0 200 OK\r\nServer: QTSS/5.5.5\r\nSession: never-read\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(d.ConnState, CONN_STATE_STOPPED);
    EXPECT_TRUE(d.EndStep);
    EXPECT_TRUE(LogHas(LOG_LEVEL_INFO, "Server: QTSS/5.5.5"));
    EXPECT_TRUE(LogHas(LOG_LEVEL_ERROR, "The server is not RealServer, cancel."));
    EXPECT_EQ(state.SessionId, "");
}

TEST_F(RealReplies, ContentBaseNamesTheKindOfObject) {
    struct Case {
        const char* value;
        uint8_t kind;
    };
    for (const Case& c :
         {Case{"rtsp://h/media/show.rm?cloakport=80", CONTENT_KIND_REALMEDIA},
          Case{"rtsp://h/a/b.RMVB/", CONTENT_KIND_REALMEDIA},
          Case{"rtsp://h/ramgen/list.smil", CONTENT_KIND_SMIL},
          Case{"rtsp://h/clip.mov", CONTENT_KIND_MOV}, Case{"rtsp://h/song.mp3/", CONTENT_KIND_MP3},
          Case{"rtsp://h/media/folder/", CONTENT_KIND_OTHER}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RealContentKind(std::string("Content-Base: ") + c.value), c.kind);
    }

    task.Size = 5000;
    Read(STAGE_REAL_DESCRIBE,
         "RTSP/1.0 200 OK\r\nContent-Base: rtsp://h/list.smil\r\nContent-Length: 4\r\n\r\nabcd");
    EXPECT_EQ(state.ContentKind, CONTENT_KIND_SMIL);
    EXPECT_EQ(task.Size, 0u);

    const auto refused =
        Read(STAGE_REAL_DESCRIBE,
             "RTSP/1.0 200 OK\r\nContent-Base: rtsp://h/clip.mov\r\nContent-Length: 4\r\n\r\nabcd");
    EXPECT_EQ(refused.ConnState, CONN_STATE_STOPPED);
    EXPECT_TRUE(refused.EndStep);
    EXPECT_FALSE(refused.Description);
    EXPECT_TRUE(LogHas(LOG_LEVEL_ERROR, "Do not support .mov, .mp4, .swf and .gif files"));
}

TEST_F(RealReplies, Rn5ValuesComeFromTheLastHeaderLineOnly) {
    task.AuthName = "user";
    task.AuthPassword = std::string(150, 'p');
    const std::string rn5 =
        "WWW-Authenticate: RN5 realm=\"RealMedia Server\", nonce=\"0123456789abcdefXYZ\"";
    auto d =
        Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n" + rn5 + "\r\n\r\n");
    EXPECT_TRUE(d.EndStep);
    EXPECT_TRUE(d.StepSucceeded); // the driver asks again with a login
    EXPECT_EQ(state.Unauthorized, 1);
    EXPECT_EQ(state.AuthKind, AUTH_KIND_RN5);
    EXPECT_EQ(state.AuthNonce, "0123456789abcdef");
    EXPECT_EQ(state.AuthParamText, rn5.substr(18));
    EXPECT_EQ(state.AuthUserText, "user");
    EXPECT_EQ(state.AuthPasswordText, std::string(99, 'p'));

    RealSessionState other;
    state = other;
    Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 401 Unauthorized\r\n" + rn5 + "\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(state.AuthKind, AUTH_KIND_RN5);
    EXPECT_EQ(state.AuthNonce, "");
    EXPECT_EQ(state.AuthParamText, "");

    state = other;
    Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: RN5 nonce\r\n\r\n");
    EXPECT_EQ(state.AuthNonce, ""); // a line too short for its nonce

    state = other;
    Read(STAGE_REAL_DESCRIBE,
         "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
    EXPECT_EQ(state.AuthKind, AUTH_KIND_BASIC);
}

TEST_F(RealReplies, DescriptionInSeveralReadsIsHandedOutOnce) {
    const std::string body = "v=0\r\na=StreamCount:integer;1\r\nm=audio 0 RTP/AVP 101\r\n";
    const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nETag: 3752461-1\r\n"
                             "Set-Cookie: cbid=abc; path=/\r\nContent-Base: rtsp://h/x.rm/\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"whole", {head + body}},
        {"head with a part, then two parts",
         {head + body.substr(0, 5), body.substr(5, 20), body.substr(25)}},
        {"head alone, then two parts", {head, body.substr(0, 30), body.substr(30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = RealSessionState();
        int handedOut = 0;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const auto d = Read(STAGE_REAL_DESCRIBE, c.reads[i]);
            if (d.Description) {
                ++handedOut;
                EXPECT_EQ(i + 1, c.reads.size());
                EXPECT_EQ(*d.Description, body);
            } else {
                EXPECT_FALSE(d.EndStep);
            }
        }
        EXPECT_EQ(handedOut, 1);
        EXPECT_EQ(state.SessionValue, "3752461-1");
        EXPECT_EQ(task.Cookie, " cbid=abc");
        EXPECT_EQ(state.ContentKind, CONTENT_KIND_REALMEDIA);
        EXPECT_EQ(state.DescribeBodyPending, 0);
        EXPECT_TRUE(state.Carry.empty());
    }
}

TEST_F(RealReplies, BadRepliesFailTheStep) {
    // A Content-Length that is no number.
    auto d =
        Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 200 OK\r\nContent-Length: lots\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(d.ConnState, CONN_STATE_NET_ERROR);
    EXPECT_TRUE(d.EndStep);

    // A description larger than the carry holds.
    state = RealSessionState();
    d = Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 200 OK\r\nContent-Length: 200000\r\nCSeq: 2\r\n\r\n");
    EXPECT_FALSE(d.EndStep);
    const std::string chunk(kRealReadSize, 'x');
    int reads = 0;
    while (!d.EndStep && reads < 10) {
        d = Read(STAGE_REAL_DESCRIBE, chunk);
        ++reads;
    }
    EXPECT_EQ(d.ConnState, CONN_STATE_NET_ERROR);
    EXPECT_EQ(reads, 4); // three full reads still fit

    // Neither 200 OK nor 401: the step waits (for the watchdog).
    state = RealSessionState();
    d = Read(STAGE_REAL_DESCRIBE, "RTSP/1.0 500 Internal Server Error\r\nCSeq: 2\r\n\r\n");
    EXPECT_FALSE(d.EndStep);

    // A stop while lines are read ends the call.
    stopped = true;
    d = Read(STAGE_REAL_OPTIONS, "RTSP/1.0 200 OK\r\nSession: 1\r\n\r\n");
    EXPECT_FALSE(d.EndStep);
    EXPECT_EQ(state.SessionId, "");
}

TEST_F(RealReplies, SetupPlayAndAnswerOutcomes) {
    auto d = Read(STAGE_REAL_SETUP,
                  "SET_PARAMETER rtsp://h/x.rm RTSP/1.0\r\nCSeq: 1\r\nSession: 1\r\n\r\n"
                  "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n");
    EXPECT_TRUE(d.StepSucceeded);
    EXPECT_EQ(state.ServerRequest, 1);

    d = Read(STAGE_REAL_SUBSCRIBE, "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n");
    EXPECT_TRUE(d.StepSucceeded);

    // PLAY with the first frames in the same read.
    const std::string frames("$\0\0\x05\x82\xFF\0\0\x05", 9);
    d = Read(STAGE_REAL_PLAY, "RTSP/1.0 200 OK\r\nCSeq: 6\r\nRange: npt=0-\r\n\r\n" + frames);
    EXPECT_TRUE(d.StepSucceeded);
    EXPECT_TRUE(d.EnterDataStage);
    EXPECT_EQ(d.DataBytes, frames);

    d = Read(STAGE_REAL_PLAY, "RTSP/1.0 200 OK\r\nCSeq: 6\r\nAlert: 0 too many users\r\n\r\n");
    EXPECT_TRUE(d.EndStep);
    EXPECT_FALSE(d.StepSucceeded);
    EXPECT_FALSE(d.EnterDataStage);

    d = Read(STAGE_REAL_REPLY, "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n");
    EXPECT_TRUE(d.StepSucceeded);
}

} // namespace
} // namespace kv
