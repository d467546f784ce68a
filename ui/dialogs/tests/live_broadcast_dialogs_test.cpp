// The live-broadcast dialogs driven as a user would: the properties and
// group dialogs over a headless broadcast tree, the schedule dialog, the
// recorded-file properties, the column list and the pack import.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <map>
#include <sys/stat.h>

#include "core/data_file.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "live/broadcast_pack.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/import_live_broadcast_win.h"
#include "ui/dialogs/lb_columns_visible_wiin.h"
#include "ui/dialogs/lb_schedule_properties.h"
#include "ui/dialogs/live_broadcase_group_win.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/dialogs/update_lb_recorded_files_memo.h"

namespace kv::test {
namespace {

using dialogs::TLiveBroadcaseInfowin;

// Sets up a small broadcast table with a group and a channel inside it, mirrors it in tree_, and
// hooks the dialogs to this object in place of the main page. What a dialog asks of the page lands
// in selectedAfter_, tabs_ and columns_, and changes to entries go to the global table, so a test
// drives a dialog and then reads both sides. The tests below derive from it or use it directly.
class LiveBroadcastDialogTest : public DialogTest {
protected:
    LiveBroadcastDialogTest() {
        // Set before a dialog is built, because new channels take their save folder from it and a
        // folder left without a usable name falls back to it.
        DefaultDownToPath = "C:\\Downloads\\";
        // The second argument of Add is the parent's ID, while the result is a table index. The
        // group gets ID 11, which is why the channel names 11 as its parent, and the channel gets
        // ID 12, which appears as "!12" in category names further down.
        group_ = Add(LB_KIND_GROUP, 1, "Radio", "");
        channel_ = Add(LB_KIND_CHANNEL, 11, "News", "mms://radio.example/news");
        // Runs after both Add calls so that the tree has nodes for the group and the channel;
        // later tests look them up with FindBroadcastNode.
        FillBroadcastTree(tree_);
        BroadcastPageLink link;
        link.Tree = &tree_;
        // The selection is read when a dialog asks for it, so a test may set selected_ at any
        // point before that.
        link.Selected = [this] { return selected_; };
        link.SelectOnly = [this](const BroadcastNode* node) { selectedAfter_ = node; };
        SetBroadcastCategoryTree([this] { return &categories_; });
        link.SetConnectionTabs = [this](const std::vector<std::string>& tabs) { tabs_ = tabs; };
        link.ApplyColumns = [this](const std::string& flags) { columns_ = flags; };
        SetBroadcastPageLink(link);
    }
    ~LiveBroadcastDialogTest() override {
        // Both hooks hold pointers into this fixture. Clearing them here keeps a later test from
        // calling into a destroyed object.
        SetBroadcastPageLink({});
        SetBroadcastCategoryTree({});
    }

    // Appends one entry with just the four given fields set, the rest keeping their defaults, and
    // returns its table index for use with Entry.
    static int32_t Add(uint8_t kind, int32_t parent, const std::string& name,
                       const std::string& url) {
        TLiveBroadcaseInfo e;
        e.Kind = kind;
        e.ParentID = parent;
        e.Name = name;
        e.Location = url;
        return AppendBroadcastEntry(e);
    }
    // Indices start at 1, so Entry(g_LiveBroadcastInfo.Count()) is the entry appended last. The
    // result refers to the table itself, and writing through it changes what the dialogs see.
    static TLiveBroadcaseInfo& Entry(int32_t index) { return g_LiveBroadcastInfo.At(index); }
    // Sends real key presses, so the edit reacts as it does for a user. A read-only line edit
    // ignores keys, which is why the rule fields are filled with Type instead.
    static void Typed(QWidget* form, const char* edit, const std::string& text) {
        auto* line = Find<QLineEdit>(form, edit);
        line->clear();
        QTest::keyClicks(line, QString::fromStdString(text));
    }
    static QTabWidget* Pages(QWidget* form) {
        return Find<QTabWidget>(form, "LiveBroadcasePageControl");
    }

    // Fixes the time at Friday, 1 January 2027, 19:30:15. The tests count on it for default dates,
    // for the time shown in place of an unreadable one, and for the date put into rule URLs.
    plat::ManualClock clock_{plat::EncodeDateTime({2027, 1, 1, 19, 30, 15, 0})};
    // Must follow clock_, which it refers to: members are built in this order and destroyed in
    // reverse. Being members, both are ready before the constructor body adds the first entries.
    plat::ScopedClock scoped_{clock_};
    BroadcastTree tree_;
    CategoryTree categories_;
    // Null stands for nothing selected in the tree.
    const BroadcastNode* selected_ = nullptr;
    // The node a dialog last asked the page to select, or null if none has asked yet.
    const BroadcastNode* selectedAfter_ = nullptr;
    std::vector<std::string> tabs_;
    std::string columns_;
    // Table indices, not IDs; compare them with a node's Index and not with an entry's ParentID.
    int32_t group_ = 0;
    int32_t channel_ = 0;
};

// --- properties: new channels and the checks of OK ---------------------

TEST_F(LiveBroadcastDialogTest, ANewChannelGoesUnderTheSelectionsGroup) {
    // parentId is the ID stored in the new entry, parentNode the table index of the node it hangs
    // under. With the channel selected, the new one becomes its sibling: ParentID is 11 and the
    // parent node is group_.
    const struct {
        const char* name;
        const BroadcastNode* selected;
        int32_t parentId;
        int32_t parentNode;
        const char* file;
    } cases[] = {
        {"nothing selected", nullptr, 1, 1, "morning.asf"},
        {"a channel selected", FindBroadcastNode(tree_, channel_), 11, group_, "noon.asf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selected_ = c.selected;
        const int32_t channels = g_LBChannelQuan;
        TLiveBroadcaseInfowin dialog;
        dialog.show();
        // The surrounding blanks must be gone from the stored name, which is checked as "Morning".
        Typed(&dialog, "LiveBroadcaseName", "  Morning  ");
        Typed(&dialog, "LiveBroadcaseLocation", std::string("mms://radio.example/") + c.file);
        Click(&dialog, "ButtOK");
        EXPECT_FALSE(dialog.isVisible());
        // OK appends at the end of the table, so the count after the click is the new entry's
        // index.
        const int32_t index = g_LiveBroadcastInfo.Count();
        const TLiveBroadcaseInfo& e = Entry(index);
        EXPECT_EQ(e.Kind, LB_KIND_CHANNEL);
        EXPECT_EQ(e.ParentID, c.parentId);
        EXPECT_EQ(e.Name, "Morning");
        EXPECT_EQ(e.Location, std::string("mms://radio.example/") + c.file);
        EXPECT_EQ(e.SaveLocalFile, c.file);
        EXPECT_EQ(e.SaveFolder, "C:\\Downloads\\LiveBroadcast\\");
        EXPECT_EQ(e.ScheduleKind, SCHEDULE_KIND_NONE);
        EXPECT_EQ(e.ScheduleDate, "2027-01-01");
        EXPECT_EQ(e.WeekDays, (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(e.StopAfterSize, 1);
        // The entry holds the size in bytes and the form shows kilobytes, so the default of 1024
        // KB is stored as 1024 << 10 = 1048576.
        EXPECT_EQ(e.StopRecordSize, 1024 << 10);
        EXPECT_EQ(e.StopRecordLength, 2);
        EXPECT_EQ(e.NewFileRule, 1);
        EXPECT_EQ(e.UrlRuleDate, 1);
        EXPECT_EQ(e.ScheduleText, "");
        EXPECT_EQ(g_LBChannelQuan, channels + 1);
        // An ASSERT, since the following lines read through the pointer. The Index check then
        // tells this case's node from the one the case before left in selectedAfter_.
        ASSERT_NE(selectedAfter_, nullptr);
        EXPECT_EQ(selectedAfter_->Index, index);
        EXPECT_EQ(selectedAfter_->Parent->Index, c.parentNode);
        EXPECT_EQ(g_WatchClipboard, 1);
    }
}

TEST_F(LiveBroadcastDialogTest, OkRefusesInOrderAndChangesNothing) {
    // A row gives the input, the one message expected, the page left in front and the control that
    // gets the focus. A null focus marks the duplicate question, which is answered No and moves no
    // focus. The blank-name row also carries a prefix that would be refused with the rule on;
    // reaching the name message shows that it is not checked while the rule is off.
    const struct {
        const char* name;
        const char* url;
        bool rule;
        const char* prefix;
        const char* channelName;
        std::string message;
        int page;
        const char* focus;
    } cases[] = {
        {"unknown scheme", "gopher://radio/x", false, "", "A", Text(TextId::g_String2_2), 0,
         "LiveBroadcaseLocation"},
        {"bad rule prefix", "mms://radio/x", true, "radio/show-", "A", Text(TextId::g_String2_2), 5,
         "LiveBroadcaseLocationRule1"},
        {"blank name", "mms://radio/x", false, "radio/show-", "   ",
         "please input <Live Broadcast Name>", 0, "LiveBroadcaseName"},
        {"duplicate answered No", "mms://radio.example/news", false, "", "A",
         "This Live BroadCast exist, continue?", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t count = g_LiveBroadcastInfo.Count();
        TLiveBroadcaseInfowin dialog;
        dialog.show();
        Typed(&dialog, "LiveBroadcaseName", c.channelName);
        Typed(&dialog, "LiveBroadcaseLocation", c.url);
        Find<QCheckBox>(&dialog, "AutoChangeLiveBroadcastURL")->setChecked(c.rule);
        // setChecked emits no clicked signal, so the click handler is called by hand to bring the
        // rule fields in line with the box.
        dialog.AutoChangeLiveBroadcastURLClick();
        Type(&dialog, "LiveBroadcaseLocationRule1", c.prefix);
        // The answer is queued before the click because the message box opens inside the OK
        // handler.
        dialogs.AnswerBox(c.focus == nullptr ? qtp::MsgResult::No : qtp::MsgResult::Ok);
        // Forgets the boxes of earlier cases, so that BoxTexts holds the message of this click
        // alone.
        dialogs.ClearCalls();
        Click(&dialog, "ButtOK");
        EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Pages(&dialog)->currentIndex(), c.page);
        if (c.focus != nullptr) {
            EXPECT_EQ(dialog.focusWidget(), Find<QWidget>(&dialog, c.focus));
        }
        // A refusal, or No to the duplicate question, must leave the table as long as it was.
        EXPECT_EQ(g_LiveBroadcastInfo.Count(), count);
    }
}

// The counterpart of the bad-prefix row above: with the rule box untouched, OK closes the dialog
// and stores the prefix exactly as it stands.
TEST_F(LiveBroadcastDialogTest, AnyPrefixPassesWhileTheRuleIsOff) {
    TLiveBroadcaseInfowin dialog;
    dialog.show();
    Typed(&dialog, "LiveBroadcaseName", "A");
    Typed(&dialog, "LiveBroadcaseLocation", "http://radio/a");
    // The rule texts are read-only while the rule is off; a pasted prefix stays.
    Type(&dialog, "LiveBroadcaseLocationRule1", "not a url");
    Click(&dialog, "ButtOK");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Entry(g_LiveBroadcastInfo.Count()).UrlRulePrefix, "not a url");
}

TEST_F(LiveBroadcastDialogTest, LeavingAPageNeedsAKnownScheme) {
    TLiveBroadcaseInfowin dialog;
    dialog.show();
    Typed(&dialog, "LiveBroadcaseLocation", "radio/x");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // Changing the index emits currentChanged as a click on the tab does, and that is where the
    // address is checked. "radio/x" has no scheme, so the dialog shows its message, goes back to
    // page 0 and puts the focus on the address.
    Pages(&dialog)->setCurrentIndex(1);
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::KV21String8)});
    EXPECT_EQ(Pages(&dialog)->currentIndex(), 0);
    EXPECT_EQ(dialog.focusWidget(), Find<QWidget>(&dialog, "LiveBroadcaseLocation"));
    Typed(&dialog, "LiveBroadcaseLocation", "mms://radio/x");
    Pages(&dialog)->setCurrentIndex(1);
    EXPECT_EQ(Pages(&dialog)->currentIndex(), 1);
    EXPECT_FALSE(Pages(&dialog)->isTabVisible(3)); // Proxy Server
    EXPECT_FALSE(Pages(&dialog)->isTabVisible(6)); // TestSheet
}

// --- properties: fields ----------------------------------------------------

TEST_F(LiveBroadcastDialogTest, FileAndFolderFieldsAreCleanedOnLeaving) {
    TLiveBroadcaseInfowin dialog;
    dialog.show();
    // After the C++ escapes the typed text is a\b/c:*?.asf. Both slashes, the colon, the star and
    // the question mark are dropped, which leaves abc.asf.
    Typed(&dialog, "SaveLocalFile", "a\\b/c:*?.asf");
    // The exit handler is called directly, so the check does not depend on moving the keyboard
    // focus.
    dialog.SaveLocalFileExit();
    EXPECT_EQ(Find<QLineEdit>(&dialog, "SaveLocalFile")->text().toStdString(), "abc.asf");
    const struct {
        const char* typed;
        const char* shown;
        const char* stored;
    } folders[] = {
        {"music", "music\\", "music\\"},
        {"\\\\", "C:\\Downloads\\", "C:\\Downloads\\"},
        {"/home/me/rec", "\\home\\me\\rec\\", "\\home\\me\\rec\\"},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.typed);
        Typed(&dialog, "SaveLiveToFolder", f.typed);
        dialog.SaveLiveToFolderExit();
        EXPECT_EQ(Find<QLineEdit>(&dialog, "SaveLiveToFolder")->text().toStdString(), f.shown);
        // Goes from the shown form to the stored one, which must leave a folder that is already
        // tidy unchanged.
        EXPECT_EQ(StoredSaveFolder(f.shown, DefaultDownToPath), f.stored);
    }
    // A typed file name no longer follows the URL.
    Typed(&dialog, "LiveBroadcaseLocation", "mms://radio/other.asf");
    EXPECT_EQ(Find<QLineEdit>(&dialog, "SaveLocalFile")->text().toStdString(), "abc.asf");
}

TEST_F(LiveBroadcastDialogTest, AnEditShowsTheEntryAndStoresWholeKilobytes) {
    TLiveBroadcaseInfo& e = Entry(channel_);
    // One and a half kilobytes. The form shows whole kilobytes, here 2, so OK stores 2 * 1024 =
    // 2048 even though the size was not touched.
    e.StopRecordSize = 1536;
    // Not a time of day, so the form shows the clock's 19:30:15 instead.
    e.StartTime = "25:99:00";
    e.EndTime = "21:00:00";
    e.ScheduleKind = SCHEDULE_KIND_WEEKLY;
    // The first element is Monday, so this is Monday and Friday, as the schedule text below spells
    // out.
    e.WeekDays = {1, 0, 0, 0, 1, 0, 0};
    e.UrlRuleDate = 3;
    // One day back from 1 January 2027 is 31 December 2026, which this date rule writes as
    // 12312026 between prefix and suffix.
    e.UrlRuleDateOffset = -1;
    e.UrlRulePrefix = "mms://radio/show-";
    e.UrlRuleSuffix = ".asf";
    TLiveBroadcaseInfowin dialog;
    // The mode and the index must be set before show, because the form is filled from the entry
    // when it appears.
    dialog.EditMode = 1;
    dialog.EditIndex = channel_;
    dialog.show();
    EXPECT_EQ(Find<QSpinBox>(&dialog, "RecordDataSize")->value(), 2);
    EXPECT_EQ(Find<QTimeEdit>(&dialog, "SchedulerStartTimer")->time(), QTime(19, 30, 15));
    EXPECT_TRUE(Find<QRadioButton>(&dialog, "CheckRecordRepeating")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(&dialog, "TestRuleLable")->text().toStdString(),
              "mms://radio/show-12312026.asf");
    Find<QTimeEdit>(&dialog, "SchedulerStartTimer")->setTime(QTime(20, 0, 0));
    auto* size = Find<QSpinBox>(&dialog, "RecordDataSize");
    Click(&dialog, "ButtOK");
    EXPECT_FALSE(dialog.isVisible());
    // e is still the entry in the table: an edit writes into it in place and appends nothing.
    EXPECT_EQ(e.StopRecordSize, 2048);
    EXPECT_EQ(e.StartTime, "20:00:00");
    EXPECT_EQ(e.ScheduleText, "Repeating Monday Friday From 20:00:00 To 21:00:00");
    // Having a weekly schedule, the channel must now be in the list of scheduled broadcasts, here
    // as its first member.
    EXPECT_EQ(g_ScheduledLBList.IndexOf(channel_), 0);
    // The dialog is hidden but still alive, so its spin box can still be used. Setting a value
    // above the maximum holds it at that maximum.
    size->setValue(9999999);
    EXPECT_EQ(size->value(), kMostRecordDataSizeKB);
}

TEST_F(LiveBroadcastDialogTest, AnEditFromTheCategoryTreeRenamesItsNode) {
    CategoryNode* root = categories_.AddNode(nullptr, 0, "livestream", "LiveStream", 0);
    // The category name is "!" followed by the entry's ID, so "!12" is the channel. This is how
    // the dialog finds the node to rename when UpdateCategoryNode is set.
    CategoryNode* node = categories_.AddNode(root, 0, "!12", "News", 0);
    TLiveBroadcaseInfowin dialog;
    dialog.EditMode = 1;
    dialog.UpdateCategoryNode = 1;
    dialog.EditIndex = channel_;
    dialog.show();
    Typed(&dialog, "LiveBroadcaseName", "Late news");
    Click(&dialog, "ButtOK");
    EXPECT_EQ(node->Caption, "Late news");
    EXPECT_EQ(Entry(channel_).Name, "Late news");
}

TEST_F(LiveBroadcastDialogTest, TheAlternativeUrlsToggleTheirRecordFlag) {
    TLiveBroadcaseInfo& e = Entry(channel_);
    // Two addresses for one channel: the first becomes the top row of the list and the second its
    // child. MultiUrlQuan has to agree with the length of the vector.
    e.MultiUrls = {{0, 1, 0, "mms://a/1", 1, 0}, {0, 2, 1, "mms://a/2", 0, 1}};
    e.MultiUrlQuan = 2;
    TLiveBroadcaseInfowin dialog;
    dialog.EditMode = 1;
    dialog.EditIndex = channel_;
    dialog.show();
    auto* list = Find<QTreeWidget>(&dialog, "LBChannelVST");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    ASSERT_EQ(list->topLevelItem(0)->childCount(), 1);
    // The handler works on the current row, so the child is made current first.
    list->setCurrentItem(list->topLevelItem(0)->child(0));
    dialog.LBChannelVSTColumnClick(-1);
    // The flag changes in the table at once; OK was not pressed.
    EXPECT_EQ(e.MultiUrls[1].Record, 0);
}

// --- schedules -------------------------------------------------------------

TEST_F(LiveBroadcastDialogTest, AScheduleForANewChannelCreatesItFirst) {
    // A schedule needs an entry to belong to. Asking for one from an unsaved dialog therefore
    // stores the channel first, then opens the schedule dialog, and leaves the properties dialog
    // editing the stored entry.
    TLiveBroadcaseInfowin dialog;
    dialog.show();
    Typed(&dialog, "LiveBroadcaseName", "Evening");
    Typed(&dialog, "LiveBroadcaseLocation", "mms://radio.example/evening");
    Find<QTimeEdit>(&dialog, "SchedulerStartTimer")->setTime(QTime(20, 0, 0));
    Find<QTimeEdit>(&dialog, "SchedulerEndTimer")->setTime(QTime(21, 0, 0));
    // Registered before ButtNewClick, because that call does not return until the schedule dialog
    // has closed. The callback fills in the dialog and presses its OK while it is open.
    WhenModalShows("LBScheduleProperties", [](QWidget* schedule) {
        Type(schedule, "LBScheduleName", "weekday");
        Find<QRadioButton>(schedule, "CheckRecordRepeating")->click();
        // Takes Monday out, so the stored text begins with Tue.
        Find<QCheckBox>(schedule, "CBoxWeek1")->setChecked(false);
        Find<QTimeEdit>(schedule, "SchedulerStartTimer")->setTime(QTime(20, 0, 0));
        Find<QTimeEdit>(schedule, "SchedulerEndTimer")->setTime(QTime(21, 0, 0));
        Click(schedule, "ButtOK");
    });
    dialog.ButtNewClick();
    const int32_t index = g_LiveBroadcastInfo.Count();
    // Without a new entry the last index would still be the channel of the fixture, and the checks
    // below would read the wrong one.
    ASSERT_GT(index, channel_);
    const TLiveBroadcaseInfo& e = Entry(index);
    EXPECT_EQ(e.Name, "Evening");
    EXPECT_EQ(e.StartTime, "20:00:00");
    EXPECT_EQ(e.EndTime, "21:00:00");
    EXPECT_EQ(e.StopRecordSize, 1024 << 10);
    // The weekly choice belongs to the new schedule in Schedules; the entry's own schedule kind
    // stays as the form had it.
    EXPECT_EQ(e.ScheduleKind, SCHEDULE_KIND_NONE);
    EXPECT_EQ(e.ParentID, LB_ID_FAVORITES); // the tree's first node
    ASSERT_EQ(e.Schedules.size(), 1u);
    // Schedules hold their times as six digits, 200000, while the entry's own StartTime has
    // colons, 20:00:00. The two forms are not interchangeable.
    EXPECT_EQ(e.Schedules[0].StartTime, "200000");
    EXPECT_EQ(e.Schedules[0].Text, " Tue Web Thu Fri Sat Sun from 200000 to 210000");
    // The dialog now edits the entry it has just created.
    EXPECT_EQ(dialog.EditMode, 1);
    EXPECT_EQ(dialog.EditIndex, index);
    EXPECT_EQ(Find<QTreeWidget>(&dialog, "LBScheduleInfoVST")->topLevelItemCount(), 1);
}

// Deleting marks the schedule and takes its row off the list, but the record stays in the entry,
// and CountEnabledSchedules still counts it. Writing the data file and reading it back is what
// removes it.
TEST_F(LiveBroadcastDialogTest, ADeletedScheduleStaysUntilTheNextSave) {
    TLBScheduleInfo s;
    s.BroadcastID = 12;
    s.Name = "night";
    s.Kind = SCHEDULE_KIND_NONE;
    s.State = LB_SCHEDULE_ACTIVE;
    s.Enabled = 1;
    Entry(channel_).Schedules = {s};
    Entry(channel_).ScheduleQuan = 1;
    TLiveBroadcaseInfowin dialog;
    dialog.EditMode = 1;
    dialog.EditIndex = channel_;
    dialog.show();
    auto* list = Find<QTreeWidget>(&dialog, "LBScheduleInfoVST");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The button follows the selection: off while no row is selected, on as soon as one is.
    EXPECT_FALSE(Find<QPushButton>(&dialog, "ButtDelete")->isEnabled());
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(Find<QPushButton>(&dialog, "ButtDelete")->isEnabled());
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    dialog.ButtDeleteClick();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(Entry(channel_).Schedules[0].State, LB_SCHEDULE_DELETED);
    EXPECT_EQ(CountEnabledSchedules(channel_), 1);
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    // Looked up afresh, because loading the file has rebuilt the table.
    EXPECT_TRUE(g_LiveBroadcastInfo.At(channel_).Schedules.empty());
}

// Times are read from six digits and the date from eight: 201500 is 20:15:00 and 20270305 is 5
// March 2027. An end time that cannot be read shows the clock's time, and OK then stores that, so
// the text ends in 193015.
TEST_F(LiveBroadcastDialogTest, AnEditedScheduleReadsItsStoredTimes) {
    TLBScheduleInfo s;
    s.Name = "once";
    s.Kind = SCHEDULE_KIND_ONCE;
    s.StartTime = "201500";
    s.EndTime = "bad";
    s.Date = "20270305";
    s.State = LB_SCHEDULE_ACTIVE;
    Entry(channel_).Schedules = {s};
    Entry(channel_).ScheduleQuan = 1;
    dialogs::TLBScheduleProperties dialog;
    dialog.EditMode = 1;
    dialog.EntryIndex = channel_;
    // Counted from 1, so this is Schedules[0]. OK sets it back to 0.
    dialog.ScheduleIndex = 1;
    dialog.show();
    EXPECT_EQ(Find<QTimeEdit>(&dialog, "SchedulerStartTimer")->time(), QTime(20, 15, 0));
    EXPECT_EQ(Find<QTimeEdit>(&dialog, "SchedulerEndTimer")->time(), QTime(19, 30, 15));
    EXPECT_EQ(Find<QDateEdit>(&dialog, "RecordOnceOnDate")->date(), QDate(2027, 3, 5));
    EXPECT_TRUE(Find<QRadioButton>(&dialog, "CheckRecordOnceOn")->isChecked());
    Click(&dialog, "ButtOK");
    EXPECT_EQ(Entry(channel_).Schedules[0].Text, "Record Once On 20270305 from 201500 to 193015");
    EXPECT_EQ(dialog.ScheduleIndex, 0);
}

// --- groups ----------------------------------------------------------------

TEST_F(LiveBroadcastDialogTest, GroupsArePlacedByTheSelectionAndRenamedOnEdit) {
    // With a group selected the new group goes inside it, so its ParentID is 11, the ID of Radio.
    selected_ = FindBroadcastNode(tree_, group_);
    dialogs::TLiveBroadcaseGroupWin dialog;
    dialog.show();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // The name is still empty, so OK asks for one and the dialog stays open for the second try.
    Click(&dialog, "ButtOK");
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"please input <Group Name>"});
    Typed(&dialog, "LiveBroadcaseGroup", " Jazz ");
    Click(&dialog, "ButtOK");
    EXPECT_FALSE(dialog.isVisible());
    const int32_t index = g_LiveBroadcastInfo.Count();
    EXPECT_EQ(Entry(index).Kind, LB_KIND_GROUP);
    EXPECT_EQ(Entry(index).Name, "Jazz");
    EXPECT_EQ(Entry(index).ParentID, 11);
    EXPECT_EQ(FindBroadcastNode(tree_, index)->Parent->Index, group_);

    // "!11" is the category name of the group, built from its ID as for channels.
    CategoryNode* node = categories_.AddNode(nullptr, 0, "!11", "Radio", 0);
    // The same dialog object is used again. Showing it in edit mode must replace the earlier "
    // Jazz " with the name of the entry.
    dialog.EditMode = 1;
    dialog.UpdateCategoryNode = 1;
    dialog.EditIndex = group_;
    dialog.show();
    EXPECT_EQ(Find<QLineEdit>(&dialog, "LiveBroadcaseGroup")->text().toStdString(), "Radio");
    Typed(&dialog, "LiveBroadcaseGroup", "Radio stations");
    Click(&dialog, "ButtOK");
    EXPECT_EQ(node->Caption, "Radio stations");
}

// --- small dialogs -----------------------------------------------------------

class RecordedFileTest : public LiveBroadcastDialogTest {
protected:
    // Adds a recording that belongs to channel 12 and has one thread. ZibsQuan and the number of
    // ZibDownLogs must agree, here both 1.
    RecordedFileTest() {
        DownTaskInfo t;
        t.Category = "!12";
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.Memo = "old";
        task_ = g_DownTaskInfo.Append(t);
    }
    int32_t task_ = 0;
};

TEST_F(RecordedFileTest, ThreadsAreHeldWithinOneToTen) {
    dialogs::TUpdateLBRecordedFilesMemo dialog;
    dialog.TaskIndex = task_;
    dialog.show();
    auto* threads = Find<QSpinBox>(&dialog, "LBThreads");
    // A typed 0 comes back as 1 and a typed 25 as 10 once the field is left.
    for (const auto& [typed, held] : {std::pair{"0", 1}, std::pair{"25", 10}}) {
        threads->clear();
        QTest::keyClicks(threads, QString::fromLatin1(typed));
        dialog.LBThreadsExit();
        EXPECT_EQ(threads->value(), held) << typed;
    }
}

TEST_F(RecordedFileTest, AStoppedRecordingTakesTheNewCountARunningOneKeepsIt) {
    for (const int32_t status : {TASK_STATUS_STOPPED, TASK_STATUS_DOWNLOADING}) {
        SCOPED_TRACE(status);
        DownTaskInfo& t = g_DownTaskInfo.At(task_);
        t.TaskStatus = status;
        // The pass for the stopped task leaves three threads behind, so count and logs are put
        // back to one before the running task is tried.
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        tabs_.clear();
        dialogs.ClearCalls();
        // A box is expected only for the running task, whose thread count cannot change.
        if (status != TASK_STATUS_STOPPED)
            dialogs.AnswerBox(qtp::MsgResult::Ok);
        dialogs::TUpdateLBRecordedFilesMemo dialog;
        dialog.TaskIndex = task_;
        dialog.show();
        Find<QSpinBox>(&dialog, "LBThreads")->setValue(3);
        Find<QPlainTextEdit>(&dialog, "Memo1")->setPlainText("new memo");
        Find<QCheckBox>(&dialog, "LBUseProxyServer")->setChecked(true);
        Click(&dialog, "ButtOK");
        EXPECT_FALSE(dialog.isVisible());
        // Memo and proxy choice are stored in both states; a running task refuses the new thread
        // count alone.
        EXPECT_EQ(t.Memo, "new memo");
        EXPECT_EQ(t.UseProxyServer, 1);
        if (status == TASK_STATUS_STOPPED) {
            EXPECT_EQ(t.ZibsQuan, 3);
            EXPECT_EQ(t.ZibDownLogs.size(), 3u);
            // The page is told the new tabs: two fixed ones, then one for each thread.
            EXPECT_EQ(tabs_,
                      (std::vector<std::string>{"Block", "Info", "KV - 1", "KV - 2", "KV - 3"}));
        } else {
            EXPECT_EQ(t.ZibsQuan, 1);
            EXPECT_EQ(t.ZibDownLogs.size(), 1u);
            // With the count unchanged the tabs are left alone, and the user is told so in one
            // message.
            EXPECT_TRUE(tabs_.empty());
            EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::g_String1_100)});
        }
    }
}

TEST_F(LiveBroadcastDialogTest, TheNameColumnStaysAndKvIniIsWrittenOnlyWhenItExists) {
    // The pass without the file has to come first, since the second one creates it and it stays
    // for the rest of the test.
    for (const bool iniExists : {false, true}) {
        SCOPED_TRACE(iniExists);
        if (iniExists)
            install.Write("kv.ini", "[General]\n");
        // One flag for each of the nine columns, set again here because the first pass changes it.
        // Turning the third column off and the fourth on gives 110110011.
        DispLBColumns = "111010011";
        dialogs::TLBColumnsVisibleWiin dialog;
        dialog.show();
        auto* list = Find<QListWidget>(&dialog, "ColumnsList");
        ASSERT_EQ(list->count(), 9);
        list->item(0)->setCheckState(Qt::Unchecked);
        // The name column is checked again at once, before OK, so its flag stays 1.
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        list->item(2)->setCheckState(Qt::Unchecked);
        list->item(3)->setCheckState(Qt::Checked);
        Click(&dialog, "ButtOK");
        EXPECT_EQ(DispLBColumns, "110110011");
        EXPECT_EQ(columns_, "110110011");
        // The default "none" shows that the setting was not written.
        const std::string ini = plat::TIniFile(g_InstallDir + "/kv.ini")
                                    .ReadString("LiveBroadcast", "DispLBColumns", "none");
        EXPECT_EQ(ini, iniExists ? "110110011" : "none");
    }
}

class ImportTest : public LiveBroadcastDialogTest {
protected:
    // Packs the fixture's own tree, so an import brings in copies of entries the table already
    // has. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    std::string Pack() {
        ByteWriter out;
        EXPECT_TRUE(BuildBroadcastPack(tree_, out));
        return out.Data();
    }
    // Built after the base constructor has set the page hooks and destroyed before the base
    // destructor clears them.
    dialogs::TImportLiveBroadcastinfomationWin dialog;
};

TEST_F(ImportTest, RefusalsAndFilesThatAreNoPack) {
    // Five boxes are expected: two refusals of Import and one for each of the three files.
    for (int i = 0; i < 5; ++i)
        dialogs.AnswerBox(qtp::MsgResult::Ok);
    dialog.show();
    Click(&dialog, "ButtImport");
    // Asks for a new group while its name is still empty, which leads to the second message.
    Find<QCheckBox>(&dialog, "CheckNewGroup")->click();
    Type(&dialog, "ImportFileName", "x.lbd");
    Click(&dialog, "ButtImport");
    install.Write("short.lbd", "LBDA");
    install.Write("text.lbd", std::string(60, 'x'));
    for (const char* name : {"short.lbd", "text.lbd", "missing.lbd"}) {
        dialogs.AnswerOpenFile(install.File(name));
        Click(&dialog, "ButtSelectFile");
    }
    const std::string notAPack = "The file is not live broadcast data packet.";
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"select the file to import", "please input new group",
                                        notAPack, notAPack, notAPack}));
    // A file is checked when it is chosen, and a refused one does not replace the name already in
    // the field.
    EXPECT_EQ(Find<QLineEdit>(&dialog, "ImportFileName")->text().toStdString(), "x.lbd");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ImportTest, AGoodPackGoesUnderTheTypedGroupADamagedOneChangesNothing) {
    const std::string pack = Pack();
    install.Write("good.lbd", pack);
    // Three bytes short at the end, so it passes the check made on choosing a file and fails
    // during the import. Had the choice been refused, Import would have added a second message for
    // the missing name.
    install.Write("bad.lbd", pack.substr(0, pack.size() - 3));
    dialog.show();
    const int32_t count = g_LiveBroadcastInfo.Count();
    dialogs.AnswerOpenFile(install.File("bad.lbd"));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Click(&dialog, "ButtSelectFile");
    Click(&dialog, "ButtImport");
    ASSERT_EQ(dialogs.BoxTexts().size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(g_LiveBroadcastInfo.Count(), count);
    // After a failed import both buttons work again, and the same dialog goes on to import the
    // good pack.
    EXPECT_TRUE(Find<QPushButton>(&dialog, "ButtImport")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(&dialog, "ButtCancel")->isEnabled());

    dialogs.AnswerOpenFile(install.File("good.lbd"));
    Click(&dialog, "ButtSelectFile");
    Find<QCheckBox>(&dialog, "CheckNewGroup")->click();
    Type(&dialog, "NewGroup", "Imported");
    Click(&dialog, "ButtImport");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Find<QProgressBar>(&dialog, "ImportProgressBar")->value(), 100);
    // Three new entries: the typed group first, then the two from the pack, with the News channel
    // last.
    ASSERT_EQ(g_LiveBroadcastInfo.Count(), count + 3);
    EXPECT_EQ(Entry(count + 1).Name, "Imported");
    EXPECT_EQ(Entry(count + 3).Location, "mms://radio.example/news");
    EXPECT_NE(FindBroadcastNode(tree_, count + 3), nullptr);
}

// --- names, languages and looks ------------------------------------------------

TEST_F(LiveBroadcastDialogTest, EveryShownTextIsNamedInItsFormsList) {
    TLiveBroadcaseInfowin info;
    dialogs::TLiveBroadcaseGroupWin group;
    dialogs::TLBScheduleProperties schedule;
    dialogs::TUpdateLBRecordedFilesMemo memo;
    const struct {
        QWidget* form;
        const char* name;
        std::vector<std::string> fixed; // literal texts the language never changes
    } forms[] = {
        {&info,
         "LiveBroadcaseInfowin",
         {"ButtSelectFileName", "Button1",           "LBRuleDate1",   "LBRuleDate10",
          "LBRuleDate11",       "LBRuleDate12",      "LBRuleDate2",   "LBRuleDate3",
          "LBRuleDate4",        "LBRuleDate5",       "LBRuleDate6",   "LBRuleDate7",
          "LBRuleDate8",        "LBRuleDate9",       "LabelDateForm", "ProxySheet",
          "RButNewFileRule",    "RButOverwriteRule", "SpeedButton1",  "SpeedButton3",
          "TestSheet"}},
        {&group, "LiveBroadcaseGroupWin", {}},
        {&schedule,
         "LBScheduleProperties",
         {"CheckDoNotRecord", "CheckRecordOnceOn", "CheckRecordRepeating", "GBoxStop",
          "LabelDateForm", "ScheEndLable", "ScheStartLable", "SpeedButton1", "SpeedButton2"}},
        {&memo, "UpdateLBRecordedFilesMemo", {"GBoxProxy"}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // The audit looks a form up by its name, so the form has to be alive and shown when it
        // runs.
        f.form->show();
        const i18nqt::FormAudit audit = i18nqt::AuditForm(f.name);
        EXPECT_TRUE(audit.applied);
        EXPECT_FALSE(audit.failed) << audit.failure;
        std::vector<std::string> fixed = audit.not_assigned;
        // Sorted so that the audit's own order does not matter. The lists above must be kept in
        // plain string order, where LBRuleDate10 comes before LBRuleDate2.
        std::sort(fixed.begin(), fixed.end());
        EXPECT_EQ(fixed, f.fixed);
        f.form->hide();
    }
}

TEST_F(LiveBroadcastDialogTest, ASecondLanguageReachesEachDialog) {
    const struct {
        const char* form;
        const char* control;
        TextId id;
    } named[] = {
        {"LiveBroadcaseInfowin", "LabelLiveBroadcaseName", TextId::KV40String4},
        {"LiveBroadcaseInfowin", "CBoxWeek7", TextId::KV31String39},
        {"LiveBroadcaseGroupWin", "LabelLiveBroadcaseGroup", TextId::KV40String2},
        {"LBScheduleProperties", "GBoxScheduleName", TextId::KV41String1},
        {"UpdateLBRecordedFilesMemo", "LBRecordThreads", TextId::ZibsLogGrid_12},
    };
    mkdir(install.File("Language").c_str(), 0755);
    // Collects the lines by section, so that a section shared by several texts gets one heading.
    // The translation of a text is "T " and its key, which makes it easy to foretell.
    std::map<std::string, std::string> sections;
    for (const auto& n : named) {
        const TextEntry& entry = TextEntryOf(n.id);
        sections[std::string(entry.Section)] +=
            std::string(entry.Key) + "=T " + std::string(entry.Key) + "\n";
    }
    std::string file = "[Info]\n";
    for (const auto& [section, lines] : sections)
        file += "[" + section + "]\n" + lines;
    install.Write("Language/kvtest.ini", file);
    // Loaded before the forms are built and shown, so that they appear in the new language.
    LoadLanguageFile(install.path(), "kvtest", {});
    TLiveBroadcaseInfowin info;
    dialogs::TLiveBroadcaseGroupWin group;
    dialogs::TLBScheduleProperties schedule;
    dialogs::TUpdateLBRecordedFilesMemo memo;
    for (QWidget* form : std::initializer_list<QWidget*>{&info, &group, &schedule, &memo})
        form->show();
    for (const auto& n : named) {
        QWidget* form = i18nqt::FindForm(n.form);
        ASSERT_NE(form, nullptr) << n.form;
        QWidget* control = Find<QWidget>(form, n.control);
        // Labels and check boxes have a text property; a group box has none and keeps its caption
        // in title.
        const QString text = control->property("text").isValid()
                                 ? control->property("text").toString()
                                 : control->property("title").toString();
        EXPECT_EQ(text.toStdString(), "T " + std::string(TextEntryOf(n.id).Key)) << n.control;
    }
}

TEST_F(LiveBroadcastDialogTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    TLiveBroadcaseInfowin info;
    info.EditMode = 1;
    info.EditIndex = channel_;
    info.show();
    auto* pages = Pages(&info);
    for (int page : {0, 1, 2, 4, 5}) {
        pages->setCurrentIndex(page);
        EXPECT_EQ(qtp::LayoutFaults(&info), std::vector<std::string>{}) << page;
        EXPECT_FALSE(
            qtp::SaveScreenshot(&info, "live_broadcase_infowin_" + std::to_string(page)).empty());
    }
    info.hide();
    dialogs::TLiveBroadcaseGroupWin group;
    dialogs::TLBScheduleProperties schedule;
    dialogs::TUpdateLBRecordedFilesMemo memo;
    dialogs::TLBColumnsVisibleWiin columns;
    dialogs::TImportLiveBroadcastinfomationWin import;
    const std::pair<QWidget*, const char*> shots[] = {
        {&group, "live_broadcase_group_win"},     {&schedule, "lb_schedule_properties"},
        {&memo, "update_lb_recorded_files_memo"}, {&columns, "lb_columns_visible_wiin"},
        {&import, "import_live_broadcast_win"},
    };
    for (const auto& [form, name] : shots) {
        form->show();
        EXPECT_EQ(qtp::LayoutFaults(form), std::vector<std::string>{}) << name;
        EXPECT_FALSE(qtp::SaveScreenshot(form, name).empty());
        form->hide();
    }
}

} // namespace
} // namespace kv::test
