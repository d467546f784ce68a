#include "streaming/rm/real_replies.h"

#include <vector>

#include "core/task_table.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr const char* kNotRealServer = "The server is not RealServer, cancel.";
constexpr const char* kRefusedKind = "Do not support .mov, .mp4, .swf and .gif files";

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string ValueAfterColon(const std::string& line) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : plat::Trim(line.substr(colon + 1));
}

// Between the first ":" and the first ";", untrimmed; empty without ";".
std::string CookieOf(const std::string& line) {
    const size_t colon = line.find(':');
    const size_t semicolon = line.find(';');
    if (colon == std::string::npos || semicolon == std::string::npos || semicolon < colon)
        return {};
    return line.substr(colon + 1, semicolon - colon - 1);
}

std::string Bounded(const std::string& text, size_t max) {
    return text.substr(0, std::min(text.size(), max));
}

// The last path segment of a Content-Base value.
std::string FileNameOf(const std::string& value) {
    const size_t query = value.find('?');
    if (query != std::string::npos) {
        const size_t slash = value.rfind('/', query);
        const size_t from = slash == std::string::npos ? 0 : slash + 1;
        return value.substr(from, query - from);
    }
    if (!value.empty() && value.back() == '/') {
        const size_t slash = value.rfind('/', value.size() - 2);
        const size_t from = slash == std::string::npos ? 0 : slash + 1;
        return value.substr(from, value.size() - 1 - from);
    }
    const size_t slash = value.rfind('/');
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

bool EndsWith(const std::string& text, const char* end) {
    const std::string e(end);
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

class ReplyScan {
public:
    ReplyScan(RealSessionState& state, const RealReplyContext& context) : s_(state), c_(context) {}

    // Every connection of the task sets the task's cookie; the data file's
    // save reads it under the same lock.
    void SetCookie(const std::string& line) {
        CoreLockGuard guard(g_TaskLock);
        c_.Task->Cookie = CookieOf(line);
    }

    // Returns false when the scan must end the call at once (the decision
    // is then complete).
    bool Line(const std::string& line) {
        const std::string lower = plat::LowerCase(line);
        const std::string& stage = c_.Stage;
        if (stage == STAGE_REAL_OPTIONS && Contains(lower, "session:")) {
            s_.SessionId = ValueAfterColon(line);
        } else if (stage == STAGE_REAL_DESCRIBE && Contains(lower, "etag:")) {
            s_.SessionValue = ValueAfterColon(line);
        } else if (stage == STAGE_REAL_DESCRIBE && Contains(lower, "set-cookie:")) {
            SetCookie(line);
        } else if (stage == STAGE_REAL_DESCRIBE && Contains(lower, "content-base:")) {
            ContentBase(line);
        } else if (Contains(lower, "realchallenge1")) {
            s_.RealChallenge = Bounded(ValueAfterColon(line), kRealChallengeMax);
        } else if (Contains(plat::UpperCase(line), "ALERT")) {
            s_.AlertSeen = 1;
        } else if (lower.compare(0, 7, "server:") == 0) {
            if (!ServerLine(line, lower))
                return false;
        } else if (Contains(lower, "401 unauthorized")) {
            s_.Unauthorized = 1;
        } else if (Contains(lower, "www-authenticate: rn5")) {
            s_.AuthKind = AUTH_KIND_RN5;
        } else if (Contains(lower, "www-authenticate: basic")) {
            s_.AuthKind = AUTH_KIND_BASIC;
        } else if (Contains(lower, "content-length:")) {
            s_.ContentLength = plat::StrToInt(ValueAfterColon(line));
        } else if (stage == STAGE_REAL_SETUP && Contains(lower, "set_parameter")) {
            success = true;
            s_.ServerRequest = 1;
        }
        if (Contains(plat::UpperCase(line), "200 OK")) {
            success = true;
            if (stage == STAGE_REAL_DESCRIBE)
                s_.DescribeBodyPending = 1;
        }
        c_.Log(LOG_LEVEL_RECEIVED, line);
        return true;
    }

    void LastHeaderLine(const std::string& line) {
        c_.Log(LOG_LEVEL_RECEIVED, line);
        const std::string lower = plat::LowerCase(line);
        if (Contains(plat::UpperCase(line), "ALERT")) {
            s_.AlertSeen = 1;
        } else if (Contains(lower, "set-cookie:")) {
            SetCookie(line);
        } else if (Contains(lower, "content-length:")) {
            s_.ContentLength = plat::StrToInt(ValueAfterColon(line));
        } else if (c_.Stage == STAGE_REAL_DESCRIBE && Contains(lower, "content-base:")) {
            ContentBase(line);
        } else if (Contains(lower, "realchallenge1")) {
            s_.RealChallenge = Bounded(ValueAfterColon(line), kRealChallengeMax);
        } else if (Contains(lower, "www-authenticate: rn5")) {
            s_.AuthKind = AUTH_KIND_RN5;
            // The nonce begins past "nonce" and the two characters after it.
            const size_t at = lower.find("nonce");
            const size_t from = at == std::string::npos ? line.size() : at + 7;
            s_.AuthNonce = from < line.size() ? Bounded(line.substr(from), kRealAuthNonceLength)
                                              : std::string();
            s_.AuthParamText =
                line.size() > 18 ? Bounded(line.substr(18), kRealAuthTextMax) : std::string();
            s_.AuthUserText = Bounded(c_.Task->AuthName, kRealAuthTextMax);
            s_.AuthPasswordText = Bounded(c_.Task->AuthPassword, kRealAuthTextMax);
        } else if (Contains(lower, "www-authenticate: basic")) {
            s_.AuthKind = AUTH_KIND_BASIC;
        }
    }

    bool success = false;
    RealReplyDecision decision;

private:
    void ContentBase(const std::string& line) {
        s_.ContentKind = RealContentKind(line);
        if (s_.ContentKind == CONTENT_KIND_SMIL)
            c_.Task->Size = 0;
    }

    bool ServerLine(const std::string& line, const std::string& lower) {
        if (Contains(lower, "server: qtss")) {
            c_.Log(LOG_LEVEL_INFO, line);
            c_.Log(LOG_LEVEL_ERROR, kNotRealServer);
            decision.ConnState = CONN_STATE_STOPPED;
            decision.EndStep = true;
            return false;
        }
        s_.ServerVersion = RealServerVersion(line);
        return true;
    }

    RealSessionState& s_;
    const RealReplyContext& c_;
};

RealReplyDecision NetworkError() {
    RealReplyDecision d;
    d.ConnState = CONN_STATE_NET_ERROR;
    d.EndStep = true;
    return d;
}

RealReplyDecision TakeDescription(RealSessionState& state, std::string bytes) {
    RealReplyDecision d;
    const size_t length = state.ContentLength > 0 ? static_cast<size_t>(state.ContentLength) : 0;
    if (bytes.size() > length)
        bytes.resize(length);
    d.Description = std::move(bytes);
    state.DescribeBodyPending = 0;
    return d;
}

} // namespace

uint8_t RealContentKind(const std::string& line) {
    const std::string name = plat::LowerCase(FileNameOf(plat::Trim(line)));
    if (EndsWith(name, ".ra") || EndsWith(name, ".rm") || EndsWith(name, ".rmvb"))
        return CONTENT_KIND_REALMEDIA;
    if (EndsWith(name, "smi") || EndsWith(name, "smil"))
        return CONTENT_KIND_SMIL;
    if (EndsWith(name, ".mov"))
        return CONTENT_KIND_MOV;
    if (EndsWith(name, ".mp4"))
        return CONTENT_KIND_MP4;
    if (EndsWith(name, ".mp3"))
        return CONTENT_KIND_MP3;
    if (EndsWith(name, ".swf"))
        return CONTENT_KIND_SWF;
    if (EndsWith(name, ".gif"))
        return CONTENT_KIND_GIF;
    return CONTENT_KIND_OTHER;
}

uint8_t RealServerVersion(const std::string& line) {
    if (Contains(plat::LowerCase(line), "helix"))
        return 9;
    if (line.size() < 28 || line[27] < '0' || line[27] > '9')
        return 8;
    const int digit = line[27] - '0';
    return static_cast<uint8_t>(digit < 8 ? 8 : digit > 9 ? 9 : digit);
}

RealReplyDecision HandleRealReplyBytes(RealSessionState& state, const RealReplyContext& context,
                                       const std::string& fresh) {
    if (fresh.empty())
        return {};
    const bool carried = !state.Carry.empty();
    std::string bytes = carried ? state.Carry + fresh : fresh;
    state.Carry.clear();
    // A reply or description beyond what the carry holds fails the step.
    if (bytes.size() > kRealCarryCapacity)
        return NetworkError();
    if (context.Stage == STAGE_REAL_DESCRIBE && (carried || state.DescribeBodyPending == 1)) {
        if (static_cast<int64_t>(bytes.size()) < state.ContentLength) {
            state.Carry = std::move(bytes);
            return {};
        }
        // The whole description is at hand, whatever the reply said about
        // the login before.
        return TakeDescription(state, std::move(bytes));
    }

    ReplyScan scan(state, context);
    std::vector<std::string> lines;
    size_t at = 0;
    std::optional<size_t> bodyAt;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));
            break;
        }
        if (end == at) { // the empty line
            bodyAt = end + 2;
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    try {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (context.Stopped())
                return {};
            if (bodyAt && i + 1 == lines.size()) {
                scan.LastHeaderLine(lines[i]);
            } else if (!scan.Line(lines[i])) {
                return scan.decision;
            }
        }
    } catch (const plat::ConvertError&) {
        return NetworkError();
    }
    const std::string after = bodyAt ? bytes.substr(*bodyAt) : std::string();

    RealReplyDecision d;
    switch (state.ContentKind) {
    case CONTENT_KIND_MOV:
    case CONTENT_KIND_MP4:
    case CONTENT_KIND_SWF:
    case CONTENT_KIND_GIF:
        context.Log(LOG_LEVEL_ERROR, kRefusedKind);
        d.ConnState = CONN_STATE_STOPPED;
        d.EndStep = true;
        return d;
    default:
        break;
    }
    const std::string& stage = context.Stage;
    if (stage == STAGE_REAL_DESCRIBE) {
        if (scan.success) {
            if (static_cast<int64_t>(after.size()) == state.ContentLength)
                return TakeDescription(state, after);
            state.Carry = after;
            return d;
        }
        if (state.Unauthorized == 1) {
            d.StepSucceeded = true;
            d.EndStep = true;
        }
        // Neither: the step waits for the watchdog.
        return d;
    }
    if (stage == STAGE_REAL_PLAY) {
        if (scan.success && state.AlertSeen == 0) {
            d.StepSucceeded = true;
            d.EnterDataStage = true;
            d.DataBytes = after;
        }
        d.EndStep = true;
        return d;
    }
    d.StepSucceeded = scan.success;
    d.EndStep = true;
    return d;
}

} // namespace kv
