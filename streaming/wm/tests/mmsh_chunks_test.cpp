// The chunk framing of MMS-over-HTTP bodies and the walk of the data stage.
#include "streaming/wm/mmsh_chunks.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Builds framed chunks in memory and checks how they are recognised one at a time and walked in a
// row. A chunk is '$', a type letter and a two-byte length, low byte first, that counts all that
// follows, the eight extension bytes included: a payload of 300 gives 308, sent as 34 01.
// CompleteMmshChunkAt must give nothing until the last byte is there, and then a payload without
// the extension. WalkMmshData must collect packets until it runs out of whole chunks or meets one
// that stops it, and report where it stopped.
std::string Chunk(char type, const std::string& payload, bool extension = true) {
    const std::string body = (extension ? std::string(8, '\x11') : std::string()) + payload;
    std::string c = {'$', type, static_cast<char>(body.size() & 0xFF),
                     static_cast<char>(body.size() >> 8)};
    return c + body;
}

TEST(MmshChunksTest, ChunkIsCompleteOnlyWithAllItsBytes) {
    const std::string header = Chunk('H', std::string(300, 'h'));
    EXPECT_FALSE(CompleteMmshChunkAt(header.substr(0, 3)));
    EXPECT_FALSE(CompleteMmshChunkAt(header.substr(0, header.size() - 1)));
    const std::string withTail = header + "tail";
    const auto chunk = CompleteMmshChunkAt(withTail);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->Type, MMSH_CHUNK_HEADER);
    EXPECT_EQ(chunk->Length, 308u);
    EXPECT_EQ(chunk->Whole, header);
    EXPECT_EQ(chunk->Payload, std::string(300, 'h'));
}

TEST(MmshChunksTest, DataWalk) {
    using Stop = MmshDataWalk::Stop;
    std::string many;
    for (int n = 0; n < 200; ++n)
        many += Chunk('D', std::string(1, static_cast<char>('a' + n % 26)));
    const std::string data = Chunk('D', "packet-1") + Chunk('D', "packet-2");
    const std::string end = Chunk('E', "", false);
    struct Case {
        const char* name;
        std::string input;
        size_t packets;
        Stop stop;
        size_t rest;
    };
    // `rest` is the offset of the first chunk not taken as a packet. `data` is two chunks of 4 + 8
    // + 8 bytes, so the walks that stop behind it report 40. An end chunk counts from its first
    // two bytes, while a data chunk cut at 9 of its 14 bytes has to wait.
    const Case cases[] = {
        {"whole chunks", data, 2, Stop::NeedMore, data.size()},
        {"a cut chunk is left for the next read", data + Chunk('D', "p3").substr(0, 9), 2,
         Stop::NeedMore, data.size()},
        {"end after data in the same read", data + end + Chunk('D', "late"), 2, Stop::End,
         data.size()},
        {"an end cut by the read still ends", data + end.substr(0, 2), 2, Stop::End, data.size()},
        {"a header between packets", data + Chunk('H', "hdr"), 2, Stop::Header, data.size()},
        {"a data chunk shorter than its extension", data + Chunk('D', "abc", false), 2, Stop::Error,
         data.size()},
        {"other letters and the pair chunk are data", Chunk('P', "pair") + Chunk('M', "m"), 2,
         Stop::NeedMore, Chunk('P', "pair").size() + Chunk('M', "m").size()},
        {"many small packets in one read", many, 200, Stop::NeedMore, many.size()},
    };
    for (const Case& c : cases) {
        const MmshDataWalk walk = WalkMmshData(c.input);
        EXPECT_EQ(walk.Packets.size(), c.packets) << c.name;
        EXPECT_EQ(walk.StoppedBy, c.stop) << c.name;
        EXPECT_EQ(walk.Rest, c.rest) << c.name;
    }
    // The table compares only the number of packets, so their contents and order are checked here.
    const MmshDataWalk walk = WalkMmshData(data);
    ASSERT_EQ(walk.Packets.size(), 2u);
    EXPECT_EQ(walk.Packets[0], "packet-1");
    EXPECT_EQ(walk.Packets[1], "packet-2");
}

} // namespace
} // namespace kv
