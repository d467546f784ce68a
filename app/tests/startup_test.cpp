// The start-up in its order: the installation folder, the data file, the
// language from the locale or the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/locale_language.h"
#include "app/startup.h"
#include "core/category_table.h"
#include "core/data_file.h"
#include "core/startup_values.h"
#include "i18n/language_file.h"
#include "i18n/text_table.h"
#include "platform/registry.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::app {
namespace {

using test::MainWindowTest;

// Runs the whole start-up inside the test process against a temporary installation folder. A test
// first prepares the registry value, kv.ini, the data file and the answers to boxes, because Start
// returns only after the dialogs it opens are closed.
class StartupTest : public MainWindowTest {
protected:
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void RegisterInstall(const std::string& folder) {
        ASSERT_TRUE(plat::RegWriteString(plat::RegistryRoot::LocalMachine, "\\Software\\Kestrovane",
                                         "Install Dir", folder));
    }
    // The fixed default name keeps the chosen language independent of the locale of the machine
    // running the tests.
    StartupResult Start(std::optional<std::string> language = std::string("English")) {
        StartupOptions options;
        options.ProgramFolder = install.path();
        options.NativeLanguageName = std::move(language);
        // Some tests start more than once in one process, so the look for another running instance
        // is left out.
        options.CheckSingleInstance = false;
        return RunStartup(options);
    }
};

TEST_F(StartupTest, NoInstallationFolderEndsWithTheInstallFailText) {
    struct Case {
        const char* Name;
        std::string Value; // empty name: the value is not written
    };
    // "missing" and "empty" hold the same Value and are told apart by Name alone. "missing" must
    // come first, since the later cases leave a value in the registry that the loop does not
    // remove.
    const Case cases[] = {
        {"missing", ""}, {"empty", ""}, {"not a folder", install.File("nothing-here")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) != "missing")
            RegisterInstall(c.Value);
        dialogs.AnswerBox(qtp::MsgResult::Ok);
        // The capture spans just the start, so the comparison below also fails on extra output.
        testing::internal::CaptureStderr();
        StartupResult result = Start();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.Window, nullptr);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(stderrText, std::string(kInstallFailText) + "\n");
        // Stops the test before back() would be called on an empty list.
        ASSERT_FALSE(dialogs.BoxTexts().empty());
        EXPECT_EQ(dialogs.BoxTexts().back(), kInstallFailText);
    }
}

// Clicks `button` of the data-file-missing dialog once it shows modally.
void ClickInDataFileMissWin(const char* button) {
    // Must be called before Start, which blocks in the dialog's own event loop; the timer fires
    // inside that loop. The pointer is kept until then, so `button` has to outlive the call, as a
    // string literal does.
    QTimer::singleShot(10, [button] {
        QWidget* dialog = QApplication::activeModalWidget();
        // With no modal window yet, or a different one, it tries again 10 ms later. The caller
        // must therefore expect the dialog to appear.
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("DataFileMissWin")) {
            ClickInDataFileMissWin(button);
            return;
        }
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

TEST_F(StartupTest, MissingDataFileShowsTheDialogThatCreatesAnEmptyOne) {
    RegisterInstall(install.path());
    // Cancel goes first because it creates no file, so the OK round finds the data file missing
    // too. In the other order the second round would find a file and show no dialog.
    for (const char* button : {"ButtCancel", "ButtOK"}) {
        SCOPED_TRACE(button);
        const bool ok = std::string(button) == "ButtOK";
        // Forgets the calls of the round before, so that the count of 1 is for this start alone.
        openers.Calls.clear();
        ClickInDataFileMissWin(button);
        StartupResult result = Start();
        EXPECT_EQ(openers.Count("ShowDataFileMissWin"), 1);
        // Cancelling is an ordinary end with code 0 and no window, unlike a missing installation
        // folder, which gives 1.
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Window != nullptr, ok);
        EXPECT_EQ(IsTaskDataFile(install.File("default.kvt")), ok);
    }
}

TEST_F(StartupTest, AFileCreatedAfterAFailedLoadIsLoaded) {
    RegisterInstall(install.path());
    // The head is enough for IsTaskDataFile, as the next test asserts, but the rest does not load.
    // The start thus takes the failed-load path, not the missing-file one.
    install.Write("broken.kvt", std::string(".KVF") + std::string(20, '\x7f'));
    install.Write("kv.ini", "[General]\nDataFilename=" + install.File("broken.kvt") + "\n");
    // Yes answers the question about the failed load and leads to the dialog, whose OK then
    // creates the file.
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    ClickInDataFileMissWin("ButtOK");
    StartupResult result = Start();
    ASSERT_NE(result.Window, nullptr);
    // The new file replaces the one named in kv.ini, and its path is joined with a backslash, the
    // form the program keeps.
    EXPECT_EQ(g_DataFileName, install.path() + "\\default.kvt");
    // The loaded file's tables, not those CreateEmptyDataFile left behind.
    EXPECT_EQ(g_FileCategory.Count(), kBuiltInCategoryCount);
}

TEST_F(StartupTest, AFailedLoadAsksWhetherToCreateOrOpenAnotherAndNoEnds) {
    RegisterInstall(install.path());
    install.Write("default.kvt", std::string(".KVF") + std::string(20, '\x7f'));
    // Makes sure that the file passes as a data file, so the question below comes from the load
    // failing.
    ASSERT_TRUE(IsTaskDataFile(install.File("default.kvt")));
    dialogs.AnswerBox(qtp::MsgResult::No);
    StartupResult result = Start();
    EXPECT_EQ(result.Window, nullptr);
    // No ends the start at the question, before the dialog that creates or opens a file.
    EXPECT_EQ(openers.Count("ShowDataFileMissWin"), 0);
    ASSERT_FALSE(dialogs.BoxTexts().empty());
    EXPECT_EQ(dialogs.BoxTexts().back(),
              "Failed to open data file, do you want to create a new data file, or open other "
              "data file?");
}

TEST_F(StartupTest, TheLocaleChoosesTheLanguageUntilFirstUse) {
    RegisterInstall(install.path());
    ASSERT_TRUE(CreateEmptyDataFile(install.File("default.kvt")));
    {
        // There is no kv.ini yet, so the locale's own name decides. The inner block destroys this
        // window before the second start.
        StartupResult result =
            Start(QLocale(QLocale::Chinese, QLocale::China).nativeLanguageName().toStdString());
        ASSERT_NE(result.Window, nullptr);
        EXPECT_EQ(g_LanguageName, "kvchs");
        EXPECT_EQ(g_LocaleLanguage, 1);
    }
    // With FirstUse=1 the language comes from the settings. The locale is still worked out, so
    // "Nederlands" gives code 4 while the name stays "kvmine".
    install.Write("kv.ini", "[General]\nFirstUse=1\n[Language]\nLanguage=kvmine\n");
    StartupResult result = Start("Nederlands");
    ASSERT_NE(result.Window, nullptr);
    EXPECT_EQ(g_LanguageName, "kvmine");
    EXPECT_EQ(g_LocaleLanguage, 4);
}

// A language file spoilt by hand still lets the program start: what is
// spoilt reads as English or the default font, the rest in the language.
TEST_F(StartupTest, ADamagedLanguageFileStartsWithItsFallbacks) {
    RegisterInstall(install.path());
    ASSERT_TRUE(CreateEmptyDataFile(install.File("default.kvt")));
    install.Write("kv.ini", "[General]\nFirstUse=1\n[Language]\nLanguage=kvbroken\n");
    std::filesystem::create_directory(install.File("Language"));
    // The text is in single-byte characters: E9 must come out as C3 A9 in UTF-8. The size 500
    // falls back to 8, the 10000-character text to the English "Add", and the last line counts
    // although no line end follows it.
    install.Write("Language/kvbroken.ini", "[Info]\nLanguage=Broken\ncharset=238\nFont Size=500\n"
                                           "[KestrovaneMain]\nA1100=Szerkeszt\xE9s\n"
                                           "A1101=" +
                                               std::string(10000, 'x') +
                                               "\n"
                                               "A1102=T\xF6r"); // cut short
    StartupResult result = Start();
    ASSERT_NE(result.Window, nullptr);
    EXPECT_EQ(Text(TextId::A1100), "Szerkeszt\xC3\xA9s");
    EXPECT_EQ(Text(TextId::A1101), "Add");
    EXPECT_EQ(Text(TextId::A1102), "T\xC3\xB6r");
    EXPECT_EQ(g_LanguageFontSize, 8);
    // The texts and the font are global and would carry over into later tests.
    ResetTextTable();
    ResetLanguageFont();
}

// Qt's native name can differ between countries of one language, so the locale goes through
// NativeLanguageNameOf first. A language without a file of its own, such as German, gets "kveng".
TEST(LocaleLanguageTest, EachLocaleOfALanguagePicksItsFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN", "kvchs"},  {"zh_SG", "kvchs"},  {"zh_TW", "kvcht"}, {"zh_HK", "kvcht"},
        {"fr_FR", "kvfren"}, {"fr_CA", "kvfren"}, {"nl_NL", "kvdut"}, {"ca_ES", "kvcat"},
        {"it_IT", "kvita"},  {"hu_HU", "kvhun"},  {"es_ES", "kvsp"},  {"es_MX", "kvsp"},
        {"en_US", "kveng"},  {"de_DE", "kveng"},  {"C", "kveng"},
    };
    for (const auto& [locale, base] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(LocaleLanguageOf(NativeLanguageNameOf(QLocale(locale))).BaseName, base);
    }
}

TEST(LocaleLanguageTest, NativeNamesPickTheirLanguageFile) {
    struct Case {
        const char* Name;
        uint8_t Code;
        const char* Base;
    };
    // Names match as a whole: "Nederlands" gives 4 but "Nederlandse taal" gives 0. Unknown and
    // empty names fall back to code 0 with "kveng", and so does "繁體中文", although zh_TW picks
    // "kvcht" above by way of NativeLanguageNameOf.
    const Case cases[] = {
        {"简体中文", 1, "kvchs"},
        {"繁体中文", 2, "kvcht"},
        {"繁體中文", 0, "kveng"},
        {"Français", 3, "kvfren"},
        {"nederlands", 4, "kvdut"},
        {"Nederlands", 4, "kvdut"},
        {"Nederlandse taal", 0, "kveng"},
        {"Català", 5, "kvcat"},
        {"Italiano", 6, "kvita"},
        {"magyar", 7, "kvhun"},
        {"Español", 8, "kvsp"},
        {"English", 0, "kveng"},
        {"", 0, "kveng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const LocaleLanguage got = LocaleLanguageOf(c.Name);
        // This is the number the start-up keeps in g_LocaleLanguage, so it has to agree with the
        // file name beside it.
        EXPECT_EQ(got.Code, c.Code);
        EXPECT_EQ(got.BaseName, c.Base);
    }
}

} // namespace
} // namespace kv::app
