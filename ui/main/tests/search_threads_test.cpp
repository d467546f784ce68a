// The main window's search handlers with the real search threads: a thread
// per engine of the table, none for another id, and the abort handed to a
// running thread.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ui_queue.h"
#include "testsupport/search_page_peer.h"
#include "testsupport/temp_dir.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_results.h"
#include "tools/net/search_thread.h"
#include "ui/main/search_threads.h"

namespace kv::ui {
namespace {

// Drives the search handlers through real threads that talk to a peer inside the test process. The
// setup writes an ini file that points engine 13 at the peer's port and installs the search
// threads over cleared lists. The test's own thread serves the UI queue, so progress shows only
// while the queue is pumped. The factory and engine rows found at the start are put back at the
// end.
class SearchThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        VerityInSearch = 0;
        g_InstallDir = dir_.path();
        dir_.Write("kv.ini",
                   "[SearchEngine]\n13Host=127.0.0.1:" + std::to_string(peer_.port()) + "\n");
        // Must follow the write of kv.ini, or engine 13 would not get the peer's address.
        LoadSearchEngines();
        plat::UiQueue::Instance().Reopen();
        plat::UiQueue::Instance().BindToCurrentThread();
        ResetHelperThreadLists();
        previousFactory_ = SetHelperThreads(nullptr);
        previousRows_ = SetSearchEngines(nullptr);
        InstallSearchThreads();
        ClearSearchResults();
    }
    void TearDown() override {
        // Lets running threads finish before the lists, factory and rows are taken away.
        plat::UiQueue::Instance().ProcessUntil([] { return RunningSearchThreads() == 0; }, 30000);
        ResetHelperThreadLists();
        SetHelperThreads(previousFactory_);
        SetSearchEngines(previousRows_);
        plat::UiQueue::Instance().Reopen();
        ResetSettings();
    }

    test::TempDir dir_{"kvsearchwin"};
    test::SearchPagePeer peer_;
    HelperThreadFactory* previousFactory_ = nullptr;
    SearchEngineRows* previousRows_ = nullptr;
};

TEST_F(SearchThreadsTest, StartsATableEnginesThreadAndAbortsIt) {
    test::SearchPageReply silent;
    silent.How = test::SearchPageReply::Mode::Silent;
    // With no reply coming, the request stays open and the thread is still running when the abort
    // arrives.
    peer_.SetFallback(silent);
    WMStartSearch("word", 99);
    WMStartSearch("word", 13);
    // Id 99 has no engine but still takes a slot, which stays empty. Engine 13 lands at index 1
    // and so has thread number 2, the number passed to the abort below.
    ASSERT_EQ(g_SearchThreads.size(), 2u);
    EXPECT_FALSE(g_SearchThreads[0]);
    ASSERT_TRUE(g_SearchThreads[1]);
    EXPECT_EQ(EngineThreadNumber(13), 2);
    // Waits until the peer has the request line, so that the abort meets a request under way.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return peer_.RequestLines().size() == 1; }, 20000));
    EXPECT_TRUE(g_SearchThreads[1]->IsRunning());
    EXPECT_EQ(g_SearchThreads[1]->RequestState(), 0);
    WMAbortSearch(2);
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return !g_SearchThreads[1]->IsRunning(); }, 20000));
    EXPECT_EQ(g_SearchThreads[1]->RequestState(), 2);
    EXPECT_EQ(EngineRowOf(13)->SearchState.load(), ENGINE_STATE_DONE);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
}

} // namespace
} // namespace kv::ui
