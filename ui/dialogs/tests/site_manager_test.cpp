// The Site Manager page of the options dialog and the site dialog.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/dialogs/site_manager_model.h"
#include "ui/dialogs/tests/options_test_env.h"

namespace kv::dialogs {
namespace {

using test::Find;
using test::WhenModalShows;

// Checks the site list on the options window and the site dialog it opens, both working on the
// global site table. Tests fill the table first and then show the window, whose list is built from
// it. The site dialog is one shared instance that runs modally, so each test queues its driver
// with WhenModalShows before the click or static call that opens it. The driver acts inside the
// dialog's event loop, and the table is checked after the opening call returns. Table positions
// count from 1, list rows from 0.
class SiteManagerTest : public test::OptionsTestBase {
protected:
    // Returns the position of the new entry, the number that At() and OpenToEdit() take. Limits
    // and logins stay at their defaults, so a test sets the ones it needs afterwards.
    static int32_t AddSite(const std::string& host, const std::string& memo = "") {
        TSiteManagerInfo site;
        site.Host = host;
        site.Memo = memo;
        return g_SiteManagerInfo.Append(site);
    }
    QTreeView* List() { return Find<QTreeView>(&win_, "SiteListVST"); }
    // Reads the first column through the view's model, so it reports what the list offers and not
    // what the table holds. Entries marked as removed are missing from the result.
    std::vector<std::string> ListedHosts() {
        std::vector<std::string> hosts;
        for (int row = 0; row < List()->model()->rowCount(); ++row)
            hosts.push_back(List()->model()->index(row, 0).data().toString().toStdString());
        return hosts;
    }
    void Click(QWidget* window, const char* button) {
        QTest::mouseClick(Find<QPushButton>(window, button), Qt::LeftButton);
    }
    // Leaves the host box as the user would: its editing ends.
    static void TypeHost(QWidget* dialog, const std::string& text) {
        // Setting the text from code does not end the editing. The signal is therefore sent by
        // hand; without it the scheme would stay in the box.
        auto* host = Find<QLineEdit>(dialog, "SiteHost");
        host->setText(QString::fromStdString(text));
        emit host->editingFinished();
    }

    TKVPropertiesWin win_;
};

TEST_F(SiteManagerTest, RowsShowLimitsAndLiveCountsWhenPainted) {
    const int32_t n = AddSite("files.example", "the memo");
    TSiteManagerInfo& site = g_SiteManagerInfo.At(n);
    site.Http.LimitFlag = 1;
    site.Http.MaxConnections = 3;
    site.Stream.ConnectionCount = 2;
    AddSite("gone.example");
    // Marks the second entry as removed while leaving it in the table, so the list must skip it.
    g_SiteManagerInfo.At(2).ID = SITE_MANAGER_ID_REMOVED;
    win_.show();
    EXPECT_EQ(ListedHosts(), std::vector<std::string>{"files.example"});
    auto* model = List()->model();
    // The limit text depends on the flag, not on the number: flag 1 with 3 connections gives
    // "Limited: 3", while a clear flag gives "Unlimited". Columns 1 to 3 are HTTP, FTP and stream.
    EXPECT_EQ(model->index(0, 1).data().toString(), "Limited: 3, Using: 0");
    EXPECT_EQ(model->index(0, 2).data().toString(), "Unlimited, Using: 0");
    EXPECT_EQ(model->index(0, 3).data().toString(), "Unlimited, Using: 2");
    EXPECT_EQ(model->index(0, 4).data().toString(), "the memo");
    site.Http.ConnectionCount = 5; // a connection started meanwhile
    // The count changed after the list was built and nothing told the model, so the model must
    // read the table each time it is asked.
    EXPECT_EQ(model->index(0, 1).data().toString(), "Limited: 3, Using: 5");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "HTTP Connections");
    EXPECT_FALSE(Find<QPushButton>(&win_, "ButtSiteDelete")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(&win_, "ButtSiteUpdate")->isEnabled());
    // Selects the whole row, as a click in the list would. The Delete and Properties buttons stay
    // disabled until something is selected.
    List()->selectionModel()->select(model->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(Find<QPushButton>(&win_, "ButtSiteDelete")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(&win_, "ButtSiteUpdate")->isEnabled());
}

TEST_F(SiteManagerTest, ANewSiteStartsWithOnlyFtpLimitedToOneAndLosesItsScheme) {
    win_.show();
    // The click on Add blocks until the dialog closes, so the driver has to be waiting by then.
    WhenModalShows([](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), "SiteInfomationWin");
        auto* tree = Find<QTreeWidget>(dialog, "SiteTree");
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)); // the introduction
        EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
        EXPECT_TRUE(Find<QCheckBox>(dialog, "CBoxLimitedFTPConnections")->isChecked());
        // Each connection count can be edited only while its limit box is checked. For a new site
        // that is FTP alone, starting at 1.
        EXPECT_TRUE(Find<QSpinBox>(dialog, "SiteFTPMaxConnQuan")->isEnabled());
        EXPECT_EQ(Find<QSpinBox>(dialog, "SiteFTPMaxConnQuan")->value(), 1);
        EXPECT_FALSE(Find<QCheckBox>(dialog, "CBoxLimitedConnections")->isChecked());
        EXPECT_FALSE(Find<QSpinBox>(dialog, "SiteMaxConnQuan")->isEnabled());
        EXPECT_FALSE(Find<QSpinBox>(dialog, "SiteMMSMaxConnQuan")->isEnabled());
        // The user name is locked because no login is switched on for a new site.
        EXPECT_FALSE(Find<QLineEdit>(dialog, "SiteFTPUser")->isEnabled());
        TypeHost(dialog, "  HTTP://Host.Example/path ");
        // Blanks at both ends and the scheme go, whatever the scheme's case; the spelling of the
        // host and its path are kept.
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteHost")->text(), "Host.Example/path");
        QTest::mouseClick(Find<QPushButton>(dialog, "ButtOK"), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
    });
    Click(&win_, "ButtSiteAdd");

    // The entry is read by position next, so the test stops here if none was added.
    ASSERT_EQ(g_SiteManagerInfo.Count(), 1);
    const TSiteManagerInfo& site = g_SiteManagerInfo.At(1);
    EXPECT_EQ(site.Host, "Host.Example/path");
    EXPECT_EQ(site.Ftp.LimitFlag, 1);
    EXPECT_EQ(site.Ftp.MaxConnections, 1);
    EXPECT_EQ(site.Http.LimitFlag, 0);
    EXPECT_EQ(site.Stream.LimitFlag, 0);
    // Adds the three login flags, so one comparison covers them.
    EXPECT_EQ(site.Http.Login + site.Ftp.Login + site.Stream.Login, 0);
    EXPECT_EQ(site.ID, 0);
    EXPECT_EQ(ListedHosts(), std::vector<std::string>{"Host.Example/path"}); // appended at once
}

TEST_F(SiteManagerTest, HostSchemesAreStrippedOnLeavingTheBox) {
    // Five schemes are removed: http, ftp, mms, mmst and mmsu. An rtsp or pnm address keeps its
    // scheme, and a port or path survives in either case.
    const struct {
        const char* typed;
        const char* left;
    } cases[] = {
        {"  HTTP://Host/path ", "Host/path"},
        {"mmst://h:1755/a", "h:1755/a"},
        {"MMSU://h", "h"},
        {"ftp://h/dir", "h/dir"},
        {"mms://h", "h"},
        {"rtsp://h:554/x", "rtsp://h:554/x"},
        {"pnm://h", "pnm://h"},
        {" plain.host ", "plain.host"},
    };
    auto& dialog = TSiteInfomationWin::Instance(&win_);
    // Mode 0 is adding. The mode is set before showing, as the static openers are bypassed here.
    dialog.SiteEditMode = 0;
    // Shown without a modal loop, so the rows can be typed directly with no queued driver.
    dialog.show();
    for (const auto& c : cases) {
        TypeHost(&dialog, c.typed);
        EXPECT_EQ(Find<QLineEdit>(&dialog, "SiteHost")->text().toStdString(), c.left) << c.typed;
    }
    dialog.reject();
}

TEST_F(SiteManagerTest, AddIsRefusedForAKnownHostOrNoHostButAnEditMayDuplicate) {
    AddSite("host.example:8080");
    const int32_t other = AddSite("other.example");
    // One answer for each refusal below: the known host, then the empty one.
    dialogs_.AnswerBox(qtp::MsgResult::Ok);
    dialogs_.AnswerBox(qtp::MsgResult::Ok);
    WhenModalShows([](QWidget* dialog) {
        // Matches host.example:8080 although the case differs, a path follows and the port is
        // absent: only the bare host names are compared.
        TypeHost(dialog, "  http://HOST.example/path ");
        QTest::mouseClick(Find<QPushButton>(dialog, "ButtOK"), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible()); // "This site is existed"
        // Blanks are trimmed first, so this counts as no host at all.
        TypeHost(dialog, "   ");
        QTest::mouseClick(Find<QPushButton>(dialog, "ButtOK"), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible()); // "Please input the site host"
    });
    TSiteInfomationWin::OpenToAdd(&win_, "");
    // Both attempts were refused and the helper then rejected the dialog, so the two prepared
    // entries are still the only ones.
    EXPECT_EQ(g_SiteManagerInfo.Count(), 2);
    const auto calls = dialogs_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "This site is existed");
    EXPECT_EQ(calls[1].text, "Please input the site host");

    WhenModalShows([](QWidget* dialog) {
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteHost")->text(), "other.example");
        // The host belongs to the first entry already. Adding it would be refused, but an edit is
        // let through.
        TypeHost(dialog, "host.example");
        Find<QCheckBox>(dialog, "SiteLogin")->setChecked(true);
        Find<QLineEdit>(dialog, "SiteUser")->setText(" user ");
        Find<QPlainTextEdit>(dialog, "SiteMemo")->setPlainText(" memo ");
        QTest::mouseClick(Find<QPushButton>(dialog, "ButtOK"), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
    });
    // Gives the entry a value that the driver never touches, to show that saving updates the entry
    // and does not replace it with a blank one.
    g_SiteManagerInfo.At(other).HttpProxy = "kept";
    TSiteInfomationWin::OpenToEdit(&win_, other);
    const TSiteManagerInfo& edited = g_SiteManagerInfo.At(other);
    EXPECT_EQ(edited.Host, "host.example");
    EXPECT_EQ(edited.Http.Login, 1);
    // The user name is stored with its blanks, whereas the memo is trimmed.
    EXPECT_EQ(edited.Http.User, " user ");
    EXPECT_EQ(edited.Memo, "memo");
    EXPECT_EQ(edited.HttpProxy, "kept");
    EXPECT_EQ(FindSiteByHost("host.example"), 1); // the first of the two wins
}

TEST_F(SiteManagerTest, EditModeShowsTheEntry) {
    const int32_t n = AddSite("rtsp://media.example/live", "m");
    TSiteManagerInfo& site = g_SiteManagerInfo.At(n);
    site.Stream.Login = 1;
    site.Stream.User = "u";
    site.Stream.Password = "p";
    site.Http.LimitFlag = 1;
    site.Http.MaxConnections = 4;
    WhenModalShows([](QWidget* dialog) {
        auto* tree = Find<QTreeWidget>(dialog, "SiteTree");
        // An edit starts on the General node, while adding a site starts on the introduction
        // above.
        EXPECT_EQ(tree->currentItem()->text(0), "General");
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteHost")->text(), "rtsp://media.example/live");
        // Leaves the box without changing it; an rtsp address must come through that intact, or
        // merely opening an entry could alter it.
        TypeHost(dialog, Find<QLineEdit>(dialog, "SiteHost")->text().toStdString());
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteHost")->text(), "rtsp://media.example/live");
        // The stream login is on, so its user can be edited. The HTTP login is off, so that user
        // stays locked.
        EXPECT_TRUE(Find<QLineEdit>(dialog, "SiteMMSUser")->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteMMSPassword")->text(), "p");
        EXPECT_EQ(Find<QLineEdit>(dialog, "SiteMMSPassword")->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(Find<QLineEdit>(dialog, "SiteUser")->isEnabled());
        EXPECT_TRUE(Find<QSpinBox>(dialog, "SiteMaxConnQuan")->isEnabled());
        EXPECT_EQ(Find<QSpinBox>(dialog, "SiteMaxConnQuan")->value(), 4);
        // The limit of 1 on FTP belongs to new sites; an existing entry shows its own flag, which
        // is clear here.
        EXPECT_FALSE(Find<QCheckBox>(dialog, "CBoxLimitedFTPConnections")->isChecked());
    });
    TSiteInfomationWin::OpenToEdit(&win_, n);
    EXPECT_TRUE(TSiteInfomationWin::Instance().PresetHost.empty());
}

TEST_F(SiteManagerTest, DeletedRowsAreGoneAtTheNextShowing) {
    AddSite("a.example");
    AddSite("b.example");
    AddSite("c.example");
    win_.show();
    auto* model = List()->model();
    // Picks rows 0 and 2 with a gap between them, so a deletion that shifted the later row numbers
    // would hit the wrong entry.
    for (int row : {0, 2})
        List()->selectionModel()->select(model->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The answers are used in order: the first click on Delete is declined, the second confirmed.
    dialogs_.AnswerBox(qtp::MsgResult::No);
    dialogs_.AnswerBox(qtp::MsgResult::Yes);
    Click(&win_, "ButtSiteDelete"); // No: nothing happens
    EXPECT_EQ(ListedHosts().size(), 3u);
    Click(&win_, "ButtSiteDelete");
    EXPECT_EQ(ListedHosts(), std::vector<std::string>{"b.example"});
    // A deleted entry keeps its place and is only marked, so the positions of the others do not
    // move: b.example remains number 2.
    EXPECT_EQ(g_SiteManagerInfo.At(1).ID, SITE_MANAGER_ID_REMOVED);
    EXPECT_EQ(g_SiteManagerInfo.At(3).ID, SITE_MANAGER_ID_REMOVED);
    EXPECT_EQ(dialogs_.Calls().at(0).text, "Are you sure you wish to delete it?");
    // Rejecting the window does not bring the rows back, and the list built at the next showing
    // still skips the marked entries.
    win_.reject();
    win_.show();
    EXPECT_EQ(ListedHosts(), std::vector<std::string>{"b.example"});
}

TEST_F(SiteManagerTest, PropertiesOpensTheFirstSelectedEntry) {
    AddSite("a.example");
    AddSite("b.example");
    win_.show();
    // Selects the second row, so that opening the first entry of the table by mistake would be
    // noticed.
    List()->selectionModel()->select(List()->model()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Filled while the dialog is open, since the box has to be read before the dialog closes.
    std::string shown;
    WhenModalShows([&shown](QWidget* dialog) {
        shown = Find<QLineEdit>(dialog, "SiteHost")->text().toStdString();
    });
    Click(&win_, "ButtSiteUpdate");
    EXPECT_EQ(shown, "b.example");
}

TEST_F(SiteManagerTest, OpeningForAUrlEditsItsEntryOrOffersToAddItsHost) {
    const int32_t known = AddSite("files.example:8080");
    auto& dialog = TSiteInfomationWin::Instance(&win_);

    WhenModalShows([&](QWidget*) {
        // Mode 1 is editing, and the index must be that of the entry found.
        EXPECT_EQ(dialog.SiteEditMode, 1);
        EXPECT_EQ(dialog.SiteIndex, known);
    });
    // The address has another case and no port, yet it finds files.example:8080. A known host is
    // edited straight away, with no question asked.
    TSiteInfomationWin::OpenForUrl(&win_, "http://FILES.example/a.zip", "add it?");
    EXPECT_TRUE(dialogs_.Calls().empty());

    dialogs_.AnswerBox(qtp::MsgResult::Yes);
    std::string preset;
    WhenModalShows([&](QWidget* d) {
        EXPECT_EQ(dialog.SiteEditMode, 0);
        preset = Find<QLineEdit>(d, "SiteHost")->text().toStdString();
    });
    // Only the host is offered: scheme, user, port and path are cut, leaving new.example.
    TSiteInfomationWin::OpenForUrl(&win_, "ftp://user@new.example:21/dir/", "add it?");
    EXPECT_EQ(preset, "new.example");
    // The count of one also covers the first opening, which must not have asked.
    ASSERT_EQ(dialogs_.Calls().size(), 1u);
    EXPECT_EQ(dialogs_.Calls()[0].text, "add it?");

    dialogs_.AnswerBox(qtp::MsgResult::No);
    // No driver is queued, because after No nothing modal appears and the helper would fail on
    // finding no window.
    TSiteInfomationWin::OpenForUrl(&win_, "http://third.example/", "add it?");
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace kv::dialogs
