// The options and site dialogs as a language and a screen see them: every
// assignment of their language lists finds its control, and the pages look
// right on a real display.
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "i18n/qt/form_language.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/dialogs/tests/options_test_env.h"

namespace kv::dialogs {
namespace {

using test::Find;

// Checks the two dialogs from the outside: which controls the language lists leave unnamed,
// whether the layout audit finds faults on a page, and, on a real display, how the pages look.
// Pages are reached by selecting items in the dialog's tree, so a test walks the tree and inspects
// the window after each selection. The site dialog is reached through Instance() and is not a
// local of the test, so each test that shows it also rejects it before ending.
class OptionsFormsTest : public test::OptionsTestBase {};

// Every assignment finds its control; what no language text names is only
// what the window sets itself or keeps in English.
TEST_F(OptionsFormsTest, NameAuditOfBothForms) {
    TKVPropertiesWin win;
    win.show();
    // Both windows are shown before the audits below, which look the forms up by name and receive
    // no window pointer.
    TSiteInfomationWin::Instance(&win).show();
    const struct {
        const char* form;
        std::vector<std::string> unassigned;
    } forms[] = {
        {"KVPropertiesWin",
         {"OptionTree",
          "OptionTitle",
          "ButtSiteAdd",
          "ButtSiteDelete",
          "ButtSiteUpdate",
          "LBProxyGroup",
          "LabelLBProxyServer",
          "LabelLBProxyPort",
          "Ripmp3streamtomultifiles",
          "LabelMaxRipFileSize",
          "MultiButtSelectFolderList",
          "LabelStreamMediaFinishRate",
          "LabelStreamMediaFinishRatePercent",
          "LabelAnalysisProtocolsDownloadAtOnce",
          "LabelSOCKSProxyVerifyURL",
          "LabelNeedReVerifyHours",
          "GBoxTaskListColor",
          "GBoxProtocolColor",
          "MainBarShowCaption",
          "Canceldiskspacemonitor",
          "CanceldiskspacemonitorNote",
          "LabelBlockBacketQuan",
          "LabelSpeedTimePeriod"}},
        {"SiteInfomationWin", {"TitlePanel"}},
    };
    // The lists are compared as ordered vectors, so a control that newly lacks a text, one that
    // has gained one, and a changed order all fail. A new control without a language text must be
    // entered in the list at its place.
    for (const auto& f : forms) {
        const i18nqt::FormAudit audit = i18nqt::AuditForm(f.form);
        EXPECT_TRUE(audit.applied) << f.form;
        // A failed assignment is checked apart from the unassigned names: the first is a text
        // without its control, the second a control without its text.
        EXPECT_FALSE(audit.failed.has_value()) << f.form << ": " << audit.failure;
        EXPECT_EQ(audit.not_assigned, f.unassigned) << f.form;
    }
    TSiteInfomationWin::Instance().reject();
}

// Every page fits the fixed-size dialog with every caption whole.
TEST_F(OptionsFormsTest, EveryPageShowsItsControlsWholeInsideTheDialog) {
    TKVPropertiesWin win;
    win.show();
    auto* tree = Find<QTreeWidget>(&win, "OptionTree");
    // The loop takes its count from the tree, so a page added later is checked without changing
    // this test.
    for (int page = 0; page < tree->topLevelItemCount(); ++page) {
        tree->setCurrentItem(tree->topLevelItem(page));
        // Comparing with an empty vector, instead of asking whether it is empty, makes a failure
        // print the faults themselves beside the page's caption.
        EXPECT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{})
            << tree->topLevelItem(page)->text(0).toStdString();
    }
    TSiteInfomationWin& dialog = TSiteInfomationWin::Instance(&win);
    dialog.show();
    // Here the pages are children of the first top-level item, unlike the options tree, where they
    // are top-level items themselves.
    QTreeWidgetItem* root = Find<QTreeWidget>(&dialog, "SiteTree")->topLevelItem(0);
    for (int page = 0; page < root->childCount(); ++page) {
        Find<QTreeWidget>(&dialog, "SiteTree")->setCurrentItem(root->child(page));
        EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{})
            << root->child(page)->text(0).toStdString();
    }
    dialog.reject();
}

// The Analysis page's lists of file types are long: their boxes take the
// page's width, whatever the length of their captions.
TEST_F(OptionsFormsTest, AnalysisTypeListsTakeThePagesWidth) {
    TKVPropertiesWin win;
    win.show();
    auto* tree = Find<QTreeWidget>(&win, "OptionTree");
    // The enumerator serves as the row in the tree, so the order of OptionPage must match the
    // order of the top-level items.
    tree->setCurrentItem(tree->topLevelItem(static_cast<int>(OptionPage::Analysis)));
    // A page with layout faults stops the test here, before its widths are compared.
    ASSERT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{});
    const QWidget* page = Find<QWidget>(&win, "AnalysisPanel");
    for (const char* name : {"AnalysisFileType", "AnalysisFileTypeDownloadAtOnce"}) {
        const QWidget* edit = Find<QWidget>(&win, name);
        // Multiplying before dividing keeps the integer result exact to the pixel: a page 601 wide
        // asks for at least 450, where 3 / 4 on its own would be 0.
        EXPECT_GE(edit->width(), page->width() * 3 / 4) << name;
    }
}

// Appends a site with an FTP limit first, so that the pictures are taken with an entry in the site
// table. What it asserts is only that each picture was saved, which a non-empty result shows;
// judging the look is left to a person.
TEST_F(OptionsFormsTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    TSiteManagerInfo site;
    site.Host = "files.example";
    site.Ftp.LimitFlag = 1;
    site.Ftp.MaxConnections = 2;
    g_SiteManagerInfo.Append(site);
    TKVPropertiesWin win;
    win.show();
    auto* tree = Find<QTreeWidget>(&win, "OptionTree");
    const std::pair<OptionPage, const char*> pages[] = {
        {OptionPage::General, "options_general"},
        {OptionPage::Connection, "options_connection"},
        {OptionPage::Protocol, "options_protocol"},
        {OptionPage::Integration, "options_integration"},
        {OptionPage::Display, "options_display"},
        {OptionPage::ProxyServer, "options_proxy_server"},
        {OptionPage::Analysis, "options_analysis"},
        {OptionPage::SearchEngine, "options_search_engine"},
        {OptionPage::StreamMedia, "options_stream_media"},
        {OptionPage::ProgramLocations, "options_program_locations"},
        {OptionPage::Scheduler, "options_scheduler"},
        {OptionPage::Default, "options_default"},
        {OptionPage::LiveBroadcast, "options_live_broadcast"},
        {OptionPage::SiteManager, "options_site_manager"},
    };
    // Each picture is named by its own entry instead of the tree's caption, so file names do not
    // depend on the language shown.
    for (const auto& [page, name] : pages) {
        tree->setCurrentItem(tree->topLevelItem(static_cast<int>(page)));
        EXPECT_FALSE(qtp::SaveScreenshot(&win, name).empty()) << name;
    }
    TSiteInfomationWin& dialog = TSiteInfomationWin::Instance(&win);
    // Mode and index are set before show(), so that the dialog opens with both in place.
    dialog.SiteEditMode = 1;
    dialog.SiteIndex = 1;
    dialog.show();
    // Index 2 is the third page below the root.
    Find<QTreeWidget>(&dialog, "SiteTree")
        ->setCurrentItem(Find<QTreeWidget>(&dialog, "SiteTree")->topLevelItem(0)->child(2));
    EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "site_infomation_win").empty());
    dialog.reject();
}

} // namespace
} // namespace kv::dialogs
