// Every window in each of the languages the program is installed with: the
// texts fit their controls, and the language's font holds every character
// it has to draw.  Screenshots of the main window, the add-task dialog, the
// options' first page and a message box in each language.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/about_win.h"
#include "ui/dialogs/add_categary_win.h"
#include "ui/dialogs/add_media_files_win.h"
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/batch_update_win.h"
#include "ui/dialogs/block_info_win.h"
#include "ui/dialogs/check_newest_ver_win.h"
#include "ui/dialogs/columns_visible_wiin.h"
#include "ui/dialogs/data_file_maintenance.h"
#include "ui/dialogs/data_file_miss_win.h"
#include "ui/dialogs/define_category_tree_win.h"
#include "ui/dialogs/delete_win.h"
#include "ui/dialogs/filter_win.h"
#include "ui/dialogs/find_win.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/multi_url_update_win.h"
#include "ui/dialogs/notify_win.h"
#include "ui/dialogs/please_wait_win.h"
#include "ui/dialogs/recent_downlog_win.h"
#include "ui/dialogs/shutdown_win.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

using Faults = std::vector<std::string>;

// Runs each test once per language named here, against a copy of the language files in the test's
// own install folder. The fixture loads the language before a window is built; the window helpers
// then walk through tabs and page trees and gather layout faults as strings. Dialogs that block
// while open are inspected from a timer set beforehand. The text table and the font are shared by
// the whole process, so they are put back after each test.
const char* const kLanguages[] = {"kvchs", "kvcht", "kvfren", "kvdut", "kvcat",
                                  "kvita", "kvhun", "kvsp",   "kveng"};

class LanguageWindowsTest : public test::MainWindowTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    // The files have to be in the install folder before LoadLanguageFile looks there. With no
    // options, std::filesystem::copy takes the files directly inside the folder and leaves out its
    // subfolders.
    LanguageWindowsTest() {
        std::filesystem::copy(KV_LANGUAGE_DIR, install.File("Language"));
        LoadLanguageFile(install.path(), GetParam(), {});
        g_LanguageName = GetParam();
    }
    // Without these resets the next test in the process would start with this language's texts and
    // font.
    ~LanguageWindowsTest() override {
        ResetTextTable();
        ResetLanguageFont();
    }

    std::unique_ptr<TSurnakelmain> ShowMainWindow() {
        MainWindowOptions options;
        // Points the window at the install folder, where the constructor has put the language
        // files.
        options.ProgramFolder = install.path();
        auto window = std::make_unique<TSurnakelmain>(std::move(options));
        window->ShowAtStart();
        // The tables were filled before the language was loaded: the switch
        // relabels what the window built from them.
        window->SwitchLanguage(GetParam());
        QApplication::processEvents();
        return window;
    }

    // The window's faults as it shows, then on each page of its tabs and
    // page trees.
    static Faults FaultsOnEveryPage(QWidget& window) {
        window.show();
        QApplication::processEvents();
        Faults faults;
        // Audits the whole window in its present state and puts the object name and place before
        // each fault, as in "Name tab Caption: fault", so that a failure tells which page to open.
        const auto note = [&](const std::string& where) {
            for (const std::string& fault : qtp::LayoutFaults(&window))
                faults.push_back(window.objectName().toStdString() + where + ": " + fault);
        };
        note("");
        for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
            for (int page = 0; page < tabs->count(); ++page) {
                tabs->setCurrentIndex(page);
                note(" tab " + tabs->tabText(page).toStdString());
            }
            // Puts the first page back, so the audits that follow do not depend on the last tab
            // visited.
            tabs->setCurrentIndex(0);
        }
        for (const char* treeName : {"OptionTree", "SiteTree"}) {
            auto* tree = window.findChild<QTreeWidget*>(treeName);
            if (!tree)
                continue;
            // The iterator also reaches nested items, so subpages are visited even when their
            // parent is collapsed.
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                tree->setCurrentItem(*it);
                note(" page " + (*it)->text(0).toStdString());
            }
        }
        // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
        std::sort(faults.begin(), faults.end());
        faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
        return faults;
    }

    template <typename Dialog, typename... Args> static Faults DialogFaults(Args&&... args) {
        Dialog dialog(std::forward<Args>(args)...);
        Faults faults;
        // A dialog the program fills as it opens it modally is looked at
        // while it is open.
        if constexpr (requires { dialog.ShowModal(); }) {
            // The timer is set before ShowModal() blocks and fires inside its event loop. Having
            // the dialog as context cancels the callback if the dialog is destroyed first.
            QTimer::singleShot(0, &dialog, [&] {
                faults = FaultsOnEveryPage(dialog);
                // Goes through QDialog, where reject() is public, whatever access the dialog's own
                // class gives it. Without this call ShowModal() would not return.
                static_cast<QDialog&>(dialog).reject();
            });
            dialog.ShowModal();
        } else {
            faults = FaultsOnEveryPage(dialog);
            dialog.hide();
        }
        return faults;
    }
};

// Each text of the language, in the face its file names, has a glyph for
// every character: nothing shows as a box.
TEST_P(LanguageWindowsTest, TheLanguagesFontDrawsEveryCharacterOfItsTexts) {
    // If the family is missing, Qt silently substitutes another font and the check below would
    // describe that one, so the test stops here.
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromStdString(g_LanguageFont))) << g_LanguageFont;
    const QFontMetrics metrics(QFont(QString::fromStdString(g_LanguageFont)));
    std::vector<std::string> missing;
    for (const TextEntry& entry : TextEntries()) {
        // UCS-4 keeps a character beyond U+FFFF in one piece; in UTF-16 it would be tested as two
        // surrogates. A missing character is listed with its key and hexadecimal code, for example
        // "U+151".
        for (const char32_t c : QString::fromStdString(Text(entry.Section, entry.Key)).toUcs4())
            if (!metrics.inFontUcs4(c))
                missing.push_back(std::string(entry.Key) + " U+" +
                                  QString::number(c, 16).toStdString());
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST_P(LanguageWindowsTest, EveryWindowShowsItsTextsWhole) {
    auto main = ShowMainWindow();
    Faults faults = FaultsOnEveryPage(*main);
    // Faults from all windows are collected before the single comparison at the end, so one run
    // reports every window that has them.
    const auto add = [&faults](const Faults& more) {
        faults.insert(faults.end(), more.begin(), more.end());
    };
    add(DialogFaults<TKVAboutWin>());
    add(DialogFaults<dialogs::TAddCategaryWin>());
    add(DialogFaults<TAddMediaFilesWin>());
    add(DialogFaults<dialogs::TAddMultiURLsWin>());
    add(DialogFaults<dialogs::TAddPatchTasksWin>());
    add(DialogFaults<dialogs::TAddDownTaskWin>());
    add(DialogFaults<dialogs::TBatchUpdateWin>());
    add(DialogFaults<dialogs::TBlockInfoWin>());
    add(DialogFaults<TCheckNewestVerWin>());
    add(DialogFaults<dialogs::TColumnsVisibleWiin>());
    add(DialogFaults<TDataFileMaintenance>());
    add(DialogFaults<TDataFileMissWin>());
    add(DialogFaults<dialogs::TDefineCategoryTreeWin>());
    add(DialogFaults<dialogs::TDeleteWin>(0, std::vector<int32_t>{}));
    add(DialogFaults<dialogs::TFilterWin>());
    add(DialogFaults<dialogs::TFindWin>());
    add(DialogFaults<dialogs::TKVPropertiesWin>());
    add(DialogFaults<dialogs::TMultiUrlDownloadUpdateWin>());
    add(DialogFaults<TNotifyWin>());
    add(DialogFaults<TPleaseWaitWin>());
    add(DialogFaults<TDispRecentDownlog>());
    add(DialogFaults<TShutdownWin>());
    // This window is a shared instance and not a local object, so it cannot go through
    // DialogFaults, which builds and destroys its dialog. It is hidden by hand afterwards.
    add(FaultsOnEveryPage(dialogs::TSiteInfomationWin::Instance(main.get())));
    dialogs::TSiteInfomationWin::Instance().hide();
    EXPECT_EQ(faults, Faults{});
}

// Shows a message box in the language through the program's own boxes and
// runs `look` on it; the box then closes.
void WhileMessageBoxShows(const std::function<void(QMessageBox&)>& look) {
    // Passing null switches from the scripted answers to the real boxes and returns the scripted
    // services, which must be put back at the end or later boxes would wait for a user.
    qtp::DialogServices* const scripted = qtp::SetDialogServices(nullptr);
    // Set before Show(), which blocks. Clicking the first button after `look` ends the modal loop;
    // the answer it gives is not used.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            look(*box);
            box->buttons().front()->click();
        }
    });
    qtp::Dialogs().boxes.Show(Text(TextId::g_String1_49), "Kestrovane", qtp::MsgButtons::YesNo,
                              qtp::MsgIcon::Question);
    qtp::SetDialogServices(scripted);
}

TEST_P(LanguageWindowsTest, Screenshot) {
    // GTEST_SKIP returns from the test body, so no window is built without a real display.
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    const std::string base = GetParam();
    auto main = ShowMainWindow();
    EXPECT_FALSE(qtp::SaveScreenshot(main.get(), "language_" + base + "_main_window").empty());
    {
        dialogs::TAddDownTaskWin dialog(main.get());
        // ShowModal() blocks, so the picture is taken from inside its loop and the dialog is then
        // rejected. The options dialog below is pictured without a modal loop and needs no timer.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "language_" + base + "_add_task").empty());
            static_cast<QDialog&>(dialog).reject();
        });
        dialog.ShowModal();
    }
    {
        dialogs::TKVPropertiesWin dialog(main.get());
        EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "language_" + base + "_options").empty());
    }
    WhileMessageBoxShows([&](QMessageBox& box) {
        EXPECT_EQ(qtp::LayoutFaults(&box), Faults{});
        EXPECT_FALSE(qtp::SaveScreenshot(&box, "language_" + base + "_message_box").empty());
    });
}

// Names each case after its language, as in Screenshot/kvchs. GoogleTest needs these names unique
// and made of letters, digits or underscores, which a new entry in kLanguages must respect. Nine
// languages and three tests give 27 cases.
INSTANTIATE_TEST_SUITE_P(Installed, LanguageWindowsTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace kv::ui
