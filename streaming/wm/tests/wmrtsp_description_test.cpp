// The session description of a Windows-Media RTSP DESCRIBE reply.
#include "streaming/wm/wmrtsp_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// "0&\xB2\x75" and four more bytes: the start of an ASF Header Object.
constexpr const char* kHeaderLine =
    "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64,MCaydY5mzxGm2QCqAGLObA==";

// The first control stands before any m= line, so it belongs to no stream, and the b= line shows
// that a section's control need not follow its m= line directly.
std::vector<std::string> ThreeSections() {
    return {"v=0",
            "a=control:early",
            kHeaderLine,
            "a=range:npt=0.000-3600.000",
            "m=audio 0 RTP/AVP 96",
            "b=AS:64",
            "a=control:audio",
            "m=application 0 RTP/AVP 97",
            "a=control:app",
            "m=video 0 RTP/AVP 98",
            "a=control:video"};
}

// The same lines give two lists: read with the reply header, the control of the m=application
// section is left out, and read alone it is kept. The control named early is in neither list.
TEST(WmRtspDescriptionTest, ControlsTakenDependOnHowTheDescriptionWasRead) {
    struct Case {
        DescriptionRead read;
        std::vector<std::string> controls;
    };
    const Case cases[] = {
        {DescriptionRead::WithReplyHeader, {"audio", "video"}},
        {DescriptionRead::Alone, {"audio", "app", "video"}},
    };
    for (const Case& c : cases) {
        WmRtspDescriptionReader reader(c.read);
        for (const std::string& line : ThreeSections())
            reader.Line(line);
        EXPECT_EQ(reader.StreamControls(), c.controls);
        ASSERT_TRUE(reader.Header());
        // The decoded bytes hold a zero, so the expected string needs its explicit length of 16.
        EXPECT_EQ(*reader.Header(), std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA"
                                                "\x00\x62\xCE\x6C",
                                                16));
        EXPECT_EQ(reader.DurationMs(), 3600000);
    }
}

// An open range and an undecodable header are both seen but give no value, and a control without
// an m= line before it is not taken.
TEST(WmRtspDescriptionTest, RangeBroadcastAndBadHeader) {
    WmRtspDescriptionReader open(DescriptionRead::Alone);
    open.Line("a=range:npt=0.000-");
    open.Line("a=type:broadcast");
    open.Line("a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64,@@@@");
    open.Line("a=control:audio");
    EXPECT_TRUE(open.RangeSeen());
    EXPECT_FALSE(open.DurationMs());
    EXPECT_TRUE(open.Broadcast());
    EXPECT_TRUE(open.HeaderLineSeen());
    EXPECT_FALSE(open.Header());
    EXPECT_TRUE(open.StreamControls().empty());

    // Here the broadcast line leaves Broadcast() false. The end of 1.2345 seconds is 1234.5 ms,
    // and the half millisecond is dropped.
    WmRtspDescriptionReader withHeader(DescriptionRead::WithReplyHeader);
    withHeader.Line("a=type:broadcast");
    withHeader.Line("a=range:npt=0-1.2345");
    EXPECT_FALSE(withHeader.Broadcast());
    EXPECT_EQ(withHeader.DurationMs(), 1234);
}

TEST(WmRtspDescriptionTest, LineValueAndSession) {
    // The value is trimmed at both ends, and a line without a colon gives an empty one.
    EXPECT_EQ(RtspLineValue("X-Playlist-Gen-Id:  17 "), "17");
    EXPECT_EQ(RtspLineValue("no colon"), "");
    EXPECT_EQ(RtspSessionId("81;timeout=60"), "81");
    EXPECT_EQ(RtspSessionId("81"), "81");
}

} // namespace
} // namespace kv
