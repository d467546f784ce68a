// The current-adapter dialog and the adapter selection, driven by clicks:
// the adapters listed (libpcap's, or a test's list), the choice shown in
// the memo, the PPP refusal and the language lists.
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "tools/net/capture_adapters.h"
#include "tools/net/capture_thread.h"
#include "ui/dialogs/current_adapter_win.h"
#include "ui/dialogs/select_adapter_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::dialogs {
namespace {

using Devices = std::vector<plat::CaptureDevice>;

// Owns the current-adapter dialog under test and a start callback that counts its calls. The
// adapter list and the choice are globals, so the fixture resets them before and after a test to
// keep one test's adapters out of the next.
class AdapterDialogsTest : public test::DialogTest {
protected:
    AdapterDialogsTest() { ResetAdapters(); }
    ~AdapterDialogsTest() override {
        // The installed lister would outlive the fixture, so it is dropped here; otherwise a later
        // test that wants the real devices could get this test's list.
        SetAdapterLister({});
        ResetAdapters();
    }

    static void ListAdapters(Devices devices) {
        // Captures the devices by value, because the lister runs long after ListAdapters has
        // returned and may be asked more than once.
        SetAdapterLister([devices](Devices& out, std::string&) {
            out = devices;
            return true;
        });
    }

    // The memo's lines (the CR LF between them is its line break).
    std::string Memo() {
        // toPlainText separates lines with a bare line feed, so the expected texts use \n.
        return Find<QPlainTextEdit>(&current, "SelAdapterInfo")->toPlainText().toStdString();
    }
    bool StartEnabled() { return Find<QPushButton>(&current, "ButtStart")->isEnabled(); }

    // Opens the selection from the current-adapter dialog and runs `act` on
    // it while it shows; the selection's rows as (name, description).
    std::vector<std::pair<std::string, std::string>> Select(std::function<void(QWidget*)> act) {
        std::vector<std::pair<std::string, std::string>> rows;
        // Has to be set up before the click, since Click does not return while the modal selection
        // is open. For the same reason `act` has to close the window, and capturing rows by
        // reference is sound.
        test::WhenModalShows("SelectAdapterWin", [&rows, act](QWidget* win) {
            auto* list = win->findChild<QTreeWidget*>(QStringLiteral("AdapterList"));
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows.emplace_back(list->topLevelItem(i)->text(0).toStdString(),
                                  list->topLevelItem(i)->text(1).toStdString());
            // Runs after the rows are collected, because it normally closes the window.
            act(win);
        });
        Click(&current, "SelectAdapter");
        return rows;
    }
    static void ChooseRow(QWidget* win, const std::string& name, bool doubleClick = false) {
        auto* list = win->findChild<QTreeWidget*>(QStringLiteral("AdapterList"));
        const QList<QTreeWidgetItem*> found =
            list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
        // Guards the front() below against an empty result. gtest's ASSERT macros return without a
        // value, so this helper has to be void.
        ASSERT_EQ(found.size(), 1) << name;
        list->setCurrentItem(found.front());
        // Emits the signal directly, which reaches the dialog's handler without computing mouse
        // positions for the row.
        if (doubleClick)
            emit list->itemDoubleClicked(found.front(), 0);
        else
            win->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
    }

    int starts = 0;
    // The callback's answer to the dialog: false stands for a start that was refused.
    bool startAnswer = true;
    // Declared last, so it is built after the two members its callback uses and destroyed before
    // them.
    TCurrentAdapterWin current{[this] {
        ++starts;
        return startAnswer;
    }};
};

TEST_F(AdapterDialogsTest, WithoutAChoiceStartIsDisabledAndTheWatchIsOffWhileItShows) {
    // Starts at 1, so the test can see it drop to 0 while the dialog shows and return after
    // Cancel.
    g_WatchClipboard = 1;
    current.show();
    EXPECT_EQ(current.windowTitle().toStdString(), "Network Analysis");
    EXPECT_EQ(Memo(), "have not adapter selected");
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(g_WatchClipboard, 0);
    Click(&current, "ButtCancel");
    EXPECT_FALSE(current.isVisible());
    EXPECT_EQ(g_WatchClipboard, 1);
    // Closing with Cancel must not run the start callback.
    EXPECT_EQ(starts, 0);
}

TEST_F(AdapterDialogsTest, TheRealDevicesListLoopbackAndChoosingItEnablesStart) {
    current.show();
    // Uses no test list, so the machine running the test needs a loopback device called "lo" that
    // can be listed.
    const auto rows = Select([](QWidget* win) { ChooseRow(win, "lo"); });
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        std::pair<std::string, std::string>("lo", "Loopback, 127.0.0.1")),
              rows.end());
    EXPECT_LE(rows.size(), 5u);
    EXPECT_EQ(g_SelectedAdapterName, "lo");
    EXPECT_EQ(g_SelectedAdapterDesc, "Loopback, 127.0.0.1");
    // The memo puts the description first and the name below it, the reverse of the selection's
    // columns.
    EXPECT_EQ(Memo(), "Loopback, 127.0.0.1\nlo");
    EXPECT_TRUE(StartEnabled());

    // Start: a refusal keeps the dialog open; a start closes it.
    startAnswer = false;
    Click(&current, "ButtStart");
    EXPECT_TRUE(current.isVisible());
    startAnswer = true;
    Click(&current, "ButtStart");
    EXPECT_FALSE(current.isVisible());
    // Counts both clicks: the refused start reached the callback too.
    EXPECT_EQ(starts, 2);

    // Shown again, the choice stays.
    current.show();
    EXPECT_EQ(Memo(), "Loopback, 127.0.0.1\nlo");
    EXPECT_TRUE(StartEnabled());
}

TEST_F(AdapterDialogsTest, FiveOfSevenAdaptersAreKeptAndABlankNameHasNoRow) {
    // The blanks around the first adapter's texts check the trimming: it is searched for as "eth0"
    // and expected as "First card".
    ListAdapters({{" eth0 ", " First card "},
                  {"eth1", "Second"},
                  {"   ", "No name"},
                  {"wlan0", "Radio"},
                  {"lo", "Loopback, 127.0.0.1"},
                  {"eth5", "Sixth"},
                  {"eth6", "Seventh"}});
    current.show();
    const auto rows = Select([](QWidget* win) { ChooseRow(win, "eth0", true); });
    // The blank name counts towards the five but gets no row. eth0, eth1, the blank one, wlan0 and
    // lo are kept, which leaves four rows, and eth5 and eth6 are cut off.
    EXPECT_EQ(g_AdapterQuan, 5);
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(rows, (std::vector<Row>{{"eth0", "First card"},
                                      {"eth1", "Second"},
                                      {"wlan0", "Radio"},
                                      {"lo", "Loopback, 127.0.0.1"}}));
    // The double click chose as Select does.
    EXPECT_EQ(Memo(), "First card\neth0");
}

TEST_F(AdapterDialogsTest, RefusalsOfTheSelection) {
    // Taken tells whether the selection should accept the adapter and close.
    struct Case {
        const char* Name;
        int32_t OsKind;
        std::string Description;
        bool Taken;
    };
    // A refusal needs both kind 2 and "PPP" in the description, in either letter case. The adapter
    // is named "ppp0" throughout, so the accepted "Ethernet" case also shows that the name plays
    // no part.
    const Case cases[] = {
        {"PPP on kind 2", 2, "WAN (PPP/SLIP) Interface", false},
        {"ppp on kind 2", 2, "my ppp link", false},
        {"PPP on kind 0", 0, "WAN (PPP/SLIP) Interface", true},
        {"PPP on kind 1", 1, "WAN (PPP/SLIP) Interface", true},
        {"no PPP on kind 2", 2, "Ethernet", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the choice of the case before; a refused case would otherwise still find an
        // adapter selected and Start enabled.
        ResetAdapters();
        dialogs.ClearCalls();
        g_OsKind = c.OsKind;
        // An answer is prepared just for the cases that should show a box; the accepted ones must
        // get by without one.
        if (!c.Taken)
            dialogs.AnswerBox(qtp::MsgResult::Ok);
        ListAdapters({{"ppp0", c.Description}});
        current.show();
        bool stayed = false;
        Select([&stayed](QWidget* win) {
            ChooseRow(win, "ppp0");
            // Read straight after the click. A refused selection is still open at this point and
            // has to be cancelled, or Select would not return.
            stayed = win->isVisible();
            if (stayed)
                win->findChild<QPushButton*>(QStringLiteral("ButtCancel"))->click();
        });
        EXPECT_EQ(stayed, !c.Taken);
        EXPECT_EQ(dialogs.BoxTexts(),
                  c.Taken ? std::vector<std::string>{}
                          : std::vector<std::string>{
                                "Sorry, at present you can not select PPP connection in WinXP"});
        EXPECT_EQ(g_SelectedAdapterName, c.Taken ? "ppp0" : "");
        EXPECT_EQ(StartEnabled(), c.Taken);
        // Hidden so that show() in the next case is a real showing; on a visible window it would
        // do nothing.
        current.hide();
    }
}

TEST_F(AdapterDialogsTest, SelectWithoutARowAndAnUnreadableListChooseNothing) {
    ListAdapters({{"eth0", "Card"}});
    current.show();
    bool closed = false;
    Select([&closed](QWidget* win) {
        // Clicks with no row chosen: the window closes as usual, but no adapter is taken and Start
        // stays disabled.
        win->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
        closed = !win->isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(g_SelectedAdapterName.empty());
    EXPECT_FALSE(StartEnabled());

    // A chosen adapter, then a list that cannot be read: no rows, and Start
    // stays as it was.
    Select([](QWidget* win) { ChooseRow(win, "eth0"); });
    ASSERT_TRUE(StartEnabled());
    // Reports failure through its return value and fills in an error text, as a lister without the
    // needed rights would.
    SetAdapterLister([](Devices&, std::string& error) {
        error = "no permission";
        return false;
    });
    const auto rows = Select(
        [](QWidget* win) { win->findChild<QPushButton*>(QStringLiteral("ButtCancel"))->click(); });
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(g_AdapterQuan, 0);
    // The earlier choice does not depend on the list: with no adapters listed, eth0 stays selected
    // and can still be started.
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(g_SelectedAdapterName, "eth0");
}

TEST_F(AdapterDialogsTest, TheLanguageListsNameEveryControl) {
    current.show();
    TSelectAdapterWin& select = current.SelectAdapterWin();
    // Opened with show(), which returns at once, so the audit can run while both dialogs are
    // visible.
    select.show();
    for (const char* form : {"CurrentAdapterWin", "SelectAdapterWin"}) {
        SCOPED_TRACE(form);
        const i18nqt::FormAudit audit = i18nqt::AuditForm(form);
        EXPECT_TRUE(audit.applied);
        EXPECT_FALSE(audit.failed.has_value()) << audit.failure;
        // gtest evaluates the streamed text only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(audit.not_assigned.empty()) << audit.not_assigned.front();
    }
    select.hide();
}

TEST_F(AdapterDialogsTest, ALanguageFileWithBothSectionsApplies) {
    // The folder has to exist before the file is written, and nothing below makes sense without
    // it, hence ASSERT.
    ASSERT_TRUE(plat::ForceDirectories(install.File("Language")));
    // Each value is "T " followed by its own key, so a control wired to the wrong key shows up by
    // name in the failure message.
    install.Write("Language/kvtest.ini",
                  "[Info]\n[CurrentAdapterWin]\nETitle=T ETitle\nEGC001=T EGC001\n"
                  "EBC001=T EBC001\nEBC002=T EBC002\nEBC003=T EBC003\n"
                  "[SelectAdapterWin]\nNTitle=T NTitle\nNBC001=T NBC001\nNBC002=T NBC002\n"
                  "NLC100=T NLC100\nNLC101=T NLC101\n");
    // The dialog was built before this load, so the texts checked below must have been replaced
    // after its construction.
    LoadLanguageFile(install.path(), "kvtest", {});
    current.show();
    EXPECT_EQ(current.windowTitle().toStdString(), "T ETitle");
    EXPECT_EQ(Find<QGroupBox>(&current, "GBoxAdapter")->title().toStdString(), "T EGC001");
    EXPECT_EQ(Find<QPushButton>(&current, "SelectAdapter")->text().toStdString(), "T EBC001");
    EXPECT_EQ(Find<QPushButton>(&current, "ButtStart")->text().toStdString(), "T EBC002");
    EXPECT_EQ(Find<QPushButton>(&current, "ButtCancel")->text().toStdString(), "T EBC003");
    TSelectAdapterWin& select = current.SelectAdapterWin();
    select.show();
    EXPECT_EQ(select.windowTitle().toStdString(), "T NTitle");
    EXPECT_EQ(Find<QPushButton>(&select, "ButtOK")->text().toStdString(), "T NBC001");
    EXPECT_EQ(Find<QPushButton>(&select, "ButtCancel")->text().toStdString(), "T NBC002");
    // Column headings belong to the tree's header item: column 0 is the name, column 1 the
    // description.
    auto* header = Find<QTreeWidget>(&select, "AdapterList")->headerItem();
    EXPECT_EQ(header->text(0).toStdString(), "T NLC100");
    EXPECT_EQ(header->text(1).toStdString(), "T NLC101");
    select.hide();
}

TEST_F(AdapterDialogsTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    current.show();
    // Compared with an empty list instead of testing empty(), so a failure prints the faults
    // themselves.
    EXPECT_EQ(qtp::LayoutFaults(&current), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&current, "current_adapter_win_empty").empty());
    // Made-up adapters keep the picture independent of the machine; the long description tries the
    // layout with a wide text.
    ListAdapters({{"eth0", "Intel(R) PRO/1000 MT Desktop Adapter, 192.168.1.20"},
                  {"lo", "Loopback, 127.0.0.1"},
                  {"wlp3s0", "Wireless network adapter with a rather long description"}});
    TSelectAdapterWin& select = current.SelectAdapterWin();
    select.show();
    EXPECT_EQ(qtp::LayoutFaults(&select), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&select, "select_adapter_win").empty());
    select.hide();
    // Sets the choice directly instead of clicking through the selection, so ShowChosenAdapter has
    // to be called to bring the memo up to date.
    g_SelectedAdapterName = "lo";
    g_SelectedAdapterDesc = "Loopback, 127.0.0.1";
    current.ShowChosenAdapter();
    EXPECT_FALSE(qtp::SaveScreenshot(&current, "current_adapter_win_lo").empty());
}

} // namespace
} // namespace kv::dialogs
