/*
 * Checks byte layouts by fixed offsets and known values: the ASF simple index object and file id
 * text, the two RDT frame layouts, and the RealMedia header length. Inputs are built in memory,
 * partly by the test support helpers, so no media file is read. Expected sizes are written as
 * numbers rather than taken from the format constants, so a changed constant shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include "media/asf_format.h"
#include "media/rm_format.h"
#include "testsupport/media_fixtures.h"

namespace kv {
namespace {

TEST(AsfFormat, SimpleIndexObjectCarriesTheFileIdAndOneEntry) {
    // The mixed case at the end of the text also checks that both letter cases are accepted as hex
    // digits.
    const auto fileId = AsfFileIdFromText("000102030405060708090a0b0c0d0e0F");
    ASSERT_TRUE(fileId);
    const auto object = BuildSimpleIndexObject(*fileId);
    const std::string bytes(object.begin(), object.end());
    EXPECT_EQ(AsfGuidText(object.data()), "90080033b1e5cf1189f400a0c90349cb");
    // 62 is the whole object: the last field checked below starts at byte 60 and is two bytes
    // long.
    EXPECT_EQ(test::Le64At(bytes, 16), 62u);
    // The id text spells the bytes 0 to 15 in order, so each stored byte must equal its index.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(object[24 + i], i);
    EXPECT_EQ(test::Le64At(bytes, 40), 10000u);
    EXPECT_EQ(test::Le32At(bytes, 48), 1u);
    EXPECT_EQ(test::Le32At(bytes, 52), 1u);
    EXPECT_EQ(test::Le32At(bytes, 56), 0u);
    EXPECT_EQ(object[60] | (object[61] << 8), 1);
}

TEST(AsfFormat, FileIdTextMustBeThirtyTwoHexDigits) {
    // In turn: empty, 31 digits, 33 digits, and 32 characters of which one is not a hex digit.
    for (const char* bad :
         {"", "000102030405060708090A0B0C0D0E0", "000102030405060708090A0B0C0D0E0F0",
          "000102030405060708090A0B0C0D0EXF"})
        EXPECT_FALSE(AsfFileIdFromText(bad)) << bad;
    EXPECT_TRUE(SameAsfGuidText("3026B2758E66CF11A6D900AA0062CE6C",
                                AsfGuidText(kAsfHeaderObjectGuid.data())));
}

TEST(RmFormat, InterleavedFramesAreReadInBothLayouts) {
    struct Case {
        const char* name;
        std::string frame;
        bool data;
        int64_t offset;
        uint8_t stream;
    };
    // Ten bytes make the second layout 13 + 10 + 10 = 33 bytes, longer than the 30-byte
    // look-ahead, so FrameLength must come from the framing and not from the bytes given.
    const std::string payload = "ABCDEFGHIJ";
    const Case cases[] = {
        {"direct", test::BuildInterleavedFrame(0x42, 7000, 1, payload), true, 4, 0x42},
        {"behind short packet", test::BuildInterleavedFrame(0x40, 7000, 1, payload, true), true, 13,
         0x40},
        {"unknown stream byte", test::BuildInterleavedFrame(0x41, 7000, 1, payload), false, 0, 0},
        {"no payload room", std::string("$\0\0\x05\x40\0\0\x01\0", 9), false, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probe = ProbeInterleavedFrame(reinterpret_cast<const uint8_t*>(c.frame.data()),
                                                 std::min(c.frame.size(), kFrameLookAheadSize));
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->FrameLength, static_cast<int64_t>(c.frame.size()));
        EXPECT_EQ(probe->IsData, c.data);
        // The offset and stream columns of the cases that are not data are not compared.
        if (!c.data)
            continue;
        EXPECT_EQ(probe->DataOffset, c.offset);
        EXPECT_EQ(probe->StreamByte, c.stream);
        EXPECT_EQ(probe->TimeStamp, 7000u);
        EXPECT_EQ(probe->Flags, 1);
        EXPECT_EQ(probe->SecondPayloadByte, 'B');
    }
    // Two bytes are fewer than the four framing bytes, so there is no result at all.
    EXPECT_FALSE(ProbeInterleavedFrame(reinterpret_cast<const uint8_t*>("$\0"), 2));
}

TEST(RmFormat, HeaderLengthComesFromTheTaskRecord) {
    DownTaskInfo task;
    task.EditStream().RmTitle = "0123456789";
    // Both the count and the vector must be set, since RmHeaderLength uses the smaller of the two.
    task.EditStream().StreamCount = 2;
    task.EditStream().RtspStreams.resize(2);
    task.EditStream().RtspStreams[0].StreamName = "Audio";
    task.EditStream().RtspStreams[0].MimeType = "audio/x-pn-realaudio";
    task.EditStream().RtspStreams[0].TypeSpecificData = std::string(40, 'x');
    task.EditStream().RtspStreams[1].StreamName = "Video";
    // 18 + CONT (28) + 50 + (46 + 5 + 20 + 40) + (46 + 5)
    EXPECT_EQ(RmHeaderLength(task), 18 + 28 + 50 + 111 + 51);
}

} // namespace
} // namespace kv
