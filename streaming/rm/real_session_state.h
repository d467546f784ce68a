// What one RealMedia RTSP connection keeps between its requests and the
// replies to them: sequence numbers, session and challenge values, the
// authorization the server asked for, what the description said, and the
// bytes carried from one read to the next.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// TVuskThread.Stage of the RealMedia steps.
inline constexpr const char* STAGE_REAL_OPTIONS = "01";
inline constexpr const char* STAGE_REAL_DESCRIBE = "02";
inline constexpr const char* STAGE_REAL_SETUP = "03";
inline constexpr const char* STAGE_REAL_SUBSCRIBE = "04";
inline constexpr const char* STAGE_REAL_PLAY = "05";
inline constexpr const char* STAGE_REAL_REPLY = "07";

constexpr uint8_t AUTH_KIND_NONE = 0;
constexpr uint8_t AUTH_KIND_BASIC = 1;
constexpr uint8_t AUTH_KIND_RN5 = 2;

// The kind of object a Content-Base names.
constexpr uint8_t CONTENT_KIND_REALMEDIA = 0;
constexpr uint8_t CONTENT_KIND_SMIL = 1;
constexpr uint8_t CONTENT_KIND_MOV = 2;
constexpr uint8_t CONTENT_KIND_MP4 = 3;
constexpr uint8_t CONTENT_KIND_MP3 = 4;
constexpr uint8_t CONTENT_KIND_SWF = 5;
constexpr uint8_t CONTENT_KIND_GIF = 6;
constexpr uint8_t CONTENT_KIND_OTHER = 7;

// Bytes a reply or description may take across reads, and per read.
constexpr size_t kRealCarryCapacity = 122892;
constexpr size_t kRealReadSize = 40960;
// The RN5 texts are kept as the 100-byte areas the answer is given.
constexpr size_t kRealAuthTextMax = 99;
constexpr size_t kRealAuthNonceLength = 16;
constexpr size_t kRealChallengeMax = 32;

struct RealSessionState {
    int32_t CSeq = 0;
    std::string SessionId;    // Session of the OPTIONS reply
    std::string SessionValue; // ETag of the DESCRIBE reply, or SessionId
    uint8_t AuthKind = AUTH_KIND_NONE;
    uint8_t Unauthorized = 0;
    std::string AuthNonce;
    std::string AuthParamText, AuthUserText, AuthPasswordText;
    std::string RealChallenge;
    uint8_t ContentKind = CONTENT_KIND_REALMEDIA;
    uint8_t ServerVersion = 8;
    uint8_t ServerRequest = 0;
    uint8_t AlertSeen = 0;
    uint8_t DescribeBodyPending = 0;
    int32_t ContentLength = 0;
    std::string Carry;

    // What the OPTIONS request clears at each pass.
    void ClearPassValues() {
        ContentKind = CONTENT_KIND_REALMEDIA;
        DescribeBodyPending = 0;
    }
};

} // namespace kv
