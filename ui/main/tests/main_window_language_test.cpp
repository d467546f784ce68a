// The language list "SurnakelMain" and the switch of the Language menu.
#include <QComboBox>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <sys/stat.h>

#include "core/settings.h"
#include "i18n/qt/form_language.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Writes small language files into the temporary installation, opens the main window on it and
// reads the captions back from the live controls after a switch. A language is known by its file
// name without the extension, which is also what ends up in g_LanguageName. The files are written
// before the window is shown, and settings such as the column order are set before that too. Texts
// and settings are global, so a test that opens a second window must first put the default texts
// back.
class MainWindowLanguageTest : public test::MainWindowTest {
protected:
    // Runs after the base constructor has set up `install`, so the folder is there before a test
    // writes its first language file.
    MainWindowLanguageTest() { mkdir(install.File("Language").c_str(), 0755); }

    // Writes Language/<name>.ini from UTF-8 text in the code page `page`.
    void WriteLanguage(const std::string& name, const std::string& utf8, plat::CodePage page) {
        install.Write("Language/" + name + ".ini", plat::FromUtf8(utf8, page));
    }
    std::unique_ptr<TSurnakelmain> Show() {
        MainWindowOptions options;
        options.ProgramFolder = install.path();
        auto window = std::make_unique<TSurnakelmain>(std::move(options));
        window->show();
        return window;
    }
    // A column without a header text yields an empty string here, which the column test relies on.
    static QString HeaderText(TSurnakelmain& window, const char* tree, int column) {
        return window.Control<QTreeView>(tree)
            ->model()
            ->headerData(column, Qt::Horizontal)
            .toString();
    }
};

TEST_F(MainWindowLanguageTest, TheWholeListAppliesToTheWindow) {
    auto window = Show();
    const i18nqt::FormAudit audit = i18nqt::AuditForm("SurnakelMain");
    // Checked along with `failed`, since a list that was never applied would have no failure to
    // report either.
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed.has_value()) << audit.failure;
}

TEST_F(MainWindowLanguageTest, AGbkLanguageFileRelabelsTheWindowAndIsKeptWhenKvIniExists) {
    // Each key has one visible effect checked below: A1100 is the Edit menu's title, ALC000 the
    // header of the first task column and Z008 the unfinished category's node.
    WriteLanguage("kvtest",
                  "[Info]\nLanguage=测试\ncharset=134\n[KestrovaneMain]\nA1100=编辑(&E)\n"
                  "ALC000=状态\n[String]\nZ008=未完成\n",
                  plat::CodePage::GBK);
    // The pass without kv.ini must come first, because the second pass creates the file in the
    // same folder. The first one then shows that a switch does not create it.
    for (const bool iniExists : {false, true}) {
        SCOPED_TRACE(iniExists ? "kv.ini exists" : "no kv.ini");
        if (iniExists)
            install.Write("kv.ini", "[General]\nFirstUse=0\n");
        auto window = Show();
        EXPECT_EQ(window->Control<QMenu>("TopDown_Edit")->title(), QStringLiteral("Edit"));
        openers.Calls.clear();
        // The blanks around the name are dropped before it is stored and used.
        window->SwitchLanguage(" kvtest ");
        EXPECT_EQ(g_LanguageName, "kvtest");
        EXPECT_EQ(window->Control<QMenu>("TopDown_Edit")->title(), QStringLiteral("编辑(&E)"));
        EXPECT_EQ(HeaderText(*window, "DorviskTaskVST", 0), QStringLiteral("状态"));
        // the built-in category's node in the tree shown
        const QAbstractItemModel* tree =
            window->Control<QTreeView>("DownTaskTreeByFileTypeVST")->model();
        // The first child of the first top-level node. Only the start of its text is compared, so
        // whatever follows the category's name does not matter.
        const QModelIndex unfinished = tree->index(0, 0, tree->index(0, 0));
        EXPECT_TRUE(tree->data(unfinished).toString().startsWith(QStringLiteral("未完成")));
        EXPECT_EQ(openers.Calls, (std::vector<std::string>{"ShowProgressBox", "CloseProgressBox"}));
        EXPECT_EQ(plat::FileExists(install.File("kv.ini")), iniExists);
        if (iniExists) {
            plat::TIniFile ini(install.File("kv.ini"));
            EXPECT_EQ(ini.ReadString("Language", "Language", ""), "kvtest");
            // The file was written with FirstUse=0, so the 1 read here was stored by the switch.
            EXPECT_EQ(ini.ReadString("General", "FirstUse", ""), "1");
        }
        // Brings back the built-in texts; without it the next window would not open with the title
        // "Edit" that the second pass expects.
        ResetTextTable();
    }
}

TEST_F(MainWindowLanguageTest, TaskListColumnsFollowTheirIdsAndWidths) {
    // Two digits per column, in display order: "01" puts column id 1 (File) first and "00" puts id
    // 0 second, and the 28 digits cover 14 columns.
    TaskListColumnsID = "0100020304050607080910111213";
    // Three digits per column: "abc" is no number and falls back to 100, then come 200 and 90, and
    // the 33 ones give the other 11 columns 111 each.
    TaskListColumnWidth = "abc200" + std::string("090") + std::string(33, '1');
    WriteLanguage("kvtest", "[Info]\n", plat::CodePage::CP1252);
    auto window = Show();
    EXPECT_EQ(HeaderText(*window, "DorviskTaskVST", 0), QStringLiteral("File"));
    EXPECT_EQ(HeaderText(*window, "DorviskTaskVST", 1), QString());
    auto* tasks = window->Control<QTreeView>("DorviskTaskVST");
    // Widths are pixels of the designed face.
    EXPECT_EQ(tasks->columnWidth(0), qtp::ScaledWidth(100, tasks->font()));
    EXPECT_EQ(tasks->columnWidth(1), qtp::ScaledWidth(200, tasks->font()));
    EXPECT_EQ(tasks->columnWidth(2), qtp::ScaledWidth(90, tasks->font()));

    // A file without ALC000 gives the column its missing-key text.
    window->SwitchLanguage("kvtest");
    EXPECT_EQ(HeaderText(*window, "DorviskTaskVST", 1), QStringLiteral("Exit"));
}

TEST_F(MainWindowLanguageTest, SwitchesKeepTwoSearchTypes) {
    WriteLanguage("kvtest", "[Info]\n", plat::CodePage::CP1252);
    auto window = Show();
    window->SwitchLanguage("kvtest");
    // The second switch shows that the entries are replaced, not added: appending two texts each
    // time would leave six entries instead of two.
    window->SwitchLanguage("kvtest");
    auto* types = window->Control<QComboBox>("SearchType");
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0).toStdString(), Text(TextId::A1CB001));
    EXPECT_EQ(types->itemText(1).toStdString(), Text(TextId::A1CB002));
}

TEST_F(MainWindowLanguageTest, TheLanguageMenuListsTheLanguageFiles) {
    WriteLanguage("kvtest", "[Info]\nLanguage=  Test Language \n", plat::CodePage::CP1252);
    auto window = Show();
    QMenu* menu = window->LanguageMenu();
    // The only language file in the folder supplies the last entry of the menu. Its caption is the
    // trimmed Language value, while the tooltip holds the file's name, which is the one the switch
    // stores.
    QAction* item = menu->actions().back();
    EXPECT_EQ(item->text(), QStringLiteral("Test Language"));
    EXPECT_EQ(item->toolTip(), QStringLiteral("kvtest"));
    item->trigger();
    EXPECT_EQ(g_LanguageName, "kvtest");
}

} // namespace
} // namespace kv::ui
