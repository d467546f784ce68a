/*
 * Checks the replaceable window services: a recording fake takes over while it exists, notes calls
 * and keeps task rows per list, and afterwards the silent default answers again.
 */
#include "core/window_services.h"
#include "testsupport/recording_window_services.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(WindowServices, SilentDefaultUntilAFakeIsInstalledAndAfterItIsGone) {
    EXPECT_FALSE(GetWindowServices().AskYesNo("q"));
    {
        test::RecordingWindowServices fake;
        // One answer is scripted, so the first question uses it up and the second gets the default
        // "no".
        fake.ScriptAnswers({true});
        EXPECT_TRUE(GetWindowServices().AskYesNo("Create?"));
        EXPECT_FALSE(GetWindowServices().AskYesNo("Again?"));
        GetWindowServices().PostMainMessage(0x423, 0, 0);
        EXPECT_EQ(fake.PostedCount(0x423), 1);
        EXPECT_EQ(fake.Calls().front(), "AskYesNo Create?");
    }
    // The call returns what was installed before; null shows that the fake removed itself at the
    // end of the block.
    EXPECT_EQ(SetWindowServices(nullptr), nullptr);
}

TEST(WindowServices, FakeRowsAreFoundInDisplayOrderChildrenIncluded) {
    test::RecordingWindowServices fake;
    auto& win = GetWindowServices();
    TaskRow a = fake.AddTopLevelTaskRow(TaskListKind::Downloads, 1);
    TaskRow b = fake.AddTopLevelTaskRow(TaskListKind::Downloads, 2);
    TaskRow child = win.AddChildTaskRow(TaskListKind::Downloads, a, 7);
    // The same task 7 now has a row under both parents, so the search must return the upper one.
    win.AddChildTaskRow(TaskListKind::Downloads, b, 7);
    EXPECT_EQ(win.FindTaskRow(TaskListKind::Downloads, 7), child);
    // 0 means no row, and each list is searched on its own.
    EXPECT_EQ(win.FindTaskRow(TaskListKind::Recordings, 7), 0);
    EXPECT_EQ(fake.RowOutline(TaskListKind::Downloads),
              (std::vector<std::string>{"1", " 7", "2", " 7"}));
    // Removes only the children of a; the row for 7 under b stays.
    win.DeleteChildTaskRows(TaskListKind::Downloads, a);
    EXPECT_EQ(fake.RowOutline(TaskListKind::Downloads), (std::vector<std::string>{"1", "2", " 7"}));
}

} // namespace
} // namespace kv
