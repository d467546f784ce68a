/*
 * Writes the text of one GET request, describe or play by HeaderFetched. AddLine puts a line into
 * both the wire bytes and the log list, which keeps the two in the same order; the stream-switch
 * entries are appended by hand because their logged form differs from what is sent.
 */
#include "streaming/wm/mmsh_request.h"

#include "core/url_helpers.h"

namespace kv {
namespace {

void AddLine(TextRequest& request, const std::string& line) {
    request.Bytes += line;
    request.Bytes += "\r\n";
    request.Logged.push_back(line);
}

} // namespace

TextRequest BuildMmshRequest(const MmshRequestFields& fields) {
    const bool describe = !fields.HeaderFetched;
    TextRequest request;
    AddLine(request, "GET " + EscapeUrl(fields.UrlPath) + (describe ? " HTTP/1.1" : " HTTP/1.0"));
    AddLine(request, "Accept: */*");
    AddLine(request, "User-Agent: NSPlayer/9.0.0.2980");
    AddLine(request, "Host: " + fields.UrlHost);
    AddLine(request, "X-Accept-Authentication: NTLM, Digest, Basic");
    if (describe) {
        AddLine(request, "Pragma: version11-enabled=1");
        AddLine(request, "Pragma: no-cache,rate=1.000,stream-time=0,stream-offset=0:0,"
                         "packet-num=4294967295,max-duration=0");
        AddLine(request, "Pragma: packet-pair-experiment=1");
        AddLine(request, "Pragma: pipeline-experiment=1");
        AddLine(request, "Supported: com.microsoft.wm.srvppair, com.microsoft.wm.sswitch, "
                         "com.microsoft.wm.predstrm");
    } else {
        AddLine(request,
                "Pragma: no-cache,rate=1.000,stream-time=0,"
                "stream-offset=4294967295:4294967295,packet-num=4294967295,max-duration=0");
        AddLine(request, "Pragma: xPlayStrm=1");
    }
    AddLine(request, "Pragma: xClientGUID={E2C51697-9D7C-473D-B49E-0B25F4F52DDA}");
    if (!describe) {
        // One audio and one video stream give a count of 2 and the entries "ffff:1:0 ffff:2:0 ".
        // With both counts at 0 the loop adds nothing and the line ends at its equals sign.
        const int32_t streams = fields.AudioStreams + fields.VideoStreams;
        AddLine(request, "Pragma: stream-switch-count=" + std::to_string(streams));
        std::string entries = "Pragma: stream-switch-entry=";
        for (int32_t n = 1; n <= streams; ++n)
            entries += "ffff:" + std::to_string(n) + ":0 ";
        // Every entry ends in a blank; the log shows the line without the last.
        request.Bytes += entries + "\r\n";
        if (!entries.empty() && entries.back() == ' ')
            entries.pop_back();
        request.Logged.push_back(entries);
    }
    AddLine(request, "Accept-Language: zh-CN, *;q=0.1");
    // The blank line that ends an HTTP header; without it the server would go on waiting for more
    // lines. The log list leaves it out.
    request.Bytes += "\r\n";
    return request;
}

} // namespace kv
