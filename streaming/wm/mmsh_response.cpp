/*
 * Reads an HTTP response header from the start of whatever has arrived and sorts what follows it.
 * The reader keeps no state between calls, so an unfinished header is read again from its first
 * byte. ClassifyMmshBody must get the same input, because BodyAt is an offset into it.
 */
#include "streaming/wm/mmsh_response.h"

#include "platform/text.h"

namespace kv {

MmshResponseHeader ReadMmshResponseHeader(std::string_view input) {
    MmshResponseHeader header;
    size_t at = 0;
    while (true) {
        const size_t eol = input.find("\r\n", at);
        if (eol == std::string_view::npos)
            return header;
        const std::string_view line = input.substr(at, eol - at);
        at = eol + 2;
        if (line.empty()) {
            header.Ended = true;
            header.BodyAt = at;
            return header;
        }
        // A line of blanks is skipped, whereas a bare CR LF ends the header.
        if (plat::Trim(line).empty())
            continue;
        header.Lines.emplace_back(line);
        const std::string upper = plat::UpperCase(line);
        const std::string lower = plat::LowerCase(line);
        if (upper.find("HTTP/1.") != std::string::npos && upper.find("200 OK") == std::string::npos)
            header.ErrorStatus = true;
        if (lower.find("features=\"broadcast\"") != std::string::npos)
            header.Broadcast = true;
        // "Content-Length: 5120" gives 5120; a missing colon, a non-number or a negative value
        // sets the bad mark instead.
        if (lower.compare(0, 14, "content-length") == 0) {
            const size_t colon = line.find(':');
            int64_t length = 0;
            if (colon != std::string_view::npos &&
                plat::TryStrToInt64(plat::Trim(line.substr(colon + 1)), length) && length >= 0)
                header.ContentLength = length;
            else
                header.BadContentLength = true;
        }
    }
}

MmshBodyStart ClassifyMmshBody(const MmshResponseHeader& header, std::string_view input) {
    const std::string_view rest = input.substr(header.BodyAt);
    if (rest.empty())
        return MmshBodyStart::Nothing;
    if (header.ContentLength > 0)
        return MmshBodyStart::ContentBody;
    if (rest.size() >= 2 && rest[0] == '$' && rest[1] == 'H')
        return MmshBodyStart::HeaderChunk;
    // A lone "$" may still become "$H", so it counts as nothing yet and the caller can wait for
    // the second byte.
    if (rest.size() < 2 && rest[0] == '$')
        return MmshBodyStart::Nothing;
    return MmshBodyStart::Unexpected;
}

std::string_view AsfHeaderInBody(std::string_view body) {
    // The length is given because the bytes include a zero, at which a view built from the bare
    // literal would end.
    static constexpr std::string_view kHeaderObject(
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA"
        "\x00\x62\xCE\x6C",
        16);
    const size_t at = body.find(kHeaderObject);
    return at == std::string_view::npos ? std::string_view() : body.substr(at);
}

} // namespace kv
