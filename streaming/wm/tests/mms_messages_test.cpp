// The client's MMS messages byte for byte.
#include "streaming/wm/mms_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// The message builders are called with fixed arguments, and their output is compared at fixed
// offsets. Every message has the same 40-byte start, checked in one table, and the later tests
// look at the bytes from offset 40 on, where the messages differ. Numbers are read back as
// little-endian and byte runs are compared as hex text, so a failure prints readable values.
uint32_t U32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s.at(at + static_cast<size_t>(i)));
    return v;
}

// The loop variable is unsigned, since a negative char would give a negative index after the
// shift.
std::string Hex(const std::string& bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

TEST(MmsMessagesTest, FrameFieldsFollowTheBodyLength) {
    struct Case {
        const char* name;
        std::string message;
        size_t size;
        uint32_t id;
        uint32_t sequence;
    };
    // Each row gives the whole size, the id at offset 36 and the sequence number at offset 20. The
    // login form of the read block has the same size as the plain one.
    const Case cases[] = {
        {"connect", BuildMmsConnect(), 180, 0x00030001, 0},
        {"funnel info", BuildMmsFunnelInfo(), 48, 0x00030018, 0},
        {"open file", BuildMmsOpenFile("/live/a b.asf", MMS_AUTH_NONE), 82, 0x00030005, 3},
        {"read block", BuildMmsReadBlock(false), 88, 0x00030015, 4},
        {"read block, login", BuildMmsReadBlock(true), 88, 0x00030015, 4},
        {"stream switch", BuildMmsStreamSwitch(3), 70, 0x00030033, 5},
        {"start playing", BuildMmsStartPlaying(false, 0), 72, 0x00030007, 6},
        {"pong", BuildMmsPong(), 48, 0x0003001B, 6},
        {"end", BuildMmsEndOfStream(), 48, 0x0004001E, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& m = c.message;
        ASSERT_EQ(m.size(), c.size);
        // The id and what follows it begin at offset 36, so l leaves out the 36 bytes before. For
        // the connect message l is 180 - 36 = 144.
        const auto l = static_cast<uint32_t>(m.size() - 36);
        EXPECT_EQ(Hex(m.substr(0, 8)), "01000000CEFA0BB0");
        EXPECT_EQ(U32At(m, 8), l + 20);
        EXPECT_EQ(m.substr(12, 4), "MMS ");
        // The division rounds down: for connect (144 + 20) / 8 is 20.5 and the field holds 20. In
        // the same way (144 + 4) / 8 gives 18.
        EXPECT_EQ(U32At(m, 16), (l + 20) / 8);
        EXPECT_EQ(U32At(m, 20), c.sequence);
        EXPECT_EQ(Hex(m.substr(24, 8)), "0000000000000000");
        EXPECT_EQ(U32At(m, 32), (l + 4) / 8);
        EXPECT_EQ(U32At(m, 36), c.id);
    }
    const std::string connect = BuildMmsConnect();
    EXPECT_EQ(U32At(connect, 8), 164u);
    EXPECT_EQ(U32At(connect, 16), 20u);
    EXPECT_EQ(U32At(connect, 32), 18u);
}

TEST(MmsMessagesTest, ConnectNamesThePlayer) {
    const std::string m = BuildMmsConnect();
    EXPECT_EQ(Hex(m.substr(40, 12)), "F0F0F0F00B0004001C000300");
    // The player text has 61 characters, so it takes 122 bytes as UTF-16. It ends at 174, and six
    // zero bytes fill the message up to 180.
    EXPECT_EQ(m.substr(52, 122),
              Utf16Le("NSPlayer/9.00.00.2980; {7E667F5D-A661-495E-A512-F55686DDA178}"));
    EXPECT_EQ(m.substr(174), std::string(6, '\0'));
}

TEST(MmsMessagesTest, OpenFileSendsThePathWithoutItsSlash) {
    const std::string plain = BuildMmsOpenFile("/live/a b.asf", MMS_AUTH_NONE);
    EXPECT_EQ(Hex(plain.substr(40, 16)), "01000000FFFFFFFF0000000000000000");
    // Twelve characters remain without the leading slash, so the path covers bytes 56 to 79 and a
    // two-byte terminator follows.
    EXPECT_EQ(plain.substr(56, 24), Utf16Le("live/a b.asf"));
    EXPECT_EQ(plain.substr(80), std::string(2, '\0'));
    // NTLM adds the three characters "265".
    const std::string ntlm = BuildMmsOpenFile("/live/a b.asf", MMS_AUTH_NTLM);
    EXPECT_EQ(ntlm.size(), 88u);
    // The three characters come after the path's terminator, at 80 + 2 = 82, and have no
    // terminator of their own: 82 + 6 = 88.
    EXPECT_EQ(Hex(ntlm.substr(82)), "320036003500");
    // UTF-8 text becomes UTF-16LE, a character beyond the BMP a pair.
    EXPECT_EQ(Hex(Utf16Le("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5")), "E900AC203CD8B5DF");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD.
    EXPECT_EQ(Hex(Utf16Le("\xFF")), "FDFF");
}

TEST(MmsMessagesTest, TransportTextPrefersAnAddressOutside192168) {
    struct Case {
        std::vector<std::string> ips;
        const char* text;
    };
    // Without any address the host part stays empty, which leaves three backslashes in a row. An
    // address in 192.168 is taken when the list has no other, even though it is passed over when
    // it comes first in a longer list.
    const Case cases[] = {
        {{}, "\\\\\\TCP\\5001"},
        {{"192.168.1.20", "10.1.2.3"}, "\\\\10.1.2.3\\TCP\\5001"},
        {{"192.168.1.20"}, "\\\\192.168.1.20\\TCP\\5001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MmsTransportText(FunnelLocalAddress(c.ips), 5001), c.text);
    const std::string m = BuildMmsConnectFunnel("\\\\10.1.2.3\\TCP\\5001");
    EXPECT_EQ(Hex(m.substr(40, 20)), "F0F0F0F0FFFFFFFF000000000000A00002000000");
    // The last piece is built with an explicit length because it contains zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(m.substr(60),
              Utf16Le("\\\\10.1.2.3\\TCP\\5001") + std::string(2, '\0') + std::string("7\0E\0", 4));
}

TEST(MmsMessagesTest, SecurityResponseByKind) {
    const std::string basic = BuildMmsSecurityResponse(MMS_AUTH_BASIC, 0, "", "");
    EXPECT_EQ(Hex(basic.substr(24, 8)), "4260E5D0225B1940"); // 6.339
    EXPECT_EQ(Hex(basic.substr(40, 12)), "010000000100000004000000");
    // This is Base64 of a lone colon: with an empty user and password the user:password form is
    // still sent.
    EXPECT_EQ(basic.substr(52, 4), "Og==");
    EXPECT_EQ(basic.substr(56), Utf16Le(".wmv"));
    EXPECT_EQ(BuildMmsSecurityResponse(MMS_AUTH_BASIC, 0, "user", "pw").substr(52, 12),
              "dXNlcjpwdw==");

    // The first two NTLM rounds carry the same 64 bytes after offset 48: 28 of fields, the 8-byte
    // NTLMSSP signature, 24 beginning with message type 1, and 4 of text.
    for (int round : {1, 2}) {
        const std::string ntlm = BuildMmsSecurityResponse(MMS_AUTH_NTLM, round, "u", "p");
        ASSERT_EQ(ntlm.size(), 48u + 64u);
        EXPECT_EQ(Hex(ntlm.substr(48, 28)),
                  "3800000000000000010000000000000020000000020000000C000000");
        EXPECT_EQ(ntlm.substr(76, 8), std::string("NTLMSSP\0", 8));
        EXPECT_EQ(Hex(ntlm.substr(84, 24)), "0100000007820"
                                            "0A0" +
                                                std::string(32, '0'));
        EXPECT_EQ(Hex(ntlm.substr(108)), "6E002E00");
    }
    // A third round and a kind without authentication both give a bare 48-byte message with no
    // credentials in it.
    EXPECT_EQ(BuildMmsSecurityResponse(MMS_AUTH_NTLM, 3, "u", "p").size(), 48u);
    EXPECT_EQ(BuildMmsSecurityResponse(MMS_AUTH_NONE, 0, "u", "p").size(), 48u);
}

TEST(MmsMessagesTest, StreamSwitchNumbersTheStreamsInOrder) {
    const std::string m = BuildMmsStreamSwitch(3);
    // After the count come six bytes for each stream, with its number in the middle, starting at
    // 1. With the 4 bytes before and the 8 after them that is 4 + 18 + 8 = 30, hence the size of
    // 70.
    EXPECT_EQ(Hex(m.substr(40)), "03000000"
                                 "FFFF01000000"
                                 "FFFF02000000"
                                 "FFFF03000000"
                                 "00000020AC400200");
}

TEST(MmsMessagesTest, StartPlayingCarriesTheStartPacket) {
    EXPECT_EQ(Hex(BuildMmsStartPlaying(false, 0).substr(56, 8)), "FFFFFFFFFFFFFFFF");
    // The packet number 74565 is 0x12345 and appears as 45230100 at offset 60. Without a start
    // packet the same four bytes are FFFFFFFF.
    const std::string m = BuildMmsStartPlaying(true, 74565);
    EXPECT_EQ(Hex(m.substr(40, 8)), "02000000FFFF0100");
    EXPECT_EQ(Hex(m.substr(56, 16)), "FFFFFFFF452301000000000000000000");
    EXPECT_EQ(Hex(BuildMmsReadBlock(false).substr(40)),
              "01000000000000000000000000000000FFFFFFFF35003900"
              "0000000000000000000000000020AC400200000000000000");
    EXPECT_EQ(Hex(BuildMmsReadBlock(true).substr(40, 24)),
              "02000000000000000000000000800000FFFFFFFF00000000");
}

} // namespace
} // namespace kv
