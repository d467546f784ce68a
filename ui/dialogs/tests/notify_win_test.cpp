// The notification window: its rows, jumps, clearing, the hidden items, the
// setting it writes, and a notice arriving while it shows.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>

#include "core/live_broadcast_table.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "i18n/qt/form_language.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "testsupport/debian_peers.h"
#include "ui/dialogs/notify_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::ui {
namespace {

using qtp::MsgResult;

// Builds a notice with blanks around its time and address; the rows must show them trimmed. The
// category is a task category such as "NORMAL", or "!" and an ID for a broadcast.
TRkNotify Notice(const std::string& url, const std::string& category,
                 const std::string& message = "complete download") {
    return TRkNotify{" 12:00:01 ", message, " " + url + " ", "", category, 1};
}

class NotifyWinTest : public test::DialogTest {
protected:
    NotifyWinTest() {
        // Stands in for the main window: records the state of the menu item and the broadcasts the
        // window asks to show, in order.
        win.SetMenuChecked = [this](bool on) { menuChecked = on; };
        win.ShowBroadcastNode = [this](int32_t index) { broadcastShown.push_back(index); };
    }
    QTreeWidget* List() { return Find<QTreeWidget>(&win, "NotifyList"); }
    QAction* Item(const char* name) { return Find<QAction>(&win, name); }
    // The address is in column 2; the rows are read from top to bottom.
    std::vector<std::string> Urls() {
        std::vector<std::string> urls;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            urls.push_back(List()->topLevelItem(i)->text(2).toStdString());
        return urls;
    }
    void SelectRow(int row) {
        // Several rows can be selected at once, so the earlier selection has to be cleared first.
        List()->clearSelection();
        List()->topLevelItem(row)->setSelected(true);
    }
    int32_t WrittenSetting() {
        // The default of -1 tells a setting that was not written from a stored 0 or 1.
        return plat::TIniFile(install.File("kv.ini")).ReadInteger("General", "NeedDispNotify", -1);
    }

    TNotifyWin win;
    bool menuChecked = false;
    std::vector<int32_t> broadcastShown;
};

TEST_F(NotifyWinTest, ShowsTheNoticesInTableOrderAndAddsANewOneAtOnce) {
    AddNotify(Notice("http://h/1.zip", "NORMAL"));
    AddNotify(Notice("http://h/2.zip", "NORMAL", "Connection refused"));
    win.show();
    EXPECT_TRUE(menuChecked);
    // Watching the clipboard is off while the window is open and on again after it closes.
    EXPECT_EQ(g_WatchClipboard, 0);
    EXPECT_EQ(Urls(), (std::vector<std::string>{"http://h/1.zip", "http://h/2.zip"}));
    EXPECT_EQ(List()->topLevelItem(0)->text(0), "12:00:01");
    EXPECT_EQ(List()->topLevelItem(1)->text(1), "Connection refused");
    // AddNotify puts the notice in the table, and its result tells AddNotifyRow which one to
    // append. The open window gains the row without being shown again.
    win.AddNotifyRow(AddNotify(Notice("http://h/3.zip", "NORMAL")));
    EXPECT_EQ(Urls().back(), "http://h/3.zip");
    win.close();
    EXPECT_FALSE(menuChecked);
    EXPECT_EQ(g_WatchClipboard, 1);
}

TEST_F(NotifyWinTest, ADoubleClickJumpsToTheTaskOrTheBroadcastAndCloses) {
    ASSERT_TRUE(AddDownTask("http://h/found.zip", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const int32_t live = g_LiveBroadcastInfo.AppendNew();
    g_LiveBroadcastInfo.At(live).ID = 77;
    // Uses the category the new task was given, so that the notice matches the task.
    AddNotify(Notice("http://h/found.zip", g_DownTaskInfo.At(1).Category));
    AddNotify(Notice("mms://h/live", "!77"));
    AddNotify(Notice("mms://h/gone", "!99"));
    AddNotify(Notice("http://h/removed.zip", "NORMAL"));
    struct Case {
        int Row;
        bool Closes;
        std::vector<int32_t> Broadcasts;
        size_t Selections; // category selections of GotoTask (the first jump only)
    };
    // Broadcasts and Selections add up over the cases, so the order matters. Row 3 names a task
    // that does not exist, and the window stays open. Row 0 finds its task, and row 1 finds the
    // entry with ID 77. Row 2 has an unknown ID: it asks for index 0 and still closes.
    const Case cases[] = {
        {3, false, {}, 0}, {0, true, {}, 1}, {1, true, {live}, 1}, {2, true, {live, 0}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        // Shown again for each case, since a successful jump has closed the window.
        win.show();
        SelectRow(c.Row);
        win.NotifyListDblClick();
        EXPECT_EQ(win.isVisible(), !c.Closes);
        EXPECT_EQ(broadcastShown, c.Broadcasts);
        EXPECT_EQ(windows.CallsStartingWith("SelectCategoryNode").size(), c.Selections);
    }
}

TEST_F(NotifyWinTest, ClearAsksAndIsDisabledWhenThereIsNothing) {
    auto* clear = Item("PMClearNotify");
    auto* menu = Find<QMenu>(&win, "PMNotify");
    win.show();
    // The item is enabled or disabled as the menu opens, so the signal is sent by hand instead of
    // opening a menu that would wait for the user.
    emit menu->aboutToShow();
    EXPECT_FALSE(clear->isEnabled());
    AddNotify(Notice("http://h/1.zip", "NORMAL"));
    // The notice went into the table alone; closing and showing again lets the window pick it up.
    win.close();
    win.show();
    emit menu->aboutToShow();
    EXPECT_TRUE(clear->isEnabled());
    // No comes first, because Yes leaves nothing to clear. The counter, the table and the rows
    // must change together.
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        dialogs.AnswerBox(answer);
        clear->trigger();
        EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::g_String14_1));
        const bool kept = answer == MsgResult::No;
        EXPECT_EQ(g_NotifyQuan, kept ? 1 : 0);
        EXPECT_EQ(g_NotifyInfo.size(), kept ? 1u : 0u);
        EXPECT_EQ(List()->topLevelItemCount(), kept ? 1 : 0);
    }
}

TEST_F(NotifyWinTest, TheHiddenItemsCopyAndDownloadTheSelectedRowsAgain) {
    for (const char* url : {"http://h/1.zip", "file:///x", "FTP://h/3.zip"})
        AddNotify(Notice(url, "NORMAL"));
    win.show();
    EXPECT_FALSE(Item("PMCopyNotify")->isVisible());
    EXPECT_FALSE(Item("PMDownload")->isVisible());
    List()->selectAll();
    // The items are hidden, so their handlers are called directly.
    win.PMCopyNotifyClick();
    const std::vector<qtp::DialogCall> copies = dialogs.CallsOf(qtp::DialogKind::SetClipboard);
    ASSERT_EQ(copies.size(), 1u);
    // One line for each row, joined by CR LF, with none after the last.
    EXPECT_EQ(copies[0].text, "http://h/1.zip\r\nfile:///x\r\nFTP://h/3.zip");
    win.PMDownloadClick();
    // The file address is skipped, while FTP in capitals is accepted. Both downloads go out with a
    // single message, and the window then closes.
    ASSERT_EQ(g_PendingUrls.size(), 2u);
    EXPECT_EQ(g_PendingUrls[0].Url, "http://h/1.zip");
    EXPECT_EQ(g_PendingUrls[1].Url, "FTP://h/3.zip");
    EXPECT_EQ(windows.PostedCount(WM_ADD_PENDING_URLS), 1);
    EXPECT_FALSE(win.isVisible());
}

TEST_F(NotifyWinTest, TheSettingIsWrittenOnEveryClose) {
    NeedDispNotify = 1;
    win.show();
    win.close();
    // Closing without touching the box writes the setting too.
    EXPECT_EQ(WrittenSetting(), 1);
    win.show();
    // Three clicks starting from on end at off, so the stored value must be the last state and not
    // the first change.
    Click(&win, "NeedDispNotify");
    Click(&win, "NeedDispNotify");
    Click(&win, "NeedDispNotify");
    Click(&win, "ButtClose");
    EXPECT_EQ(NeedDispNotify, 0);
    EXPECT_EQ(WrittenSetting(), 0);
    EXPECT_FALSE(Find<QCheckBox>(&win, "NeedDispNotify")->isChecked());
}

TEST_F(NotifyWinTest, EveryControlHasItsText) {
    win.show();
    const i18nqt::FormAudit audit = i18nqt::AuditForm("NotifyWin");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    // The popup menu itself has no text to translate.
    EXPECT_EQ(audit.not_assigned, std::vector<std::string>{"PMNotify"});
    EXPECT_EQ(List()->headerItem()->text(4), "Category");
}

// At its first size the window shows the captions, times and the usual
// status of its notices whole.
TEST_F(NotifyWinTest, TimesAndStatusesShowWhole) {
    for (int i = 1; i <= 4; ++i)
        AddNotify(
            Notice("http://h/" + std::to_string(i) + ".zip", "NORMAL", Text(TextId::g_String1_70)));
    win.show();
    EXPECT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{});
}

// The window services of a program whose notification window is `win`.
class NotifyingServices : public WindowServices {
public:
    // Puts itself in place of the current services and keeps those for the destructor to restore.
    // win_ is declared first, so it is set before this object can be called.
    explicit NotifyingServices(TNotifyWin& win) : win_(win), previous_(SetWindowServices(this)) {}
    ~NotifyingServices() override { SetWindowServices(previous_); }
    void PostMainMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
        plat::PostMessage(msg, w, l);
    }
    bool NotifyWindowShowing() override {
        bool showing = false;
        // Widgets may be used only on the thread of the user interface, and the engine can ask
        // from another one. The lambda must have run before Synchronize returns, since it writes
        // to a local variable.
        plat::UiQueue::Instance().Synchronize([&] { showing = win_.isVisible(); });
        return showing;
    }
    void AddNotifyRow(std::int32_t notice) override {
        plat::UiQueue::Instance().Synchronize([&] { win_.AddNotifyRow(notice); });
    }

private:
    TNotifyWin& win_;
    WindowServices* previous_;
};

TEST_F(NotifyWinTest, ADownloadEndingWhileTheWindowShowsAppearsAtOnce) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir www{"kvwww"};
    www.Write("done.bin", std::string(20000, 'k'));
    test::NginxPeer nginx({www.path()});
    // Written before Load, which reads the data file name and the download folder from it.
    install.Write("kv.ini", "[General]\nDataFilename=" + g_DataFileName +
                                "\n[Default]\nDefaultDownToPath=" + install.path() + "/\n");
    EngineSessions sessions;
    HeadlessRunner runner(&sessions);
    ASSERT_TRUE(runner.Load(install.path(), g_DataFileName));
    // Declared last, so it is the first to go: the earlier services are back before the runner and
    // the sessions are destroyed.
    NotifyingServices services(win);
    win.show();
    const std::string url = nginx.Url("/done.bin");
    ASSERT_GT(runner.AddUrl(url, 2, ""), 0);
    ASSERT_TRUE(runner.RunUntilIdle(20000));
    // The window was open throughout, so the row can only have come through AddNotifyRow while the
    // download was ending.
    ASSERT_EQ(Urls(), std::vector<std::string>{url});
    EXPECT_EQ(List()->topLevelItem(0)->text(1).toStdString(), Text(TextId::g_String1_70));
}

TEST_F(NotifyWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    for (int i = 1; i <= 4; ++i)
        AddNotify(Notice("http://127.0.0.1/file" + std::to_string(i) + ".zip", "NORMAL"));
    win.show();
    qtp::SaveScreenshot(&win, "notify_win");
}

} // namespace
} // namespace kv::ui
