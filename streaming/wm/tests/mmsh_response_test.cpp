// The response header of MMS-over-HTTP requests and what follows it.
#include "streaming/wm/mmsh_response.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Feeds byte strings to ReadMmshResponseHeader and checks the fields it fills, then passes the
// header with the same bytes to ClassifyMmshBody to see what stands behind the empty line.
// AsfHeaderInBody is checked separately on a describe body built from bytes. The tests share no
// state and need no connection.
TEST(MmshResponseTest, HeaderFieldsAndBodyStart) {
    using Body = MmshBodyStart;
    struct Case {
        const char* name;
        std::string input;
        bool ended;
        bool error;
        bool broadcast;
        int64_t contentLength;
        Body body;
    };
    const Case cases[] = {
        {"describe answer", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n$H\x05\0x", true, false,
         false, 5, Body::ContentBody},
        {"play answer of a broadcast",
         "HTTP/1.0 200 OK\r\nPragma: no-cache, features=\"broadcast\"\r\n\r\n$H", true, false, true,
         0, Body::HeaderChunk},
        {"header cut by the read", "HTTP/1.0 200 OK\r\nContent-Le", false, false, false, 0,
         Body::Nothing},
        {"404 without a body", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n", true, true, false, 0,
         Body::Nothing},
        {"404 with text", "HTTP/1.1 404 Not Found\r\n\r\n<html>", true, true, false, 0,
         Body::Unexpected},
    };
    for (const Case& c : cases) {
        const MmshResponseHeader header = ReadMmshResponseHeader(c.input);
        EXPECT_EQ(header.Ended, c.ended) << c.name;
        EXPECT_EQ(header.ErrorStatus, c.error) << c.name;
        EXPECT_EQ(header.Broadcast, c.broadcast) << c.name;
        EXPECT_EQ(header.ContentLength, c.contentLength) << c.name;
        // What follows the header has a meaning only once the empty line was read, so the body
        // named in the cut case is not compared.
        if (c.ended)
            EXPECT_EQ(ClassifyMmshBody(header, c.input), c.body) << c.name;
    }
    const MmshResponseHeader cut = ReadMmshResponseHeader("HTTP/1.0 200 OK\r\nContent-Le");
    // A line counts once its line end has arrived, so the half "Content-Le" must not appear.
    EXPECT_EQ(cut.Lines, (std::vector<std::string>{"HTTP/1.0 200 OK"}));
    EXPECT_TRUE(
        ReadMmshResponseHeader("HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n").BadContentLength);
}

TEST(MmshResponseTest, DescribeBodyHeaderStartsAtTheHeaderObject) {
    // The length is given because bytes 10 and 12 are zero; without it the string would end after
    // ten bytes.
    const std::string guid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string body = std::string("$H\x20\x00", 4) + std::string(8, '\0') + guid + "rest";
    EXPECT_EQ(AsfHeaderInBody(body), guid + "rest");
    EXPECT_TRUE(AsfHeaderInBody("$H\x04\x00abcd").empty());
}

} // namespace
} // namespace kv
