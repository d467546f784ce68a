// The packet dump reader over built dumps: its refusals, its lines and the
// places where a damaged dump ends the listing.
#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "tools/files/kvrt_dump.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::Be;

// A 30-byte header of total length `length` and time stamp `stamp`; its
// other bytes count up from `fill`.
std::string Header(uint32_t length, uint32_t stamp, uint8_t fill = 0x10) {
    std::string h;
    for (int i = 0; i < 30; ++i)
        h += static_cast<char>(fill + i);
    // Each field replaces as many bytes as it takes, so the header stays 30 bytes long with the
    // length at offset 2 and the time stamp at offset 6.
    h.replace(2, 2, Be(length, 2));
    h.replace(6, 4, Be(stamp, 4));
    return h;
}

// A length below 30 still yields a whole header without a body. The test on `length` also keeps
// the unsigned subtraction from wrapping, so Packet(0, 1) is 30 bytes while Packet(34, 500) is the
// header and 4 filler bytes.
std::string Packet(uint32_t length, uint32_t stamp) {
    return Header(length, stamp) + std::string(length > 30 ? length - 30 : 0, '\x77');
}

// The trailer closes the dump: a 4-byte count, then the magic, 8 bytes in all.
std::string Trailer(uint32_t count) {
    return Be(count, 4) + "KVRT";
}

// Each byte becomes two digits and a space, so the line ends in a space and a suffix such as
// "Error !!!" follows it directly.
std::string HexLine(int number, const std::string& header, const std::string& suffix = "") {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = "Packet " + std::to_string(number) + ": ";
    for (const char c : header) {
        // A plain char may be signed. Without the cast a byte from 0x80 up could shift to a
        // negative index into the digits.
        const auto b = static_cast<uint8_t>(c);
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
        line += ' ';
    }
    return line + suffix;
}

struct DumpCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Messages;
    std::vector<std::string> Lines;
};

void PrintTo(const DumpCase& c, std::ostream* os) {
    *os << c.Name;
}

class DumpReaderTest : public ::testing::TestWithParam<DumpCase> {
protected:
    kv::test::TempDir dir_{"kvrtdump"};
};

TEST_P(DumpReaderTest, ListsTheHeaders) {
    const DumpCase& c = GetParam();
    dir_.Write("d.kvrt", c.Bytes);
    test::CapturedRun run;
    // Refusals are collected apart from the listing, so a text sent to the wrong one of the two
    // fails the test.
    std::vector<std::string> messages;
    run.Run.Message = [&messages](const std::string& m) { messages.push_back(m); };
    const DumpReadEnd end = ReadPacketDump(dir_.File("d.kvrt"), run.Run);
    EXPECT_EQ(messages, c.Messages);
    EXPECT_EQ(run.Lines, c.Lines);
    // The expected end follows from the case: one that names a message is a refusal, one without
    // is a listing.
    EXPECT_EQ(end, c.Messages.empty() ? DumpReadEnd::Listed : DumpReadEnd::NotADump);
    EXPECT_EQ(kv::test::ReadFileText(dir_.File("d.kvrt")), c.Bytes);
}

const std::string kEnd = "End....";

// The trailer's count is an upper bound that is tested after a packet, so a count of 0 still lists
// one. A length below 30 gives no next offset: its header is listed and the walk ends there, at
// offset 31 for the 29 behind a 31-byte packet. In the overlap case the file has 31 + 20 + 8 = 59
// bytes, so the trailer starts at 51 while the header at 31 would need to run to 61.
INSTANTIATE_TEST_SUITE_P(
    Dumps, DumpReaderTest,
    ::testing::Values(
        DumpCase{"FiveBytes", "KVRT\x01", {"Error: Read file failed"}, {}},
        DumpCase{"AnotherMagic", Packet(40, 0) + Be(1, 4) + "KVRX", {"Error: No KV Rtsp File"}, {}},
        DumpCase{"OneHeaderAndTheTrailer",
                 Header(30, 7) + Trailer(1),
                 {},
                 {"Packet count = 1", HexLine(1, Header(30, 7)), kEnd}},
        DumpCase{"ADecreasingTimeStamp",
                 Packet(34, 500) + Packet(40, 400) + Trailer(2),
                 {},
                 {"Packet count = 2", HexLine(1, Header(34, 500)),
                  HexLine(2, Header(40, 400), "Error !!!"), kEnd}},
        DumpCase{"ACountOfZeroListsTheFirst",
                 Packet(32, 1) + Packet(32, 2) + Trailer(0),
                 {},
                 {"Packet count = 0", HexLine(1, Header(32, 1)), kEnd}},
        DumpCase{"ALengthOfZero",
                 Packet(0, 1) + Packet(32, 2) + Trailer(5),
                 {},
                 {"Packet count = 5", HexLine(1, Header(0, 1)),
                  "A packet length below its 30-byte header ends the listing, at offset 0", kEnd}},
        DumpCase{"ALengthOf29",
                 Packet(31, 1) + Header(29, 2) + Packet(31, 3) + Trailer(3),
                 {},
                 {"Packet count = 3", HexLine(1, Header(31, 1)), HexLine(2, Header(29, 2)),
                  "A packet length below its 30-byte header ends the listing, at offset 31", kEnd}},
        DumpCase{"AHeaderOverlappingTheTrailer",
                 Packet(31, 1) + Header(30, 2).substr(0, 20) + Trailer(2),
                 {},
                 {"Packet count = 2", HexLine(1, Header(31, 1)),
                  "A packet header reaches into the trailer, the listing ends at offset 31", kEnd}},
        DumpCase{"TheLargestCountOverThreePackets",
                 Packet(30, 1) + Packet(35, 2) + Packet(60, 3) + Trailer(0xFFFFFFFF),
                 {},
                 {"Packet count = 4294967295", HexLine(1, Header(30, 1)), HexLine(2, Header(35, 2)),
                  HexLine(3, Header(60, 3)), kEnd}},
        DumpCase{"ATrailerAlone", Trailer(3), {}, {"Packet count = 3", kEnd}}),
    [](const auto& info) { return std::string(info.param.Name); });

// No message handler is set here, and the refusal is expected among the lines instead.
TEST(DumpReaderMissingTest, AFileThatCannotBeReadIsAFailedRead) {
    test::CapturedRun run;
    EXPECT_EQ(ReadPacketDump("/nonexistent/d.kvrt", run.Run), DumpReadEnd::NotADump);
    EXPECT_EQ(run.Lines, std::vector<std::string>{"Error: Read file failed"});
}

} // namespace
} // namespace kv::tools
