// The session description of a Windows-Media RTSP DESCRIBE reply: the
// duration or open range, the broadcast mark, the ASF header as Base64 and
// the control values of the streams to set up.  Lines are read one at a
// time; a description read with the reply header (in its read) and one read
// alone take the control values under different rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class DescriptionRead {
    WithReplyHeader, // controls of the audio and video sections
    Alone,           // every control after the header line; "a=type:broadcast" too
};

enum class MediaSection { None, Audio, Video, Application };

// What a line of the description was taken as.
enum class DescriptionLine { Other, Broadcast, Range, Header, Section, Control };

class WmRtspDescriptionReader {
public:
    explicit WmRtspDescriptionReader(DescriptionRead read) : read_(read) {}

    // One line without its CR LF.
    DescriptionLine Line(std::string_view line);

    bool Broadcast() const { return broadcast_; }
    // "a=range:" seen: its end in milliseconds, or nothing for an open range.
    bool RangeSeen() const { return rangeSeen_; }
    std::optional<int64_t> DurationMs() const { return durationMs_; }
    // The decoded header of the last header line; nothing when it did not decode.
    bool HeaderLineSeen() const { return headerLineSeen_; }
    const std::optional<std::string>& Header() const { return header_; }
    const std::vector<std::string>& StreamControls() const { return controls_; }

private:
    DescriptionRead read_;
    MediaSection section_ = MediaSection::None;
    bool broadcast_ = false;
    bool rangeSeen_ = false;
    std::optional<int64_t> durationMs_;
    bool headerLineSeen_ = false;
    std::optional<std::string> header_;
    std::vector<std::string> controls_;
};

// The value of a header line: the text after its first ":", trimmed.
std::string RtspLineValue(std::string_view line);
// The session identifier of a "Session:" value: the text up to its first ";".
std::string RtspSessionId(std::string_view value);

} // namespace kv
