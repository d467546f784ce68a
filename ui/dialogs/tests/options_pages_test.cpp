// The options dialog's pages: loading the controls, the dependent controls,
// the leave-clamps, the start page and the pickers.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include "platform/date_time.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/options_colour_panel.h"
#include "ui/dialogs/tests/options_test_env.h"

namespace kv::dialogs {
namespace {

using test::Find;

// Drives one options window through its settings globals, its controls and its signals, then reads
// the controls back. A showing copies the settings into the controls, so a test sets the globals
// first, shows the window and then checks. The window is a member of the fixture: it is built
// before SetUp resets the settings and destroyed after TearDown, but before the base's scripted
// dialogs and scratch folder. Tests that open something modal must queue their answers or their
// driver beforehand, because the call returns only when the modal window closes.
class OptionsPagesTest : public test::OptionsTestBase {
protected:
    // Calling show() on a visible window does nothing, so it is hidden first. That makes every
    // call a fresh showing, which loads the controls again from the settings.
    void Show() {
        win_.hide();
        win_.show();
    }
    // Reads the Base role, the one edits paint their background with, so a colour change made
    // through another role would not be noticed here.
    QColor Background(const char* name) {
        return Find<QWidget>(&win_, name)->palette().color(QPalette::Base);
    }
    // Works for line edits and for the spin box family, which have no common isReadOnly(). Any
    // other kind of control would leave the second cast null, so name only these two kinds.
    bool ReadOnly(const char* name) {
        QWidget* w = Find<QWidget>(&win_, name);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->isReadOnly();
        return qobject_cast<QAbstractSpinBox*>(w)->isReadOnly();
    }
    // The Button colour of the application's palette, read at each call. Tests compare it with a
    // control's Base colour to see whether the control looks locked.
    static QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

    TKVPropertiesWin win_;
};

TEST_F(OptionsPagesTest, ControlsShowTheSettingsByTheLoadingRules) {
    // Freezes the time at 13:14:15 on 29 February 2024, so that the rows falling back to now or
    // today have an exact value to expect. The clock is declared before its scope object and
    // therefore outlives it.
    plat::ManualClock clock(plat::EncodeDateTime({2024, 2, 29, 13, 14, 15, 0}));
    plat::ScopedClock useClock(clock);
    // The setters capture nothing because the settings are globals; the checks reach the window
    // through the fixture. Sizes divide by 1024 and drop the rest, so 1536 loads as 1 and 1000 as
    // 0. For the bandwidth list 10 is still a valid index, while 11 falls back to item 1.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<void()> check;
    } cases[] = {
        {"block size in KB, truncated", [] { BlockSize = 1536; },
         [&] { EXPECT_EQ(Find<QSpinBox>(&win_, "BlockSize")->value(), 1); }},
        {"block size below 1 KB", [] { BlockSize = 1000; },
         [&] { EXPECT_EQ(Find<QSpinBox>(&win_, "BlockSize")->value(), 0); }},
        {"hhmmss time", [] { SchedulerStartTimer = "093000"; },
         [&] {
             EXPECT_EQ(Find<QTimeEdit>(&win_, "SchedulerStartTimer")->time(), QTime(9, 30, 0));
         }},
        {"malformed time shows now", [] { SchedulerStopTimer = "9x30"; },
         [&] {
             // The text is not six digits, so the frozen clock's time is shown instead of a partly
             // read 9 o'clock.
             EXPECT_EQ(Find<QTimeEdit>(&win_, "SchedulerStopTimer")->time(), QTime(13, 14, 15));
         }},
        {"empty time shows now", [] { DefaultPlanDownTime = ""; },
         [&] {
             EXPECT_EQ(Find<QTimeEdit>(&win_, "DefaultPlanDownTime")->time(), QTime(13, 14, 15));
         }},
        {"yyyymmdd date", [] { DefaultPlanDownDate = "20231224"; },
         [&] {
             EXPECT_EQ(Find<QDateEdit>(&win_, "DefaultPlanDownDate")->date(), QDate(2023, 12, 24));
         }},
        {"impossible date shows today", [] { DefaultPlanDownDate = "20230231"; },
         [&] {
             // The text has the right eight digits, but February has no 31st. Falling back to
             // today shows that the date is validated and not rolled over into March.
             EXPECT_EQ(Find<QDateEdit>(&win_, "DefaultPlanDownDate")->date(), QDate(2024, 2, 29));
         }},
        {"unknown colour is blue with a yellow caption", [] { ParentTask = "clNoSuchColour"; },
         [&] {
             auto* panel = Find<ColourPanel>(&win_, "ParentTask");
             // Colours are held with red in the lowest byte and blue in the third, so 0x00FF0000
             // is blue and not red.
             EXPECT_EQ(panel->Colour(), 0x00FF0000u);
             EXPECT_EQ(panel->CaptionColour(), QColor(255, 255, 0));
         }},
        {"hexadecimal colour", [] { ErrorColor = "$00123456"; },
         [&] {
             auto* panel = Find<ColourPanel>(&win_, "ErrorColor");
             // The lowest byte is red: $00123456 gives red 0x56, green 0x34 and blue 0x12.
             EXPECT_EQ(panel->PanelColour(), QColor(0x56, 0x34, 0x12));
             // The caption is the complement of the panel, byte by byte: FF-56=A9, FF-34=CB,
             // FF-12=ED.
             EXPECT_EQ(panel->CaptionColour(), QColor(0xA9, 0xCB, 0xED));
         }},
        {"list index out of range selects item 1", [] { StreamBandWidth = 11; },
         [&] { EXPECT_EQ(Find<QComboBox>(&win_, "StreamBandWidth")->currentIndex(), 1); }},
        {"negative list index selects item 1", [] { AgentList = -1; },
         [&] { EXPECT_EQ(Find<QComboBox>(&win_, "AgentList")->currentIndex(), 1); }},
        {"last list item", [] { StreamBandWidth = 10; },
         [&] { EXPECT_EQ(Find<QComboBox>(&win_, "StreamBandWidth")->currentIndex(), 10); }},
        {"any other plan checks Schedule", [] { RButDefaultDown = 7; },
         [&] { EXPECT_TRUE(Find<QRadioButton>(&win_, "RButDefaultDown3")->isChecked()); }},
        {"plan 1 checks Immediately", [] { RButDefaultDown = 1; },
         [&] { EXPECT_TRUE(Find<QRadioButton>(&win_, "RButDefaultDown2")->isChecked()); }},
        {"a flag other than 0 is checked", [] { ConfirmWhenDropURL = 5; },
         [&] { EXPECT_TRUE(Find<QCheckBox>(&win_, "ConfirmWhenDropURL")->isChecked()); }},
        {"texts as stored", [] { UserDefineAgent = " my agent "; },
         [&] { EXPECT_EQ(Find<QLineEdit>(&win_, "UserDefineAgent")->text(), " my agent "); }},
        {"the category combo", [] { DefaultCategoryTree = "Music"; },
         [&] { EXPECT_EQ(Find<QComboBox>(&win_, "DefaultCategoryTree")->currentText(), "Music"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from the defaults, so a value set by one row cannot reach the next. The
        // setter has to follow the reset, and the showing has to follow the setter.
        ResetSettings();
        c.set();
        Show();
        c.check();
    }
}

TEST_F(OptionsPagesTest, DependentControlsFollowTheirDrivers) {
    // Enabled dependants are greyed out as a whole. Editable ones are only made read-only and
    // recoloured, so they need a different check.
    enum Kind { Enabled, Editable };
    const struct {
        const char* driver;
        const char* dependant;
        Kind kind;
        // False marks an inverted pair: ticking CBoxAllType locks the file type list, and clearing
        // it opens the list for editing.
        bool onWhenChecked;
    } cases[] = {
        {"CheckEnableScheStart", "ScheludeWeek3", Enabled, true},
        {"CheckEnableScheStart", "SchedulerStartTimer", Enabled, true},
        {"CheckEnableScheStop", "SchedulerStopTimer", Enabled, true},
        {"LimitRetryQuan", "MaxReConnQuan", Editable, true},
        {"MonitorIE", "UseFuncKey", Enabled, true},
        {"DownloadFTPEntireFolder", "DeleteSubFolderAndFile", Enabled, true},
        {"UseIEProxy", "RtspUseIEProxy", Enabled, true},
        {"VerityInSearch", "VerityThrdQuan", Editable, true},
        {"CBoxAllType", "AnalysisFileType", Editable, false},
        {"Defaultauthentication", "DefaultAuthPassword", Editable, true},
        {"LBUseProxyServer", "LBProxyPort", Editable, true},
        {"LiveBroadcastProminence", "LiveBroadcastTimeInterval", Editable, true},
        {"Ripmp3streamtomultifiles", "MaxRipFileSize", Editable, true},
    };
    Show();
    for (const auto& c : cases) {
        auto* driver = Find<QCheckBox>(&win_, c.driver);
        for (bool checked : {true, false}) {
            // A click flips the box, so it is made only when the state differs. When loading
            // already left the box as wanted, the row checks what loading did to the dependant.
            if (driver->isChecked() != checked)
                driver->click();
            // For CBoxAllType, checked is true and onWhenChecked is false, so on is false and the
            // edit must be read-only; unchecked gives false == false, so it must be editable.
            const bool on = checked == c.onWhenChecked;
            SCOPED_TRACE(std::string(c.driver) + (checked ? " checked -> " : " unchecked -> ") +
                         c.dependant);
            if (c.kind == Enabled) {
                EXPECT_EQ(Find<QWidget>(&win_, c.dependant)->isEnabled(), on);
            } else {
                EXPECT_EQ(ReadOnly(c.dependant), !on);
                if (!on)
                    EXPECT_EQ(Background(c.dependant), ButtonFace());
                else
                    EXPECT_NE(Background(c.dependant), ButtonFace());
            }
        }
    }
    // The pickers of a disabled time take the button face too.
    Find<QCheckBox>(&win_, "CheckEnableScheStop")->setChecked(false);
    EXPECT_EQ(Background("SchedulerStopTimer"), ButtonFace());

    // The multi-proxy check shares the handler but not the rule.
    Find<QCheckBox>(&win_, "LBUseProxyServer")->setChecked(false);
    // With the proxy check cleared, clicking the multi-proxy check must leave the server edit
    // locked.
    Find<QCheckBox>(&win_, "LBUseMultiProxyServer")->click();
    EXPECT_TRUE(ReadOnly("LBProxyServer"));

    auto* agents = Find<QComboBox>(&win_, "AgentList");
    // Item 0 is the entry that opens the user-defined agent for typing; picking item 3 locks the
    // edit again and gives it the button face.
    agents->setCurrentIndex(0);
    EXPECT_FALSE(ReadOnly("UserDefineAgent"));
    agents->setCurrentIndex(3);
    EXPECT_TRUE(ReadOnly("UserDefineAgent"));
    EXPECT_EQ(Background("UserDefineAgent"), ButtonFace());

    // The Schedule choice opens the planned date, and Immediately closes the planned time. Only a
    // click goes through the path a user takes.
    Find<QRadioButton>(&win_, "RButDefaultDown3")->click();
    EXPECT_TRUE(Find<QWidget>(&win_, "DefaultPlanDownDate")->isEnabled());
    Find<QRadioButton>(&win_, "RButDefaultDown2")->click();
    EXPECT_FALSE(Find<QWidget>(&win_, "DefaultPlanDownTime")->isEnabled());

    // Loading brings the dependants into line as well.
    NoLimitRetryQuan = 0;
    Show();
    EXPECT_TRUE(ReadOnly("MaxReConnQuan"));
}

TEST_F(OptionsPagesTest, SpinEditsAreCorrectedWhenTheirEditingEnds) {
    // Limits differ by control, and 0 is not always too small: MaxDownTaskQuan, MaxReConnQuan and
    // VerityThrdQuan keep it, yet turn a negative number into 1. A negative port becomes 1755 or
    // 554, not the nearest limit. The last three rows pass through unchanged.
    const struct {
        const char* spin;
        int typed, expected;
    } cases[] = {
        {"MaxDownTaskQuan", 0, 0},
        {"MaxDownTaskQuan", -3, 1},
        {"MaxDownTaskQuan", 12, 8},
        {"BlockSize", 0, 1},
        {"MinDataBlock", 199, 200},
        {"RecieveBufSize", 10, 500},
        {"ConnectTimeout", 9, 10},
        {"GetDataTimeOut", 19, 20},
        {"RetryWaitTime", 0, 1},
        {"MaxReConnQuan", -1, 1},
        {"MaxReConnQuan", 100, 99},
        {"MaxReConnQuan", 0, 0},
        {"MaxFluxValue", 0, 1},
        {"VerityThrdQuan", -2, 1},
        {"VerityThrdQuan", 0, 0},
        {"MMSServerPort", -1, 1755},
        {"RTSPServerPort", -1, 554},
        {"DefaultZibsQuan", 9, 8},
        {"DefaultZibsQuan", 0, 1},
        {"SimuVerifyProxyConnections", 6, 5},
        {"SimuVerifyProxyConnections", 0, 1},
        {"NeedReVerifyAfterhours", -1, 0},
        {"NeedReVerifyAfterhours", 101, 100},
        {"LiveBroadcastTimeInterval", -5, 1},
        {"MaxRipFileSize", 499, 500},
        {"StreamMediaFinishRate", 200, 200},
        {"LBDefaultThreads", 0, 0},
        {"fontsize", -4, -4},
    };
    Show();
    for (const auto& c : cases) {
        auto* spin = Find<QSpinBox>(&win_, c.spin);
        // setValue() obeys the spin box's own range, so that range must be wide enough to hold the
        // wrong number. Otherwise the value would be cut here, before the correction under test
        // could run.
        spin->setValue(c.typed);
        // Changing the value from code does not end the editing, so the signal that triggers the
        // correction is sent by hand.
        emit spin->editingFinished();
        EXPECT_EQ(spin->value(), c.expected) << c.spin << " typed " << c.typed;
    }

    // Typed by the user and confirmed with Enter.
    auto* limit = Find<QSpinBox>(&win_, "MaxDownTaskQuan");
    // Selects the old number so that the typed digits replace it rather than join it. Return then
    // ends the editing, and 12 comes down to 8.
    limit->selectAll();
    QTest::keyClicks(limit, "12");
    QTest::keyClick(limit, Qt::Key_Return);
    EXPECT_EQ(limit->value(), 8);
}

TEST_F(OptionsPagesTest, TheStartPageFollowsTheViewAndTheRequest) {
    const struct {
        // A request of 20 to 24 overrides the view and picks one program's edit; 25 opens the same
        // page at the first edit. Request 7 counts as none, so the view decides, and an unlisted
        // view such as 9 leads to General.
        int view, request;
        OptionPage page;
        const char* panel;
        // Null means that the row makes no claim about the focus.
        const char* focus;
    } cases[] = {
        {0, 0, OptionPage::General, "GeneralPanel", nullptr},
        {kViewSearchEngine, 0, OptionPage::SearchEngine, "SearchEnginePanel", nullptr},
        {kViewProxy, 0, OptionPage::ProxyServer, "ProxyPanel", nullptr},
        {kViewAnalysis, 0, OptionPage::Analysis, "AnalysisPanel", nullptr},
        {9, 0, OptionPage::General, "GeneralPanel", nullptr},
        {kViewProxy, 20, OptionPage::ProgramLocations, "ProgramLocationsPanel", "ScanProgram"},
        {0, 21, OptionPage::ProgramLocations, "ProgramLocationsPanel", "Viewerprogram"},
        {kViewAnalysis, 22, OptionPage::ProgramLocations, "ProgramLocationsPanel",
         "Mmsplayerprogram"},
        {0, 23, OptionPage::ProgramLocations, "ProgramLocationsPanel", "Realplayerprogram"},
        {kViewProxy, 24, OptionPage::ProgramLocations, "ProgramLocationsPanel",
         "Pictureviewerprogram"},
        {0, 25, OptionPage::ProgramLocations, "ProgramLocationsPanel", "ScanProgram"},
        {kViewSearchEngine, 7, OptionPage::SearchEngine, "SearchEnginePanel", nullptr},
    };
    auto* tree = Find<QTreeWidget>(&win_, "OptionTree");
    auto* pages = Find<QStackedWidget>(&win_, "PagePanels");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.view) + "/" + std::to_string(c.request));
        // Both values must be in place before the showing, since that is when the start page is
        // chosen.
        g_CurrentView = c.view;
        win_.StartPageRequest = c.request;
        Show();
        // Checked after each showing, because a reload that added the nodes again would give 28 on
        // the second one.
        EXPECT_EQ(tree->topLevelItemCount(), 14);
        // The page enum doubles as the position in the tree, so reordering either one alone breaks
        // this.
        EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), static_cast<int>(c.page));
        EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), c.panel);
        EXPECT_EQ(Find<QLabel>(&win_, "OptionTitle")->text(),
                  "    " + tree->currentItem()->text(0));
        if (c.focus != nullptr) {
            // focusWidget() names the child that would have the focus, so the check works even
            // when the window is not active. The assertion stops the test before a null is used.
            ASSERT_NE(win_.focusWidget(), nullptr);
            EXPECT_EQ(win_.focusWidget()->objectName().toStdString(), c.focus);
        }
        win_.reject();
        // Closing clears the request; a later plain opening would otherwise land on the old
        // program page.
        EXPECT_EQ(win_.StartPageRequest, 0);
    }
    // The last row left the search engine view in this global, which would steer the next showing.
    g_CurrentView = 0;

    // Choosing a node brings its page to the front.
    Show();
    tree->setCurrentItem(tree->topLevelItem(static_cast<int>(OptionPage::SiteManager)));
    EXPECT_EQ(pages->currentWidget()->objectName(), "SiteManagerPanel");
    EXPECT_EQ(Find<QLabel>(&win_, "OptionTitle")->text(), "    Site Manager");
}

TEST_F(OptionsPagesTest, TheOpenerShowsTheOneInstanceModallyWithItsRequest) {
    std::string focus;
    // Queued before Open, which blocks while the window is modal. The zero timer fires inside that
    // nested loop, and the helper then rejects the window so that Open can return.
    test::WhenModalShows([&](QWidget* modal) {
        // Open is static and gets no window, yet it must show the existing one and not build a
        // second.
        EXPECT_EQ(modal, &win_);
        focus =
            modal->focusWidget() != nullptr ? modal->focusWidget()->objectName().toStdString() : "";
    });
    TKVPropertiesWin::Open(nullptr, 24);
    EXPECT_EQ(focus, "Pictureviewerprogram");
    EXPECT_EQ(win_.StartPageRequest, 0);
}

TEST_F(OptionsPagesTest, ColourAndFolderPickers) {
    Show();
    auto* panel = Find<ColourPanel>(&win_, "FluxChartBack");
    // Two answers are queued and used in order: the first click receives yellow, the second a
    // cancel.
    dialogs_.AnswerColour(0x0000FFFF); // yellow
    dialogs_.AnswerColour(std::nullopt);
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_EQ(panel->Colour(), 0x0000FFFFu);
    // The complement of yellow (255, 255, 0) is blue.
    EXPECT_EQ(panel->CaptionColour(), QColor(0, 0, 255));
    QTest::mouseClick(panel, Qt::LeftButton); // cancelled: unchanged
    EXPECT_EQ(panel->Colour(), 0x0000FFFFu);
    EXPECT_EQ(FluxChartBack, "clGray"); // nothing stored before OK

    DefaultDownToPath = "d:\\current\\";
    Show();
    auto* path = Find<QLineEdit>(&win_, "DefaultDownToPath");
    auto* button = Find<QPushButton>(&win_, "MultiButtSelectFolderList");
    // A path of blanks must not stop the picker from opening.
    path->setText("  ");
    dialogs_.AnswerFolder("e:\\chosen");
    QTest::mouseClick(button, Qt::LeftButton);
    // The chosen folder gets its closing backslash; the next choice already ends in one, which
    // must not be doubled.
    EXPECT_EQ(path->text(), "e:\\chosen\\");
    dialogs_.AnswerFolder("f:\\ends\\");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(path->text(), "f:\\ends\\");
    const auto calls = dialogs_.Calls();
    ASSERT_GE(calls.size(), 2u);
}

} // namespace
} // namespace kv::dialogs
