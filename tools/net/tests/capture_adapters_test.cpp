// The adapter list read from libpcap's devices: trimmed, at most five, and
// empty when the devices cannot be read.
#include <gtest/gtest.h>

#include "tools/net/capture_adapters.h"

namespace kv {
namespace {

// The adapter list and the lister are global, so they are reset around each test to keep one
// test's devices out of the next.
class CaptureAdaptersTest : public ::testing::Test {
protected:
    CaptureAdaptersTest() { ResetAdapters(); }
    ~CaptureAdaptersTest() override {
        SetAdapterLister({});
        ResetAdapters();
    }
};

TEST_F(CaptureAdaptersTest, FiveTrimmedEntriesAreKept) {
    SetAdapterLister([](std::vector<plat::CaptureDevice>& out, std::string&) {
        // Seven devices are offered, two more than the list keeps, with spaces and a tab around
        // the names to be trimmed.
        for (int i = 1; i <= 7; ++i)
            out.push_back({" eth" + std::to_string(i) + "\t", "  Card " + std::to_string(i)});
        return true;
    });
    EXPECT_TRUE(GetAdapterList());
    ASSERT_EQ(g_AdapterQuan, 5);
    // The list is counted from 1, so the fifth entry is the last.
    EXPECT_EQ(g_AdapterList[1].Name, "eth1");
    EXPECT_EQ(g_AdapterList[1].Description, "Card 1");
    EXPECT_EQ(g_AdapterList[5].Name, "eth5");
}

TEST_F(CaptureAdaptersTest, AnUnreadableListLeavesItEmpty) {
    SetAdapterLister([](std::vector<plat::CaptureDevice>& out, std::string&) {
        out.push_back({"eth0", "Card"});
        return true;
    });
    // Fills the list first, so that the zero at the end shows that old entries were cleared. The
    // second lister adds a device before it fails, and that one must not be kept either.
    ASSERT_TRUE(GetAdapterList());
    ASSERT_EQ(g_AdapterQuan, 1);
    SetAdapterLister([](std::vector<plat::CaptureDevice>& out, std::string& error) {
        out.push_back({"eth9", "half read"});
        error = "permission denied";
        return false;
    });
    EXPECT_TRUE(GetAdapterList());
    EXPECT_EQ(g_AdapterQuan, 0);
}

TEST_F(CaptureAdaptersTest, LibpcapListsLoopback) {
    ASSERT_TRUE(GetAdapterList());
    bool loopback = false;
    for (int32_t i = 1; i <= g_AdapterQuan; ++i)
        loopback = loopback || (g_AdapterList[i].Name == "lo" &&
                                g_AdapterList[i].Description == "Loopback, 127.0.0.1");
    // A full list also passes, because the loopback device may come after the entries that were
    // kept.
    EXPECT_TRUE(loopback || g_AdapterQuan == kAdapterListMax);
}

} // namespace
} // namespace kv
