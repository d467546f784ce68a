// The MMS data handler fed read by read, without a socket: what each
// handshake stage makes of a report, reports that come in pieces, the late
// stream-switch report, lengths that do not fit, and the command messages
// among the data packets.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "streaming/wm/mms_session.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/recording_window_services.h"

namespace kv {
namespace {

// Server reports are built as byte strings and handed to an MmsSession directly, with the
// handshake stage set by hand. The session's answer is read from its step result, the stage, the
// connection state and the log lines. A handshake report either completes the step, ends the
// connection with an error or is passed over. Data and command messages go on to the stage
// handlers or to DataCommand. Loops call the fixture's SetUp again, so that one case leaves no
// carried bytes, flags or log lines to the next.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// A server report: result, then further fields.
std::string Report(uint8_t id, uint32_t result, const std::string& more = std::string(4, '\0')) {
    std::string f;
    // The result comes first, directly after the message id, so it lies at offset 40. With the
    // default four further bytes a report is 48 bytes long.
    Put32(f, result);
    return test::MmsServerMessage(id, f + more);
}

// A connect report whose bytes at `at` hold the package name as UTF-16.
std::string ConnectReport(size_t at, const std::string& package) {
    // The 120 zero bytes leave room for a name at either of the offsets used below. Only the low
    // byte of each character is written, and the zeros already there serve as the high bytes.
    std::string m = Report(MMS_REPORT_CONNECTED, 0, std::string(120, '\0'));
    for (size_t i = 0; i < package.size(); ++i)
        m[at + 2 * i] = package[i];
    return m;
}

// Stands in for the later stages and only counts the calls, so a test can tell where a read was
// sent.
class NoStages : public MmsStageHandlers {
public:
    void HeaderBytes(MmsSession&, const uint8_t*, size_t) override { ++header; }
    void DataBytes(MmsSession&, const uint8_t*, size_t) override { ++data; }
    int header = 0;
    int data = 0;
};

class MmsRepliesTest : public ::testing::Test {
protected:
    // Also called by the tests themselves between cases, so it must rebuild whatever a case can
    // change. The task table is emptied, a new task is added and a new session replaces the old
    // one; the stage is left to the caller.
    void SetUp() override {
        ResetSettings();
        ResetTaskTable();
        DownTaskInfo t;
        t.Url = "mms://127.0.0.1/x.asf";
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        task_ = g_DownTaskInfo.Append(std::move(t));
        thread_.TaskIndex = task_;
        // Connections are numbered from 1, and this task has a single one.
        thread_.ConnIndex = 1;
        thread_.TaskLock = std::make_shared<CoreCriticalSection>();
        session_ = std::make_unique<MmsSession>(thread_, stages_);
        // The session takes nothing from a connection that is not running, so without this line
        // each case would see its report ignored.
        SetConnState(thread_.Conn(), CONN_STATE_RUNNING);
    }
    void TearDown() override { ResetTaskTable(); }

    // Sets the stage before the read, since the stage decides how the bytes are understood.
    void Feed(const std::string& stage, const std::string& bytes) {
        thread_.SetStage(stage);
        Read(bytes);
    }
    // Leaves the stage alone, so a message can be given in several reads and a stage change made
    // by the session stays in force.
    void Read(const std::string& bytes) {
        session_->HandleRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    int32_t State() const { return GetConnState(thread_.Conn()); }
    std::string Log() const {
        std::string out;
        // Drops what stands before the first bar in each log line. In a line without a bar find
        // gives npos, npos + 1 wraps to 0 and the line is kept whole.
        for (const auto& l : CurrentLogLines(task_, 1))
            out += l.substr(l.find('|') + 1) + "\n";
        return out;
    }

    test::RecordingWindowServices windows_;
    NoStages stages_;
    TVuskThread thread_;
    int32_t task_ = 0;
    // Declared last and so destroyed first, while the thread and the handlers it works with still
    // exist.
    std::unique_ptr<MmsSession> session_;
};

TEST(MmsErrorTextTest, KnownCodesAndTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"C00D001A", "file was not found"},
        {"C00D000E", "the netware is busy"},
        {"C00D000F", "too many connected session to server exist, cannot connect"},
        {"C00D0029", "the network has failed - connection was lost"},
        {"C00D0034", "there is no more data in the stream(UDP)"},
        {"80070005", "You do not have access to the location or file"},
        {"C00D0013", "There was no timely response from the server"},
        {"80070057", "A parameter in the location is incorrect"},
        {"8000FFFF", "failed to open a file"},
        {"80004005", "failed to open a file"},
        {"C00D2EE6", "the server is currently unable to handle the request due to a temporary "
                     "overloading or maintenance of the server"},
        {"C00D001B", "unknown error(C00D001B)"},
        {"c00d001a", "unknown error(c00d001a)"},
        {"", ""},
    };
    // Codes are matched exactly, capitals included: the lower-case form of a known code counts as
    // unknown. An unknown code is shown in the text, and an empty one gives an empty text.
    for (const auto& [code, text] : cases)
        EXPECT_EQ(MmsErrorText(code), text) << code;
}

TEST_F(MmsRepliesTest, HandshakeStagesDecideByReportAndResult) {
    // The marker of a broadcast is the value 2 at offset 63. The plain 48-byte report does not
    // reach that far, so this one gets 108 further bytes.
    std::string live = Report(MMS_REPORT_OPEN_FILE, 0, std::string(108, '\0'));
    live[63] = 2;
    struct Case {
        const char* stage;
        std::string reply;
        bool succeeded;
        int32_t state;
        const char* logged; // "" for none
    };
    // A report that does not belong to the stage is passed over: no success, no error and no log
    // line, and the step goes on waiting. At stage 05 a security challenge counts as success only
    // with result 1. At stage 33 the result is not looked at, as the row with 7 shows.
    const Case cases[] = {
        {"01", Report(MMS_REPORT_CONNECTED, 0), true, CONN_STATE_RUNNING, "01 command success"},
        {"01", Report(MMS_REPORT_CONNECTED, 0xC00D001A), false, CONN_STATE_NET_ERROR,
         "file was not found"},
        {"01", Report(MMS_REPORT_FUNNEL_INFO, 0), false, CONN_STATE_RUNNING, ""},
        {"18", Report(MMS_REPORT_FUNNEL_INFO, 0), true, CONN_STATE_RUNNING, "18 command success"},
        {"18", Report(MMS_REPORT_FUNNEL_INFO, 0x12345678), false, CONN_STATE_NET_ERROR,
         "unknown error(12345678)"},
        {"02", Report(MMS_REPORT_CONNECTED_FUNNEL, 0), true, CONN_STATE_RUNNING,
         "02 command success"},
        {"02", Report(MMS_REPORT_DISCONNECTED_FUNNEL, 0x80070005), false, CONN_STATE_NET_ERROR,
         "02command return error\nYou do not have access to the location or file"},
        {"02", Report(MMS_REPORT_OPEN_FILE, 0), false, CONN_STATE_RUNNING, ""},
        {"05", Report(MMS_REPORT_OPEN_FILE, 0), true, CONN_STATE_RUNNING, "05 command success"},
        {"05", live, true, CONN_STATE_RUNNING, "This is a Live Broadcast\n05 command success"},
        {"05", Report(MMS_REPORT_OPEN_FILE, 0x80004005), false, CONN_STATE_NET_ERROR,
         "failed to open a file"},
        {"05", Report(MMS_REPORT_SECURITY_CHALLENGE, 1), true, CONN_STATE_RUNNING,
         "05 command success"},
        {"05", Report(MMS_REPORT_SECURITY_CHALLENGE, 2), false, CONN_STATE_RUNNING, ""},
        {"33", Report(MMS_REPORT_STREAM_SWITCH, 7), true, CONN_STATE_RUNNING, "33 command success"},
        {"33", Report(MMS_REPORT_STARTED_PLAYING, 0), false, CONN_STATE_RUNNING, ""},
    };
    for (const Case& c : cases) {
        // The byte at offset 36 is the low byte of the message id, so the trace names the stage
        // and the report.
        SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.reply[36]));
        SetUp();
        Feed(c.stage, c.reply);
        EXPECT_EQ(session_->Step().StepSucceeded, c.succeeded ? 1 : 0);
        EXPECT_EQ(State(), c.state);
        // An expected text may be any part of the log, but a case without one demands an empty
        // log.
        if (*c.logged != '\0') {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
        // A challenge is noted only when it was accepted; the one with result 2 must leave the
        // flag at 0.
        const bool challenge = c.reply[36] == MMS_REPORT_SECURITY_CHALLENGE && c.succeeded;
        EXPECT_EQ(session_->Unauthorized, challenge ? 1 : 0);
        // The size is tested first because short reports have no byte 63.
        const bool broadcast = c.reply.size() > 63 && c.reply[63] == 2;
        EXPECT_EQ(session_->Broadcast, broadcast ? 1 : 0);
        EXPECT_EQ(thread_.Task().LiveStream, broadcast ? 1 : 0);
        // A broadcast cannot be resumed, while the other cases leave the task resumable, even
        // those that end in an error.
        EXPECT_EQ(thread_.Task().CanResume, broadcast ? 0 : 1);
    }
}

TEST_F(MmsRepliesTest, ConnectReportNamesTheAuthenticationPackage) {
    struct Case {
        std::string reply;
        int32_t kind;
        const char* logged;
    };
    // The place of the name differs by package: NTLM is found at 122 and BASIC at 118. NTLM
    // written at 118 is not recognized, which shows that the text is not searched for.
    const Case cases[] = {
        {ConnectReport(122, "NTLM"), MMS_AUTH_NTLM, "encryption type: NTLM"},
        {ConnectReport(118, "BASIC"), MMS_AUTH_BASIC, "encryption type: BASIC"},
        {ConnectReport(118, "NTLM"), MMS_AUTH_NONE, nullptr},
        {Report(MMS_REPORT_CONNECTED, 0), MMS_AUTH_NONE, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        Feed("01", c.reply);
        EXPECT_EQ(session_->AuthKind, c.kind);
        // The connect step succeeds whether or not a package was named; the name only settles the
        // kind used later.
        EXPECT_EQ(session_->Step().StepSucceeded, 1);
        EXPECT_EQ(Log().find("encryption type") != std::string::npos, c.logged != nullptr);
        if (c.logged != nullptr) {
            EXPECT_NE(Log().find(c.logged), std::string::npos);
        }
    }
}

TEST_F(MmsRepliesTest, SecurityResponseStageByKindAndRound) {
    struct Case {
        int32_t kind;
        int32_t round;
        std::string reply;
        bool succeeded;
        bool waits; // the wait goes on (no decision yet)
    };
    // Each kind and round waits for its own report. BASIC needs a successful open-file report,
    // NTLM round 1 a challenge with result 1, and round 2 the open-file report. Without
    // authentication not even a successful open-file report completes the step.
    const Case cases[] = {
        {MMS_AUTH_BASIC, 0, Report(MMS_REPORT_OPEN_FILE, 0), true, false},
        {MMS_AUTH_BASIC, 0, Report(MMS_REPORT_OPEN_FILE, 0x80070005), false, true},
        {MMS_AUTH_NTLM, 1, Report(MMS_REPORT_SECURITY_CHALLENGE, 1), true, false},
        {MMS_AUTH_NTLM, 1, Report(MMS_REPORT_SECURITY_CHALLENGE, 0), false, false},
        {MMS_AUTH_NTLM, 1, Report(MMS_REPORT_OPEN_FILE, 0), false, true},
        {MMS_AUTH_NTLM, 2, Report(MMS_REPORT_OPEN_FILE, 0), true, false},
        {MMS_AUTH_NTLM, 2, Report(MMS_REPORT_OPEN_FILE, 1), false, false},
        {MMS_AUTH_NONE, 0, Report(MMS_REPORT_OPEN_FILE, 0), false, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // Kind and round normally come from earlier steps. They are set after SetUp, which has
        // just made a new session with none of them.
        session_->AuthKind = c.kind;
        session_->NtlmRound = c.round;
        Feed("1A", c.reply);
        EXPECT_EQ(session_->Step().StepSucceeded, c.succeeded ? 1 : 0);
        EXPECT_EQ(Log().empty(), !c.succeeded);
        // Even a refused login leaves the connection running at this point, unlike a refusal at
        // stage 05.
        EXPECT_EQ(State(), CONN_STATE_RUNNING);
    }
}

TEST_F(MmsRepliesTest, AReportInPiecesIsExaminedWhole) {
    for (const char* stage : {"01", "02", "07"}) {
        SCOPED_TRACE(stage);
        SetUp();
        const uint8_t id = stage[1] == '1'   ? MMS_REPORT_CONNECTED
                           : stage[1] == '2' ? MMS_REPORT_CONNECTED_FUNNEL
                                             : MMS_REPORT_STARTED_PLAYING;
        // The report has 40 + 4 + 28 = 72 bytes, so pieces of 10 make eight reads, the last one of
        // 2 bytes.
        const std::string reply = Report(id, 0, std::string(28, '\0'));
        thread_.SetStage(stage);
        for (size_t at = 0; at < reply.size(); at += 10) {
            // Checked before each piece, so the step must still be open with 70 of the 72 bytes
            // received. The result field is complete long before that and must not decide the step
            // early.
            EXPECT_EQ(session_->Step().StepSucceeded, 0);
            Read(reply.substr(at, 10));
        }
        EXPECT_EQ(session_->Step().StepSucceeded, 1);
        EXPECT_EQ(State(), CONN_STATE_RUNNING);
    }
}

TEST_F(MmsRepliesTest, StartPlayingWithOrWithoutALateStreamSwitch) {
    const std::string switched = Report(MMS_REPORT_STREAM_SWITCH, 0);
    // The fields end at 40 + 4 + 24 = 68 and the message is filled up to 72 bytes, as the check
    // below confirms.
    const std::string playing = Report(MMS_REPORT_STARTED_PLAYING, 0, std::string(24, '\0'));
    ASSERT_EQ(switched.size(), 48u);
    ASSERT_EQ(playing.size(), 72u);
    const std::string packets(20, 'p');
    struct Case {
        const char* name;
        std::vector<std::string> reads;
    };
    // The stream-switch report may arrive late, when the session already waits for the start of
    // playing, and must be stepped over. In the last case the first read ends 30 bytes into the
    // playing report, so the rest has to be joined to what was kept.
    const Case cases[] = {
        {"both in one read", {switched + playing + packets}},
        {"switch, then playing", {switched, playing + packets}},
        {"playing alone", {playing + packets}},
        {"the playing report cut",
         {switched + playing.substr(0, 30), playing.substr(30) + packets}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        thread_.SetStage("07");
        // The stage is set once before the reads and not again, because the session itself moves
        // on to the data stage.
        for (const auto& r : c.reads)
            Read(r);
        EXPECT_EQ(session_->Step().StepSucceeded, 1);
        EXPECT_EQ(thread_.Stage(), STAGE_DATA);
        // The bytes behind the report are the first of the data stage and must be carried over,
        // not dropped. The length is asserted first because the next check reads 20 bytes from the
        // storage.
        ASSERT_EQ(session_->CarryLength, packets.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(session_->CarryStorage.data()), 20),
                  packets);
        EXPECT_NE(Log().find("07 command success\nStart recieving data..."), std::string::npos);
    }
    // A refused start ends the step without success.
    SetUp();
    // The report is complete but its result is an error, so the stage must not move on to the
    // data.
    Feed("07", Report(MMS_REPORT_STARTED_PLAYING, 0x80004005, std::string(24, '\0')));
    EXPECT_EQ(session_->Step().StepSucceeded, 0);
    EXPECT_EQ(thread_.Stage(), "07");
}

TEST_F(MmsRepliesTest, LengthsThatDoNotFitEndTheStepAsANetworkError) {
    std::string shortOne = Report(MMS_REPORT_CONNECTED, 0);
    // The length field counts the bytes after the first 16, so 10 stands for 26 bytes in all.
    shortOne[8] = 10; // 26 bytes: less than the frame
    std::string huge = Report(MMS_REPORT_CONNECTED, 0);
    huge[8] = 0x00;
    huge[9] = 0x00;
    // The field is little-endian and its third byte counts 65536s.
    huge[10] = 0x01; // 65536 + 16 bytes: more than the carry holds
    for (const std::string& reply : {shortOne, huge}) {
        // Stages 01 and 07 are both tried, as 07 also has to deal with several messages in one
        // read.
        for (const char* stage : {"01", "07"}) {
            SetUp();
            Feed(stage, reply);
            EXPECT_EQ(State(), CONN_STATE_NET_ERROR);
            EXPECT_NE(Log().find("Invalid message length from server"), std::string::npos);
        }
    }
    // In the data stage the same goes for a command message among packets.
    SetUp();
    const auto* bytes = reinterpret_cast<const uint8_t*>(huge.data());
    thread_.SetStage(STAGE_DATA);
    // Only 48 bytes of the announced message are there. The length must be refused at once, since
    // waiting for the rest as for a cut message could never end.
    EXPECT_EQ(session_->DataCommand(bytes, huge.size(), 0).Step, MmsCommandStep::EndOfPhase);
    EXPECT_EQ(State(), CONN_STATE_NET_ERROR);
}

TEST_F(MmsRepliesTest, CommandMessagesAmongDataPackets) {
    const std::string packet = test::MmsMediaPacket(0, 0, 0, std::string(40, 'd'));
    const std::string ping = Report(MMS_REPORT_PING, 0);
    const std::string end = Report(MMS_REPORT_END_OF_STREAM, 0);
    const std::string change = Report(MMS_REPORT_STREAM_CHANGE, 0);
    const std::string other = Report(0x30, 0);
    // One read holds a media packet and four commands, and the offsets below step through it in
    // this order.
    const std::string read = packet + ping + end + other + change;
    const auto* bytes = reinterpret_cast<const uint8_t*>(read.data());
    thread_.SetStage(STAGE_DATA);

    // A media packet at the offset is reported as no command, which leaves it to the caller.
    EXPECT_EQ(session_->DataCommand(bytes, read.size(), 0).Step, MmsCommandStep::NotCommand);
    size_t p = packet.size();
    MmsCommandResult r = session_->DataCommand(bytes, read.size(), p);
    EXPECT_EQ(r.Step, MmsCommandStep::Continue);
    // Next points just behind the command, so the caller can go on with the same read from there.
    EXPECT_EQ(r.Next, p + ping.size());
    r = session_->DataCommand(bytes, read.size(), r.Next);
    EXPECT_EQ(r.Step, MmsCommandStep::Continue);
    // The end of the stream changes the stage but not the pass, since a stream change may still
    // follow.
    EXPECT_EQ(thread_.Stage(), STAGE_MMS_END_OF_STREAM);
    EXPECT_NE(Log().find("End stream media"), std::string::npos);
    // After the end of the stream any other message stops the pass.
    EXPECT_EQ(session_->DataCommand(bytes, read.size(), r.Next).Step, MmsCommandStep::StopPass);
    // A stream change ends the data phase, even when it ends the read.
    thread_.SetStage(STAGE_DATA);
    // Nothing follows this message in the read, so the phase must end without waiting for more
    // bytes.
    r = session_->DataCommand(bytes, read.size(), read.size() - change.size());
    EXPECT_EQ(r.Step, MmsCommandStep::EndOfPhase);
    EXPECT_EQ(thread_.Stage(), STAGE_MMS_READ_BLOCK);
    // Done rather than an error: a stream change is a regular end of the data for this connection.
    EXPECT_EQ(State(), CONN_STATE_DONE);

    // A message cut by the end of the read is kept for the next one.
    SetUp();
    thread_.SetStage(STAGE_DATA);
    // The length given stops 20 bytes into the ping, though the buffer goes on. The session must
    // go by the length and keep just those 20 bytes.
    r = session_->DataCommand(bytes, packet.size() + 20, packet.size());
    EXPECT_EQ(r.Step, MmsCommandStep::Incomplete);
    EXPECT_EQ(session_->CarryLength, 20u);
    EXPECT_EQ(State(), CONN_STATE_RUNNING);
}

TEST_F(MmsRepliesTest, LaterStagesGoToTheirHandlersAndNothingElseIsTaken) {
    Feed(STAGE_MMS_READ_BLOCK, Report(MMS_REPORT_READ_BLOCK, 0));
    Feed(STAGE_DATA, std::string(100, 'x'));
    // No handler belongs to stage 42. The two counters staying at 1 show that the report was not
    // passed on to either of them.
    Feed("42", Report(MMS_REPORT_CONNECTED, 0));
    EXPECT_EQ(stages_.header, 1);
    EXPECT_EQ(stages_.data, 1);
    EXPECT_EQ(session_->Step().StepSucceeded, 0);
    // After the end of the stream only a stream change is looked at.
    Feed(STAGE_MMS_END_OF_STREAM, Report(MMS_REPORT_PING, 0));
    // The ping is passed over here, although the same message is handled during the data stage.
    EXPECT_EQ(thread_.Stage(), STAGE_MMS_END_OF_STREAM);
    Feed(STAGE_MMS_END_OF_STREAM, Report(MMS_REPORT_STREAM_CHANGE, 0));
    EXPECT_EQ(thread_.Stage(), STAGE_MMS_READ_BLOCK);
    // Nothing is read once the connection is no longer running.
    SetConnState(thread_.Conn(), CONN_STATE_STOPPED);
    // This report would complete stage 01 on a running connection, so the missing success comes
    // from the state alone.
    Feed("01", Report(MMS_REPORT_CONNECTED, 0));
    EXPECT_EQ(session_->Step().StepSucceeded, 0);
}

} // namespace
} // namespace kv
