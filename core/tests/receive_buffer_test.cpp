/*
 * Checks that a byte buffer counts only committed bytes, copies independently, and stays usable
 * after being emptied, moved from or released.
 */
#include "core/receive_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kv {
namespace {

std::string Text(const ReceiveBuffer& b) {
    // Data() may be null when nothing is stored, and a string must not be built from a null
    // pointer.
    return std::string(b.Data() ? b.Data() : "", b.Size());
}

TEST(ReceiveBuffer, RoomFilledInPlaceCountsOnlyWhatIsCommitted) {
    ReceiveBuffer b;
    b.Append("head", 4);
    // Asks for far more than is written; only the 4 bytes committed below count.
    char* room = b.Room(100000);
    std::memcpy(room, "tail", 4);
    b.Commit(4);
    EXPECT_EQ(Text(b), "headtail");
    b.DropLast(2);
    EXPECT_EQ(Text(b), "headta");
    // Dropping more than the 6 bytes held empties the buffer.
    b.DropLast(50);
    EXPECT_TRUE(b.Empty());
    // Cleared storage is reused for the next bytes.
    b.Append("again", 5);
    EXPECT_EQ(Text(b), "again");
}

TEST(ReceiveBuffer, CopiesHoldTheirOwnBytesAndAMovedFromBufferIsEmptyAndUsable) {
    ReceiveBuffer a;
    a.Append("bytes", 5);
    ReceiveBuffer copy = a;
    copy.Append("+", 1);
    EXPECT_EQ(Text(a), "bytes");
    EXPECT_EQ(Text(copy), "bytes+");

    ReceiveBuffer moved = std::move(a);
    EXPECT_EQ(Text(moved), "bytes");
    EXPECT_TRUE(a.Empty()); // NOLINT(bugprone-use-after-move): the moved-from state is tested
    a.Append("new", 3);
    EXPECT_EQ(Text(a), "new");

    moved.Release();
    EXPECT_TRUE(moved.Empty());
    moved.Append("x", 1);
    EXPECT_EQ(Text(moved), "x");
}

} // namespace
} // namespace kv
