/*
 * Checks the table of found URLs from the adding of an entry to its effects: the window's list and
 * gauge, the message that stops the sniffer at 600 entries, and the optional queuing of a download
 * task. Entries are numbered from 1, and 0 stands for "not added" or "not found". The table, the
 * settings and the tasks are globals, so each fixture test begins with a fresh CaptureTestEnv that
 * resets them. Its recording window and services show what an added URL set off.
 */
#include "tools/net/capture_results.h"

#include <gtest/gtest.h>

#include "core/task_creation.h"
#include "core/window_messages.h"
#include "tools/net/tests/capture_test_env.h"

namespace kv {
namespace {

class AnalysisResultsTest : public ::testing::Test {
protected:
    test::CaptureTestEnv env;
};

// The percentage is quan / 6, and the halves are the telling cases: 9 gives 1.5 and 15 gives 2.5,
// both rounded to 2, while 21 gives 3.5 and becomes 4. Rounding halves up would make 3 show 1 and
// 303 show 51.
TEST(AnalysisGauge, SharesOfSixHundredRoundHalvesToEven) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},     {1, 0},    {3, 0},   {4, 1},
                                                 {9, 2},     {15, 2},   {21, 4},  {599, 100},
                                                 {600, 100}, {297, 50}, {303, 50}};
    for (const auto& [quan, percent] : cases)
        EXPECT_EQ(AnalysisGaugePercent(quan), percent) << quan;
}

TEST_F(AnalysisResultsTest, ADuplicateIsOneResultAndARemovedOneIsAddedAnew) {
    EXPECT_EQ(AddAnalysisResult("http://h/a.wmv"), 1);
    EXPECT_EQ(AddAnalysisResult("http://h/a.wmv"), 0);
    EXPECT_EQ(AddAnalysisResult("http://h/A.wmv"), 2); // exact, case-sensitive match
    EXPECT_EQ(FindAnalysisResult("http://h/a.wmv"), 1);
    EXPECT_EQ(FindAnalysisResult(""), 0);
    // Removal is a mark on the entry, which keeps its number. The search passes over it, so the
    // same URL next gets number 3 and not its old 1.
    g_AnalysisResults[1].State = ANALYSIS_STATE_REMOVED;
    EXPECT_EQ(FindAnalysisResult("http://h/a.wmv"), 0);
    EXPECT_EQ(AddAnalysisResult("http://h/a.wmv"), 3);
    EXPECT_EQ(env.window.added,
              (std::vector<std::string>{"http://h/a.wmv", "http://h/A.wmv", "http://h/a.wmv"}));
    // One gauge call for each of the three additions and none for the duplicate; even the third
    // entry, at 0.5 percent, still rounds to 0.
    EXPECT_EQ(env.window.gauge, (std::vector<int32_t>{0, 0, 0}));
}

// The stop message belongs to the addition that fills the table. The 601st URL is turned away with
// 0 and must not post it again, as a second toggle could start the sniffer anew.
TEST_F(AnalysisResultsTest, TheSixHundredthStopsTheSnifferOnceAndNoMoreIsAdded) {
    for (int i = 1; i <= 599; ++i)
        ASSERT_EQ(AddAnalysisResult("http://h/" + std::to_string(i) + ".wmv"), i);
    EXPECT_EQ(env.services.PostedCount(WM_TOGGLE_SNIFFER), 0);
    EXPECT_EQ(AddAnalysisResult("http://h/600.wmv"), 600);
    EXPECT_EQ(AddAnalysisResult("http://h/601.wmv"), 0);
    EXPECT_EQ(g_AnalysisResultQuan, 600);
    EXPECT_EQ(env.services.PostedCount(WM_TOGGLE_SNIFFER), 1);
    EXPECT_EQ(env.window.gauge.back(), 100);
    EXPECT_EQ(env.window.added.size(), 600u);
}

TEST_F(AnalysisResultsTest, RemembersTheOrdinaryTaskThatHadTheUrl) {
    ASSERT_TRUE(AddDownTask("http://h/had.wmv", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const int32_t task = FindTaskByUrl("http://h/had.wmv", 0, "", 0, 0, 0, "UNFINISH", "");
    ASSERT_GT(task, 0);
    // The task number is looked up when the result is added, so the task has to exist before this
    // call.
    AddAnalysisResult("http://h/had.wmv");
    AddAnalysisResult("http://h/new.wmv");
    EXPECT_EQ(g_AnalysisResults[1].TaskNo, task);
    EXPECT_EQ(g_AnalysisResults[2].TaskNo, 0);
}

TEST_F(AnalysisResultsTest, KeepsUrlsOfTheListedTypesUnlessAllTypesAreKept) {
    EXPECT_TRUE(KeepAnalysisUrl("http://h/a.wmv"));
    EXPECT_FALSE(KeepAnalysisUrl("http://h/a.html"));
    EXPECT_FALSE(KeepAnalysisUrl(""));
    // Lifts the check of the type but not the refusal of an empty URL.
    CBoxAllType = 1;
    EXPECT_TRUE(KeepAnalysisUrl("http://h/a.html"));
    EXPECT_FALSE(KeepAnalysisUrl(""));
}

TEST_F(AnalysisResultsTest, TheAutomaticDownloadQueuesOneTaskOfAListedTypeAndScheme) {
    AnalysisDownloadAtOnce = 1;
    const int32_t before = g_QueuedTaskQuan;
    AddAnalysisResult("http://h/auto.wmv");
    const int32_t task = FindTaskByUrl("http://h/auto.wmv", 0, "", 0, 0, 0, "UNFINISH", "");
    ASSERT_GT(task, 0);
    EXPECT_EQ(g_QueuedTaskQuan, before + 1);
    // Seen again after the user removed the result: the task is there.
    g_AnalysisResults[1].State = ANALYSIS_STATE_REMOVED;
    AddAnalysisResult("http://h/auto.wmv");
    // The removed URL did get a second entry, yet the unfinished task that already has it keeps
    // another from being queued.
    EXPECT_EQ(g_AnalysisResultQuan, 2);
    EXPECT_EQ(g_QueuedTaskQuan, before + 1);
    // The first two lack a scheme that is accepted and the third has an unlisted type. In the
    // fourth the type comes from the path before the '?', so it counts as .wmv although the whole
    // text ends in .html.
    for (const char* url : {"/x.wmv", "file:///tmp/a.wmv", "http://h/page.html",
                            "http://h/a.wmv?x.html", "mms://h/live.asf"})
        AddAnalysisResult(url);
    EXPECT_EQ(FindTaskByUrl("/x.wmv", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
    EXPECT_EQ(FindTaskByUrl("file:///tmp/a.wmv", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
    EXPECT_EQ(FindTaskByUrl("http://h/page.html", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
    EXPECT_GT(FindTaskByUrl("http://h/a.wmv?x.html", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
    EXPECT_GT(FindTaskByUrl("mms://h/live.asf", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
}

// The counterpart of the test above: with the default settings a result of a listed type queues
// nothing.
TEST_F(AnalysisResultsTest, NoTaskWithoutTheAutomaticDownload) {
    AddAnalysisResult("http://h/auto.wmv");
    EXPECT_EQ(FindTaskByUrl("http://h/auto.wmv", 0, "", 0, 0, 0, "UNFINISH", ""), 0);
}

} // namespace
} // namespace kv
