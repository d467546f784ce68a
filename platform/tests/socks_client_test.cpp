/*
 * Drives the client side of a SOCKS handshake with hand-built bytes and no network. Start gives
 * the first request, and Feed takes the proxy's reply bytes and returns what to send next, until
 * the object reports that it is done or has failed. The cases cover the bytes sent for levels 4,
 * 4a and 5, replies that arrive in pieces, and the error kept for each refusal.
 */
#include "platform/socks_client.h"

#include <gtest/gtest.h>

#include "platform/socket_errors.h"

namespace kv::plat {
namespace {

// Goes through integers so that zero bytes and values such as 0xFF can stand in a string, which a
// plain C literal would cut at the first zero.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

TEST(SocksNegotiation, Socks5LoginThenDomainRequestInPiecesKeepsTargetBytes) {
    TSocksNegotiation n({"5", true, "ann", "pw", "files.example", 8080});
    // Version 5 offering two methods: 0 for no login and 2 for name and password.
    EXPECT_EQ(Bytes({5, 2, 0, 2}), n.Start());
    EXPECT_EQ(Bytes({1, 3, 'a', 'n', 'n', 2, 'p', 'w'}), n.Feed("\x05\x02", 2));
    // The length is passed explicitly because the reply contains a zero byte.
    std::string request = n.Feed("\x01\x00", 2);
    // 13 is the length of files.example, and port 8080 is 0x1F90, sent high byte first.
    EXPECT_EQ(Bytes({5, 1, 0, 3, 13}) + "files.example" + Bytes({0x1F, 0x90}), request);
    // A reply with a domain-name bound address, split, followed by target data.
    std::string reply = Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}) + "220 ready";
    // Three bytes end before the address type, so the length of the reply is still unknown. The
    // whole reply takes 11 bytes (5 + 4 + 2); what follows belongs to the target and must be kept
    // for the caller.
    n.Feed(reply.data(), 3);
    EXPECT_FALSE(n.Done());
    n.Feed(reply.data() + 3, reply.size() - 3);
    EXPECT_TRUE(n.Done());
    EXPECT_FALSE(n.Failed());
    EXPECT_EQ("220 ready", n.Leftover());
}

TEST(SocksNegotiation, Socks4AndFourAEncodeTheTarget) {
    TSocksNegotiation four({"4", true, "id", "", "10.1.2.3", 21});
    EXPECT_EQ(Bytes({4, 1, 0, 21, 10, 1, 2, 3, 'i', 'd', 0}), four.Start());
    TSocksNegotiation four_a({"4a", false, "id", "", "ftp.example", 21});
    EXPECT_EQ(Bytes({4, 1, 0, 21, 0, 0, 0, 1, 0}) + "ftp.example" + Bytes({0}), four_a.Start());
    four_a.Feed(Bytes({0, 90, 0, 0, 0, 0, 0, 0}).data(), 8);
    EXPECT_TRUE(four_a.Done());
    // SOCKS 4 cannot carry a host name.
    TSocksNegotiation named({"4", false, "", "", "ftp.example", 21});
    // The failure shows at Start: no bytes to send, and the error is already set.
    EXPECT_EQ("", named.Start());
    EXPECT_EQ(socksHostResolutionFailed, named.Error());
}

// A level 5 refusal can come at the method choice or in the reply to the request, hence two reply
// columns. Level 6 fails in Start, before any reply.
TEST(SocksNegotiation, RefusalsBecomeErrors) {
    struct Row {
        const char* level;
        std::string first_reply;
        std::string second_reply;
        int expected;
    } rows[] = {
        {"5", Bytes({5, 0xFF}), "", socksAuthMethodError},
        {"5", Bytes({4, 0}), "", socksVersionError},
        {"5", Bytes({5, 0}), Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), socksConnectionRefused},
        {"5", Bytes({5, 0}), Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), socksConnectionNotAllowed},
        {"5", Bytes({5, 0}), Bytes({5, 0, 0, 9, 0}), socksUnknownAddressType},
        {"4", Bytes({0, 91, 0, 0, 0, 0, 0, 0}), "", socksRejectedOrFailed},
        {"4", Bytes({0, 93, 0, 0, 0, 0, 0, 0}), "", socksUserCodeRejected},
        {"6", "", "", socksBadLevel},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.level) + " " + std::to_string(r.expected));
        TSocksNegotiation n({r.level, false, "", "", "127.0.0.1", 80});
        n.Start();
        // An empty column means the exchange has already ended, so nothing is fed.
        if (!r.first_reply.empty())
            n.Feed(r.first_reply.data(), r.first_reply.size());
        if (!r.second_reply.empty())
            n.Feed(r.second_reply.data(), r.second_reply.size());
        EXPECT_TRUE(n.Failed());
        EXPECT_FALSE(n.Done());
        EXPECT_EQ(r.expected, n.Error());
    }
}

} // namespace
} // namespace kv::plat
