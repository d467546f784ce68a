/*
 * Reads sizes and reply codes out of raw server text and cuts a URL path in two. HTTP and FTP
 * sizes go through the same strict parser, SizeOf, where 0 covers both an unusable number and a
 * real size of zero. Nothing is kept between calls.
 */
#include "tools/net/verify_answers.h"

#include <cctype>

#include "platform/text.h"

namespace kv {

namespace {

// The value of the header `name` (any case), trimmed; false when absent.
bool HeaderValue(const std::vector<std::string>& headers, std::string_view name,
                 std::string& value) {
    for (const std::string& line : headers) {
        // Cutting at the first colon keeps later colons in the value. A line without one, such as
        // a status line, is skipped, and the first matching header wins.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || !plat::SameText(plat::Trim(line.substr(0, colon)), name))
            continue;
        value = plat::Trim(line.substr(colon + 1));
        return true;
    }
    return false;
}

int32_t SizeOf(std::string_view text) {
    int64_t size = 0;
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
        !plat::TryStrToInt64(text, size) || size > INT32_MAX)
        return 0;
    return static_cast<int32_t>(size);
}

} // namespace

int32_t SizeOfHeadAnswer(int32_t statusCode, const std::vector<std::string>& headers) {
    if (statusCode < 200 || statusCode > 299)
        return 0;
    std::string value;
    if (statusCode == 206) {
        // "bytes 0-99/5000": the total after the "/".
        if (!HeaderValue(headers, "Content-Range", value))
            return 0;
        const size_t slash = value.rfind('/');
        return slash == std::string::npos ? 0 : SizeOf(plat::Trim(value.substr(slash + 1)));
    }
    return HeaderValue(headers, "Content-Length", value) ? SizeOf(value) : 0;
}

int32_t FtpReplyCodeOf(const std::string& line) {
    if (line.size() < 5)
        return -1;
    int32_t code = 0;
    // "< 213 1234" has its code at indices 2 to 4, so code grows 2, 21, 213.
    for (size_t i = 2; i < 5; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

int32_t FtpSizeOfReply(const std::string& line) {
    return line.size() < 6 ? 0 : SizeOf(plat::Trim(line.substr(5)));
}

void SplitUrlPath(const std::string& path, std::string& folder, std::string& fileName) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    // "/pub/a.zip" gives "/pub/" and "a.zip"; "/pub/" gives an empty file name.
    folder = path.substr(0, slash + 1);
    fileName = path.substr(slash + 1);
}

} // namespace kv
