#include "tools/net/spool_url_rules.h"

#include <gtest/gtest.h>

#include "tools/net/tests/capture_frames.h"

namespace kv {
namespace {

using test::FrameSpec;
using test::GetRequest;
using test::TcpFrame;

struct RuleCase {
    const char* name;
    std::string payload;
    std::vector<std::string> urls;
    bool endsFile = false;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameUrlsTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FrameUrlsTest, GivesTheUrlsTheFrameNames) {
    const RuleCase& c = GetParam();
    for (bool timestamps : {false, true}) {
        FrameSpec spec;
        spec.Destination = {10, 1, 2, 3};
        spec.TcpTimestamps = timestamps;
        const auto frame = TcpFrame(c.payload, spec);
        const FrameUrls found = ExtractFrameUrls(frame.data(), frame.size());
        EXPECT_EQ(found.Urls, c.urls) << (timestamps ? "with" : "without") << " timestamps";
        EXPECT_EQ(found.EndsFile, c.endsFile);
    }
}

const RuleCase kRuleCases[] = {
    {"GetWithHost", GetRequest("/a.wmv", "127.0.0.1:8080"), {"http://127.0.0.1:8080/a.wmv"}},
    {"GetWithoutHostUsesTheDestination", GetRequest("/b.wmv", ""), {"http://10.1.2.3/b.wmv"}},
    {"PathWithoutSlash", "GET b.wmv HTTP/1.0\r\nhost: h\r\n\r\n", {"http://h/b.wmv"}},
    {"LowerCaseGet", "get /c.asf HTTP/1.1\r\nHOST: h\r\n\r\n", {"http://h/c.asf"}},
    {"RequestToAProxy",
     GetRequest("http://127.0.0.1:81/p.wmv", "127.0.0.1:81"),
     {"http://127.0.0.1:81/p.wmv"}},
    {"LineWithoutItsEndIsNotUsed", "GET /d.wmv HTTP/1.1", {}},
    {"HostLineWithoutEndLeavesTheDestination",
     "GET /d.wmv HTTP/1.1\r\nHost: x",
     {"http://10.1.2.3/d.wmv"}},
    {"EmptyPath", "GET  HTTP/1.1\r\n\r\n", {}},
    {"GetWithoutBlank", "GETX /a.wmv HTTP/1.1\r\n\r\n", {}},
    {"RedirectToMms",
     "HTTP/1.1 302 Found\r\nServer: nginx\r\nLocation: mms://127.0.0.1/live.asf\r\n\r\n",
     {"mms://127.0.0.1/live.asf"}},
    {"RelativeLocation", "HTTP/1.0 302 Moved\r\nlocation:  /x.wmv \r\n\r\n", {"/x.wmv"}},
    {"LocationAfterTheHeadersIsNotRead",
     "HTTP/1.1 200 OK\r\nA: b\r\n\r\nLocation: mms://h/no.asf\r\n\r\n",
     {}},
    {"ReplyWithoutLocation", "HTTP/1.1 200 OK\r\nContent-Type: video/x-ms-asf\r\n\r\n", {}},
    {"Describe",
     "DESCRIBE rtsp://127.0.0.1:554/s.rm RTSP/1.0\r\nCSeq: 2\r\n\r\n",
     {"rtsp://127.0.0.1:554/s.rm"},
     true},
    {"DescribeWithoutVersion", "describe rtsp://h/t.rm", {"rtsp://h/t.rm"}, true},
    {"SetParameter", "SET_PARAMETER rtsp://h/u.asf RTSP/1.0\r\n\r\n", {"rtsp://h/u.asf"}, true},
    {"MmsOpenFile", test::MmsOpenFilePayload(u" show.asf "), {"mms://10.1.2.3/show.asf"}},
    {"MmsPathInUtf16BecomesUtf8",
     test::MmsOpenFilePayload(u"\u00e9t\u00e9.asf"),
     {"mms://10.1.2.3/\xc3\xa9t\xc3\xa9.asf"}},
    {"NonUtf8BytesArePercentEncoded", GetRequest("/\xe9t\xe9.wmv", "h"), {"http://h/%E9t%E9.wmv"}},
    {"ValidUtf8IsKept", GetRequest("/\xc3\xa9.wmv", "h"), {"http://h/\xc3\xa9.wmv"}},
    {"ControlCharacterDropsTheUrl", GetRequest("/a\x01.wmv", "h"), {}},
    {"OtherPayload", "POST /a.wmv HTTP/1.1\r\n\r\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, FrameUrlsTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameUrls, OnlyIpv4TcpInEthernetWithItsHeadersCaptured) {
    const std::string request = GetRequest("/a.wmv", "h");
    auto udp = TcpFrame(request);
    udp[14 + 9] = 17;
    auto ipv6 = TcpFrame(request);
    ipv6[12] = 0x86;
    ipv6[13] = 0xDD;
    FrameSpec withOptions;
    withOptions.IpOptionWords = 2;
    const auto ipOptions = TcpFrame(request, withOptions);
    const auto whole = TcpFrame(request);
    auto shortOffset = TcpFrame(request);
    shortOffset[14 + 20 + 12] = 0x40; // a TCP header of 16 bytes

    EXPECT_TRUE(ExtractFrameUrls(udp.data(), udp.size()).Urls.empty());
    EXPECT_TRUE(ExtractFrameUrls(ipv6.data(), ipv6.size()).Urls.empty());
    EXPECT_TRUE(ExtractFrameUrls(shortOffset.data(), shortOffset.size()).Urls.empty());
    EXPECT_EQ(ExtractFrameUrls(ipOptions.data(), ipOptions.size()).Urls,
              std::vector<std::string>{"http://h/a.wmv"});
    // Headers that end past the captured bytes.
    for (size_t cut : {size_t{13}, size_t{33}, size_t{53}})
        EXPECT_TRUE(ExtractFrameUrls(whole.data(), cut).Urls.empty()) << cut;
    FrameSpec timestamps;
    timestamps.TcpTimestamps = true;
    const auto stamped = TcpFrame(request, timestamps);
    EXPECT_TRUE(ExtractFrameUrls(stamped.data(), 60).Urls.empty());
}

TEST(MatchAnalysisFileType, TestsEachExtensionAgainstTheSettingAsStored) {
    const std::string defaults = ".ASF .WMV .WMA .SWF .RM .GIF .JPG";
    struct Case {
        const char* url;
        std::string types;
        bool match;
    } cases[] = {
        {"http://h/a.wmv", defaults, true},
        {"http://h/a.WMV?x=1.html", defaults, true},
        {"http://h/a.html", defaults, false},
        {"http://h/a.wmv.html", defaults, false},
        {"http://h/a.html?b.wmv", defaults, false},
        {"http://h/a.wmv", ".asf .wmv", false}, // the setting is not upper-cased
        {"http://h/a.RMVB", defaults, false},
        {"http://h/a.sw", defaults, true}, // a plain substring test: ".SW" is in ".SWF"
        {"rtsp://h:554/s.rm", defaults, true},
        {"http://h/noextension", defaults, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchAnalysisFileType(c.url, c.types), c.match) << c.url;
}

} // namespace
} // namespace kv
