/*
 * Reads a session description line by line and keeps what the later steps need: duration, ASF
 * header and stream controls. Each line is taken as the first kind it matches, and what earlier
 * lines left behind, the current section and the decoded header, decides whether a control counts.
 * Lines must therefore come in their original order.
 */
#include "streaming/wm/wmrtsp_description.h"

#include <cmath>

#include "core/codecs.h"
#include "platform/text.h"

namespace kv {
namespace {

bool Contains(const std::string& lower, std::string_view text) {
    return lower.find(text) != std::string::npos;
}

// The ASF header of the line's Base64 text (after its first ","); nothing
// when it does not decode.  The decoder's error codes overlap its counts of
// two to five bytes, which no ASF header can be.
std::optional<std::string> DecodedHeader(std::string_view line) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string text = plat::Trim(line.substr(comma + 1));
    // The division drops an unfinished group of four, and the extra 3 bytes make room for it: 10
    // characters give 2 * 3 + 3 = 9.
    std::string buffer(text.size() / 4 * 3 + 3, '\0');
    const int32_t count = DecodeBase64Checked(text, reinterpret_cast<uint8_t*>(buffer.data()));
    if (count <= BASE64_BAD_PAD)
        return std::nullopt;
    buffer.resize(static_cast<size_t>(count));
    return buffer;
}

} // namespace

std::string RtspLineValue(std::string_view line) {
    // Only the first colon splits, so a value that is itself a URL keeps its own.
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : plat::Trim(line.substr(colon + 1));
}

std::string RtspSessionId(std::string_view value) {
    return std::string(value.substr(0, value.find(';')));
}

DescriptionLine WmRtspDescriptionReader::Line(std::string_view line) {
    // The lower-case copy serves only for matching; values are cut from the line itself, as Base64
    // and control names depend on case.
    const std::string lower = plat::LowerCase(line);
    const bool alone = read_ == DescriptionRead::Alone;
    if (alone && Contains(lower, "a=type:broadcast")) {
        broadcast_ = true;
        return DescriptionLine::Broadcast;
    }
    if (Contains(lower, "a=range:")) {
        rangeSeen_ = true;
        // The end is what follows the first dash: "npt=0.000-3600.000" gives 3600000 ms. The limit
        // of 9e15 seconds keeps the product within int64_t, since converting a larger double would
        // be undefined.
        const size_t dash = line.find('-');
        double seconds = 0;
        if (dash != std::string_view::npos &&
            plat::TryStrToFloat(plat::Trim(line.substr(dash + 1)), seconds) &&
            std::isfinite(seconds) && std::fabs(seconds) < 9e15)
            durationMs_ = static_cast<int64_t>(std::trunc(seconds * 1000));
        else
            durationMs_.reset();
        return DescriptionLine::Range;
    }
    if (Contains(lower, "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1")) {
        headerLineSeen_ = true;
        // A later header line replaces an earlier one even when it does not decode.
        header_ = DecodedHeader(line);
        return DescriptionLine::Header;
    }
    if (Contains(lower, "m=application")) {
        section_ = MediaSection::Application;
        return DescriptionLine::Section;
    }
    if (alone && Contains(lower, "a=control:") && header_) {
        controls_.push_back(RtspLineValue(line));
        return DescriptionLine::Control;
    }
    if (Contains(lower, "m=audio")) {
        section_ = MediaSection::Audio;
        return DescriptionLine::Section;
    }
    if (Contains(lower, "m=video")) {
        section_ = MediaSection::Video;
        return DescriptionLine::Section;
    }
    // Controls before the first section belong to no stream, and those of an application section
    // are passed over.
    if (!alone && Contains(lower, "a=control:") &&
        (section_ == MediaSection::Audio || section_ == MediaSection::Video)) {
        controls_.push_back(RtspLineValue(line));
        return DescriptionLine::Control;
    }
    return DescriptionLine::Other;
}

} // namespace kv
