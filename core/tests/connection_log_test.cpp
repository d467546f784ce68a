#include "core/connection_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/task_table.h"
#include "testsupport/recording_window_services.h"

namespace kv {
namespace {

class ConnectionLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTaskTable();
        DownTaskInfo task;
        task.ZibsQuan = 2;
        task.ZibDownLogs.resize(2);
        g_DownTaskInfo.Append(task);
        // The second task is the same but for its Category, whose "!" form makes it a recording;
        // with it the tests tell the selections of the two pages apart.
        task.Category = "!3";
        g_DownTaskInfo.Append(task);
    }
    void TearDown() override { ResetTaskTable(); }
    std::vector<std::string> ViewCalls() const {
        return view_.CallsStartingWith("ConnectionLogLineAdded");
    }
    test::RecordingWindowServices view_;
    plat::ManualClock clock_{plat::EncodeDateTime({2004, 5, 6, 9, 8, 7, 45})};
    // Declared after clock_, so it is made after the clock it installs and destroyed before it.
    plat::ScopedClock useClock_{clock_};
};

TEST_F(ConnectionLogTest, LineFormat) {
    // A line is the level digit, the date and time, a bar and the text. The milliseconds are not
    // padded: 45 gives ":45" and 0 gives ":0".
    EXPECT_EQ(FormatLogLine(LOG_LEVEL_INFO, plat::EncodeDateTime({2004, 5, 6, 9, 8, 7, 45}),
                            "Connect host ok"),
              "22004-05-06 09:08:07:45|Connect host ok");
    EXPECT_EQ(
        FormatLogLine(LOG_LEVEL_ERROR, plat::EncodeDateTime({2026, 12, 31, 23, 59, 0, 0}), ""),
        "42026-12-31 23:59:00:0|");
    AddLog(0, 1, LOG_LEVEL_SENT, "GET / HTTP/1.0");
    EXPECT_EQ(LogLineAt(1, 2, 1), "02004-05-06 09:08:07:45|GET / HTTP/1.0");
}

TEST_F(ConnectionLogTest, TheFiveHundredFirstLineBecomesLineOne) {
    g_SelectedTask = 1;
    g_SelectedConnection = 1;
    for (int i = 1; i <= 500; ++i)
        AddLog(0, 0, LOG_LEVEL_INFO, "line " + std::to_string(i));
    EXPECT_EQ(ViewCalls().size(), 500u);
    EXPECT_EQ(view_.CallsStartingWith("ConnectionLogLineAdded 0 0 restarted").size(), 0u);
    EXPECT_EQ(g_DownTaskInfo.At(1).ZibDownLogs[0].LineCount, 500);
    // Drops the 500 recorded calls so that the next check sees the restart alone.
    view_.Clear();

    // The view is told to start again with this one line.
    AddLog(0, 0, LOG_LEVEL_WARNING, "line 501");
    EXPECT_EQ(g_DownTaskInfo.At(1).ZibDownLogs[0].LineCount, 1);
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"ConnectionLogLineAdded 0 0 restarted "
                                                    "52004-05-06 09:08:07:45|line 501"});
    EXPECT_EQ(LogLineAt(1, 1, 1), "52004-05-06 09:08:07:45|line 501");
    // The previous round's lines stay until overwritten; the round shows one.
    EXPECT_EQ(LogLineAt(1, 1, 2), "22004-05-06 09:08:07:45|line 2");
    EXPECT_EQ(CurrentLogLines(1, 1).size(), 1u);
}

TEST_F(ConnectionLogTest, OnlyTheShownConnectionReachesTheView) {
    g_SelectedTask = 1;
    g_SelectedConnection = 1;
    AddLog(0, 1, LOG_LEVEL_INFO, "other connection");
    EXPECT_TRUE(ViewCalls().empty());
    EXPECT_EQ(CurrentLogLines(1, 2).size(), 1u);

    // A recording goes to the Live Broadcast page's view and selection.
    AddLog(1, 0, LOG_LEVEL_INFO, "recording, not selected there");
    // The ordinary page's selection does not count for a recording, and nothing is selected on the
    // Live Broadcast page yet.
    EXPECT_TRUE(ViewCalls().empty());
    g_SelectedLBTask = 2;
    g_SelectedLBConnection = 1;
    AddLog(1, 0, LOG_LEVEL_INFO, "recording");
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{"ConnectionLogLineAdded 1 0 "
                                                    "22004-05-06 09:08:07:45|recording"});
}

TEST_F(ConnectionLogTest, IgnoredWhileClosingOrOutOfRange) {
    AddLog(0, -1, LOG_LEVEL_INFO, "negative connection");
    AddLog(0, 2, LOG_LEVEL_INFO, "no such connection");
    AddLog(7, 0, LOG_LEVEL_INFO, "no such task");
    // While the flag is set a valid connection is ignored as well; it is cleared before the reads
    // so that they see the log itself.
    g_AppClosing = 1;
    AddLog(0, 0, LOG_LEVEL_INFO, "closing");
    g_AppClosing = 0;
    EXPECT_TRUE(CurrentLogLines(1, 1).empty());
    EXPECT_TRUE(CurrentLogLines(9, 1).empty());
    EXPECT_EQ(LogLineAt(1, 1, 0), "");

    AddConnectionLog(1, 1, LOG_LEVEL_SUCCESS, "ok");
    EXPECT_EQ(CurrentLogLines(1, 1).size(), 1u);
    ClearConnectionLog(1, 1);
    EXPECT_TRUE(CurrentLogLines(1, 1).empty());
}

// Connections may write into another connection's log: every writer takes
// the ring's lock, so no line is lost or torn.
TEST_F(ConnectionLogTest, SeveralThreadsWriteOneRing) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300; // 1200 lines: two full rounds and 200 more
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < kLines; ++i)
                AddLog(0, 0, LOG_LEVEL_INFO, "writer " + std::to_string(w));
        });
    }
    // Reads while the writers run, so that copying the lines out is tried against a ring that is
    // being changed.
    std::thread reader([] {
        for (int i = 0; i < 200; ++i)
            CurrentLogLines(1, 1);
    });
    for (auto& t : writers)
        t.join();
    reader.join();
    const auto lines = CurrentLogLines(1, 1);
    ASSERT_EQ(lines.size(), 200u);
    // A line mixed from two writes would break this prefix.
    for (const auto& line : lines)
        EXPECT_EQ(line.rfind("22004-05-06 09:08:07:45|writer ", 0), 0u) << line;
}

TEST(LogLevelImageTest, PicturesOfTheLevels) {
    const int32_t expected[] = {0, 1, 2, 3, 17, 31};
    for (int32_t level = 0; level <= 5; ++level)
        EXPECT_EQ(LogLevelImageIndex(level), expected[level]);
}

} // namespace
} // namespace kv
