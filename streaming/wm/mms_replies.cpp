// The MMS data handler: every read of the streaming socket, gathered with
// the remainder of the previous one, dispatched by the stage the waiting
// step has set.  The handshake stages look at one whole report; stage "07"
// may see a late stream-switch report before the started-playing report;
// the data stages meet the server's command messages among the packets.
#include <cstdio>
#include <cstring>

#include "core/task_table.h"
#include "i18n/text_table.h"
#include "streaming/wm/mms_session.h"

namespace kv {
namespace {

// Assembled byte by byte, so neither the alignment of the message nor the host's byte order
// matters.
uint32_t U32At(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads up to offset 15, so callers must have at least 16 bytes at `p`.
bool HasMarks(const uint8_t* p) {
    return U32At(p + 4) == 0xB00BFACE && std::memcmp(p + 12, "MMS ", 4) == 0;
}

// The result of a report; a report too short to hold one counts as failed.
uint32_t ResultOf(const uint8_t* m, size_t size) {
    return size >= 44 ? U32At(m + 40) : 0xFFFFFFFFu;
}

// Eight uppercase digits and the terminator fill the array exactly. The padding and case match the
// keys of MmsErrorText: 0xC00D001A gives "C00D001A".
std::string ResultCode(uint32_t result) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", result);
    return text;
}

// A report's length must at least cover the frame, and the whole report
// must fit the carry.
constexpr const char* kBadLengthText = "Invalid message length from server";

} // namespace

// Codes are compared exactly, including case. An empty code gives an empty text, and an unlisted
// one is shown inside "unknown error(...)".
std::string MmsErrorText(const std::string& code) {
    static const struct {
        const char* Code;
        const char* Text;
    } kTexts[] = {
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
    };
    if (code.empty())
        return {};
    for (const auto& t : kTexts)
        if (code == t.Code)
            return t.Text;
    return "unknown error(" + code + ")";
}

// The success mark is set before the wait ends, so the woken step finds it in place.
void MmsSession::Succeed(const std::string& code) {
    step_.StepSucceeded = 1;
    Log(LOG_LEVEL_SUCCESS, code + " " + Text(TextId::g_String1_51));
    step_.EndWait();
}

void MmsSession::FailWithResult(const uint8_t* message) {
    Log(LOG_LEVEL_ERROR, MmsErrorText(ResultCode(U32At(message + 40))));
    SetConnState(Conn(), CONN_STATE_NET_ERROR);
    step_.EndWait();
}

// Only sets the state and ends the wait; callers must return at once and not go on with the bytes
// at hand.
void MmsSession::FailWithError(const std::string& text) {
    Log(LOG_LEVEL_ERROR, text);
    SetConnState(Conn(), CONN_STATE_NET_ERROR);
    step_.EndWait();
}

// Replaces the carry and does not append to it, so callers pass everything that must survive. A
// length of 0 empties the carry. False means the connection has already been failed.
bool MmsSession::KeepRemainder(const uint8_t* data, size_t length) {
    if (length > kMmsCarrySize) {
        FailWithError(kBadLengthText);
        return false;
    }
    std::memmove(CarryStorage.data(), data, length);
    CarryLength = length;
    return true;
}

void MmsSession::MmsSocketDataAvailable(plat::TWSocket& socket) {
    if (g_AppClosing == 1 || State() != CONN_STATE_RUNNING)
        return;
    // The carried bytes go in front of the new ones, so a message cut between reads is whole
    // again. CarryLength is cleared only after a successful receive, so an empty one loses
    // nothing.
    std::memcpy(WorkArea.data(), CarryStorage.data(), CarryLength);
    const int n = socket.Receive(WorkArea.data() + CarryLength, static_cast<int>(kMmsReadSize));
    if (n < 1)
        return;
    const size_t total = CarryLength + static_cast<size_t>(n);
    CarryLength = 0;
    ReadBytes = static_cast<size_t>(n);
    Dispatch(total);
}

// Feeds bytes already in memory through the same path as a socket read, in slices of at most
// kMmsReadSize so that carry and slice fit the work area. It stops as soon as a handler takes the
// connection out of the running state.
void MmsSession::HandleRead(const uint8_t* bytes, size_t length) {
    while (length > 0 && State() == CONN_STATE_RUNNING) {
        const size_t n = std::min(length, kMmsReadSize);
        std::memcpy(WorkArea.data(), CarryStorage.data(), CarryLength);
        std::memcpy(WorkArea.data() + CarryLength, bytes, n);
        const size_t total = CarryLength + n;
        CarryLength = 0;
        ReadBytes = n;
        Dispatch(total);
        bytes += n;
        length -= n;
    }
}

// Handles leftover bytes under the current stage without waiting for the socket, such as data
// packets that arrived together with the started-playing report. ReadBytes is 0 because these
// bytes were counted when received.
void MmsSession::ProcessCarried() {
    if (CarryLength == 0 || State() != CONN_STATE_RUNNING)
        return;
    std::memcpy(WorkArea.data(), CarryStorage.data(), CarryLength);
    const size_t total = CarryLength;
    CarryLength = 0;
    ReadBytes = 0;
    Dispatch(total);
}

void MmsSession::Dispatch(size_t total) {
    // The stage is read once, so a handler that changes it does not send the same bytes through a
    // second branch.
    const std::string stage = thread_.Stage();
    try {
        // Puts a zero behind the data, so the work area needs one byte more than the largest carry
        // plus read.
        WorkArea[total] = 0;
        const uint8_t* data = WorkArea.data();
        if (IsWmRtspStage(stage)) {
            WmRtspReply(*this, stage, data, total);
        } else if (stage == "01" || stage == "18" || stage == "02" || stage == "05" ||
                   stage == "1A" || stage == "33") {
            HandshakeReply(stage, data, total);
        } else if (stage == STAGE_MMS_READ_BLOCK) {
            stages_.HeaderBytes(*this, data, total);
        } else if (stage == STAGE_MMS_START_PLAYING) {
            StartPlayingReply(data, total);
        } else if (stage == STAGE_MMS_END_OF_STREAM) {
            // After the end of the stream, only a stream-change report has an effect: it sends the
            // connection back to the header stage with the success mark cleared.
            size_t size = 0;
            if (WholeMessage(data, total, size) && data[36] == MMS_REPORT_STREAM_CHANGE) {
                thread_.SetStage(STAGE_MMS_READ_BLOCK);
                step_.StepSucceeded = 0;
            }
        } else if (stage == STAGE_DATA) {
            stages_.DataBytes(*this, data, total);
        }
    } catch (...) {
        // An exception while recording becomes a network error and ends the wait; none is passed
        // on to the caller.
        if (stage == STAGE_DATA) {
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            step_.EndWait();
        }
    }
}

// True gives a size to work with: the report's own length, or all of `total` for bytes without the
// MMS marks. False means the bytes were put in the carry or the connection was failed, and the
// caller just returns.
bool MmsSession::WholeMessage(const uint8_t* data, size_t total, size_t& size) {
    if (total < 16) {
        KeepRemainder(data, total);
        return false;
    }
    if (!HasMarks(data)) {
        size = total;
        return true;
    }
    // The sum is made in 64 bits so a huge length field cannot wrap. A field of 32 means 48 bytes;
    // with 40 received, all 40 are carried until the rest arrives.
    const uint64_t length = uint64_t{16} + U32At(data + 8);
    if (length < kMmsFrameSize || length > kMmsCarrySize) {
        FailWithError(kBadLengthText);
        return false;
    }
    size = static_cast<size_t>(length);
    if (total < size) {
        KeepRemainder(data, total);
        return false;
    }
    return true;
}

void MmsSession::HandshakeReply(const std::string& stage, const uint8_t* data, size_t total) {
    size_t size = 0;
    if (!WholeMessage(data, total, size))
        return;
    // Bytes that are no MMS report are not what the step waits for.
    const bool report = size >= 37 && HasMarks(data);
    // Bytes that are no report get id 0 and a failing result, so they cannot pass for a success in
    // the branches below.
    const uint8_t id = report ? data[36] : 0;
    const uint32_t result = report ? ResultOf(data, size) : 0xFFFFFFFFu;
    if (stage == STAGE_MMS_CONNECT) {
        if (id != MMS_REPORT_CONNECTED)
            return;
        if (result != 0)
            return FailWithResult(data);
        ConnectReply(data, size);
        Succeed("01");
    } else if (stage == STAGE_MMS_FUNNEL_INFO) {
        if (id != MMS_REPORT_FUNNEL_INFO)
            return;
        result == 0 ? Succeed("18") : FailWithResult(data);
    } else if (stage == STAGE_MMS_CONNECT_FUNNEL) {
        if (id == MMS_REPORT_CONNECTED_FUNNEL) {
            result == 0 ? Succeed("02") : FailWithResult(data);
        } else if (id == MMS_REPORT_DISCONNECTED_FUNNEL) {
            Log(LOG_LEVEL_ERROR, "02" + Text(TextId::g_String1_52));
            Log(LOG_LEVEL_ERROR, MmsErrorText(ResultCode(result)));
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            step_.StepSucceeded = 0;
            step_.EndWait();
        } else {
            // Another report in this stage ends the wait without marking success, whereas the
            // connect and funnel-info stages ignore unexpected ids and go on waiting.
            step_.EndWait();
        }
    } else if (stage == STAGE_MMS_OPEN_FILE) {
        // A challenge in place of the open-file report still counts as a successful step;
        // Unauthorized records that authentication is outstanding.
        if (id == MMS_REPORT_SECURITY_CHALLENGE) {
            if (result == 0 || result == 1) {
                Unauthorized = 1;
                Succeed("05");
            }
        } else if (id == MMS_REPORT_OPEN_FILE) {
            if (result != 0)
                return FailWithResult(data);
            // A value of 2 at offset 63 marks a broadcast, and the size check keeps the read
            // inside the report. The task then becomes live and can no longer be resumed.
            if (size > 63 && data[63] == 2) {
                Log(LOG_LEVEL_INFO, Text(TextId::KV21String11));
                Broadcast = 1;
                CoreLockGuard guard(*Thread().TaskLock);
                Task().LiveStream = 1;
                Task().CanResume = 0;
            }
            Succeed("05");
        }
    } else if (stage == STAGE_MMS_AUTH) {
        AuthReply(id, result);
    } else if (stage == STAGE_MMS_STREAM_SWITCH) {
        if (id == MMS_REPORT_STREAM_SWITCH)
            Succeed("33");
    }
}

// Finds the authentication kind by its name in the report. AuthKind keeps its value when neither
// name is present.
void MmsSession::ConnectReply(const uint8_t* m, size_t size) {
    // The text is UTF-16LE, so letters lie two bytes apart and just the low bytes are compared.
    // "NTLM" at 122 takes 8 bytes and needs a report of at least 130.
    auto textAt = [&](size_t offset, const char* letters) {
        const size_t n = std::strlen(letters);
        if (offset + 2 * n > size)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (m[offset + 2 * i] != static_cast<uint8_t>(letters[i]))
                return false;
        return true;
    };
    if (textAt(122, "NTLM")) {
        Log(LOG_LEVEL_INFO, "encryption type: NTLM");
        AuthKind = MMS_AUTH_NTLM;
    } else if (textAt(118, "BASIC")) {
        Log(LOG_LEVEL_INFO, "encryption type: BASIC");
        AuthKind = MMS_AUTH_BASIC;
    }
}

// BASIC is settled by the open-file report alone. NTLM takes two rounds: the first must bring a
// challenge with result 1, the second the open-file report with result 0. In the NTLM rounds, the
// expected report with another result ends the wait without success; unexpected ids are ignored.
void MmsSession::AuthReply(uint8_t id, uint32_t result) {
    if (AuthKind == MMS_AUTH_BASIC) {
        if (id == MMS_REPORT_OPEN_FILE && result == 0)
            Succeed("1A");
    } else if (AuthKind == MMS_AUTH_NTLM && NtlmRound == 1) {
        if (id == MMS_REPORT_SECURITY_CHALLENGE)
            result == 1 ? Succeed("1A") : step_.EndWait();
    } else if (AuthKind == MMS_AUTH_NTLM && NtlmRound == 2) {
        if (id == MMS_REPORT_OPEN_FILE)
            result == 0 ? Succeed("1A") : step_.EndWait();
    }
}

// Switches to the data stage but does not end the wait. The caller first has to save the bytes
// behind the report, which may already be data packets.
void MmsSession::StartedPlaying() {
    step_.StepSucceeded = 1;
    Log(LOG_LEVEL_SUCCESS, std::string("07 ") + Text(TextId::g_String1_51));
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_1));
    thread_.SetStage(STAGE_DATA);
}

void MmsSession::StartPlayingReply(const uint8_t* data, size_t total) {
    size_t first = 0;
    if (!WholeMessage(data, total, first))
        return;
    const bool report = first >= 37 && HasMarks(data);
    if (report && data[36] == MMS_REPORT_STREAM_SWITCH) {
        // A late stream-switch report: the started-playing report follows.
        size_t second = 0;
        const uint8_t* next = data + first;
        if (!WholeMessage(next, total - first, second)) {
            // WholeMessage kept only the second, cut report. The carry is replaced by both, so the
            // next read meets the stream-switch report again and takes this branch: 48 bytes of it
            // plus 20 of the next give a carry of 68. An empty carry means there was nothing to
            // keep or the connection failed.
            if (CarryLength > 0)
                KeepRemainder(data, total);
            return;
        }
        if (second >= 37 && HasMarks(next) && next[36] == MMS_REPORT_STARTED_PLAYING &&
            ResultOf(next, second) == 0) {
            StartedPlaying();
            if (KeepRemainder(next + second, total - first - second))
                step_.EndWait();
        }
        return;
    }
    if (report && data[36] == MMS_REPORT_STARTED_PLAYING && ResultOf(data, first) == 0)
        StartedPlaying();
    // Whatever the first message was, it is dropped and the rest kept. Without a started-playing
    // report the wait ends with no success mark set here.
    if (KeepRemainder(data + first, total - first))
        step_.EndWait();
}

MmsCommandResult MmsSession::DataCommand(const uint8_t* data, size_t total, size_t p) {
    const size_t left = total - p;
    // Data packets leave here after a single comparison, without the 16 bytes a full check of the
    // marks would need.
    if (left >= 8 && U32At(data + p + 4) != 0xB00BFACE)
        return {MmsCommandStep::NotCommand, p};
    if (left < 16) {
        if (!KeepRemainder(data + p, left))
            return {MmsCommandStep::EndOfPhase, total};
        return {MmsCommandStep::Incomplete, total};
    }
    if (!HasMarks(data + p))
        return {MmsCommandStep::NotCommand, p};
    const uint64_t size = uint64_t{16} + U32At(data + p + 8);
    if (size < kMmsFrameSize || size > kMmsCarrySize) {
        FailWithError(kBadLengthText);
        return {MmsCommandStep::EndOfPhase, total};
    }
    // A cut command is carried from its first byte, so the next read presents it whole. The size
    // check above ensures that it fits.
    if (size > left) {
        if (!KeepRemainder(data + p, left))
            return {MmsCommandStep::EndOfPhase, total};
        return {MmsCommandStep::Incomplete, total};
    }
    const size_t next = p + static_cast<size_t>(size);
    switch (data[p + 36]) {
    case MMS_REPORT_PING:
        // The ping is answered in the middle of the pass, and the packets behind it are handled as
        // usual.
        SendMmsPong();
        return {MmsCommandStep::Continue, next};
    case MMS_REPORT_STREAM_CHANGE:
        // The stream changes to new content: the stage returns to the header step, this phase
        // counts as done, and the rest of the read is dropped.
        thread_.SetStage(STAGE_MMS_READ_BLOCK);
        SetConnState(Conn(), CONN_STATE_DONE);
        step_.EndWait();
        return {MmsCommandStep::EndOfPhase, total};
    case MMS_REPORT_END_OF_STREAM:
        Log(LOG_LEVEL_INFO, "End stream media");
        // Only the stage changes here; DataBytes looks at it after the pass and decides whether
        // the block is complete.
        thread_.SetStage(STAGE_MMS_END_OF_STREAM);
        return {MmsCommandStep::Continue, next};
    default:
        // Once the stream has ended, an unknown command stops the pass; before that it is skipped
        // by its length.
        if (thread_.Stage() == STAGE_MMS_END_OF_STREAM)
            return {MmsCommandStep::StopPass, total};
        return {MmsCommandStep::Continue, next};
    }
}

} // namespace kv
