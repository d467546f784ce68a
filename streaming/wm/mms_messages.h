// The messages an MMS (TCP) client sends, as bytes: the 36-byte frame and
// the body of each command.  Builders take the fields and give the whole
// message; nothing here sends or reads a socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Stage codes of the MMS command steps (TVuskThread.Stage).
inline constexpr const char* STAGE_MMS_CONNECT = "01";
inline constexpr const char* STAGE_MMS_FUNNEL_INFO = "18";
inline constexpr const char* STAGE_MMS_CONNECT_FUNNEL = "02";
inline constexpr const char* STAGE_MMS_OPEN_FILE = "05";
inline constexpr const char* STAGE_MMS_AUTH = "1A";
inline constexpr const char* STAGE_MMS_READ_BLOCK = "15";
inline constexpr const char* STAGE_MMS_STREAM_SWITCH = "33";
inline constexpr const char* STAGE_MMS_START_PLAYING = "07";
inline constexpr const char* STAGE_MMS_END_OF_STREAM = "98";

// Low 16 bits of the client's message ids (0x0003xxxx).
constexpr uint16_t MMS_CMD_CONNECT = 0x01;
constexpr uint16_t MMS_CMD_CONNECT_FUNNEL = 0x02;
constexpr uint16_t MMS_CMD_OPEN_FILE = 0x05;
constexpr uint16_t MMS_CMD_START_PLAYING = 0x07;
constexpr uint16_t MMS_CMD_READ_BLOCK = 0x15;
constexpr uint16_t MMS_CMD_FUNNEL_INFO = 0x18;
constexpr uint16_t MMS_CMD_SECURITY_RESPONSE = 0x1A;
constexpr uint16_t MMS_CMD_PONG = 0x1B;
constexpr uint16_t MMS_CMD_STREAM_SWITCH = 0x33;

// The authentication kind the server's connect report names
// (TVuskThread.AuthKind).
constexpr int32_t MMS_AUTH_NONE = 0;
constexpr int32_t MMS_AUTH_BASIC = 1;
constexpr int32_t MMS_AUTH_NTLM = 2;

// Every MMS message begins with a frame of this size.
constexpr size_t kMmsFrameSize = 36;

// UTF-16LE of UTF-8 text, one unit per character of the Basic Multilingual
// Plane, surrogate pairs above it; an invalid sequence gives U+FFFD.
std::string Utf16Le(std::string_view utf8);

// The local address of the funnel's transport text: the first entry that
// does not contain "192.168", else the first, else empty.
std::string FunnelLocalAddress(const std::vector<std::string>& localIps);
// "\\" + address + "\TCP\" + port.
std::string MmsTransportText(const std::string& localAddress, int localPort);

std::string BuildMmsConnect();
std::string BuildMmsFunnelInfo();
std::string BuildMmsConnectFunnel(const std::string& transportText);
// urlPath is the URL's path in UTF-8 with its leading "/".
std::string BuildMmsOpenFile(const std::string& urlPath, int32_t authKind);
// ntlmRound is the round after its raise by the caller (1 or 2 carry the
// negotiate message, 3 and more nothing).
std::string BuildMmsSecurityResponse(int32_t authKind, int32_t ntlmRound, const std::string& user,
                                     const std::string& password);
std::string BuildMmsReadBlock(bool unauthorized);
std::string BuildMmsStreamSwitch(int32_t streamCount);
std::string BuildMmsStartPlaying(bool unauthorized, uint32_t startPacket);
std::string BuildMmsPong();
std::string BuildMmsEndOfStream();

} // namespace kv
