// The describe and play requests of MMS over HTTP, line by line.
#include "streaming/wm/mmsh_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// Joins the expected lines as they go over the wire, each ended by CR LF and the last followed by
// an empty line. Both tests compare the request twice: its bytes against this text and its logged
// lines against the list. The HeaderFetched field picks the kind of request, false for describe
// over HTTP/1.1 and true for play over HTTP/1.0.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + "\r\n";
}

TEST(MmshRequestTest, DescribeRequestLines) {
    const std::vector<std::string> lines = {
        "GET /live/a%20b.asf HTTP/1.1",
        "Accept: */*",
        "User-Agent: NSPlayer/9.0.0.2980",
        "Host: media.example",
        "X-Accept-Authentication: NTLM, Digest, Basic",
        "Pragma: version11-enabled=1",
        "Pragma: no-cache,rate=1.000,stream-time=0,stream-offset=0:0,packet-num=4294967295,"
        "max-duration=0",
        "Pragma: packet-pair-experiment=1",
        "Pragma: pipeline-experiment=1",
        "Supported: com.microsoft.wm.srvppair, com.microsoft.wm.sswitch, com.microsoft.wm.predstrm",
        "Pragma: xClientGUID={E2C51697-9D7C-473D-B49E-0B25F4F52DDA}",
        "Accept-Language: zh-CN, *;q=0.1",
    };
    // The blank in the path must come out as %20. The two stream counts leave no trace here; only
    // the play request lists streams.
    const TextRequest request = BuildMmshRequest({"/live/a b.asf", "media.example", false, 1, 1});
    EXPECT_EQ(request.Bytes, Joined(lines));
    EXPECT_EQ(request.Logged, lines);
}

TEST(MmshRequestTest, PlayRequestNumbersTheStreamsAndLogsTheEntriesWithoutTheFinalBlank) {
    std::vector<std::string> lines = {
        "GET /x.asf HTTP/1.0",
        "Accept: */*",
        "User-Agent: NSPlayer/9.0.0.2980",
        "Host: 127.0.0.1",
        "X-Accept-Authentication: NTLM, Digest, Basic",
        "Pragma: no-cache,rate=1.000,stream-time=0,stream-offset=4294967295:4294967295,"
        "packet-num=4294967295,max-duration=0",
        "Pragma: xPlayStrm=1",
        "Pragma: xClientGUID={E2C51697-9D7C-473D-B49E-0B25F4F52DDA}",
        "Pragma: stream-switch-count=2",
        "Pragma: stream-switch-entry=ffff:1:0 ffff:2:0 ",
        "Accept-Language: zh-CN, *;q=0.1",
    };
    const TextRequest request = BuildMmshRequest({"/x.asf", "127.0.0.1", true, 1, 1});
    EXPECT_EQ(request.Bytes, Joined(lines));
    // Only the log loses the blank after the last entry, so this line is changed after the bytes
    // have been compared. Index 9 counts the two joined literals above as one line.
    lines[9] = "Pragma: stream-switch-entry=ffff:1:0 ffff:2:0";
    EXPECT_EQ(request.Logged, lines);
}

} // namespace
} // namespace kv
