// The tip of the day: stepping through the language file's tips, the
// number kept in kv.ini, the file's code page and a missing file.
#include <QCheckBox>
#include <QPlainTextEdit>

#include "core/settings.h"
#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/dialogs/tips_win.h"

namespace kv::ui {
namespace {

// Fixture that puts a TTipsWin in front of a language file written under the test's install
// folder. A test writes the file and sets the globals first, then shows the window, because the
// dialog reads both only at that point.
class TipsWinTest : public test::DialogTest {
protected:
    // Number 0 makes the first opening show tip 1, since the dialog asks for the number after the
    // stored one. The member win is already built when this body runs, which works because its
    // constructor reads none of these globals.
    TipsWinTest() {
        g_LanguageName = "kveng";
        DispTipsID = 0;
        ShowTipsAtStartUp = 1;
    }
    ~TipsWinTest() override { g_LanguageName.clear(); }
    void WriteLanguage(const std::string& name, const std::string& body) {
        plat::ForceDirectories(install.File("Language"));
        install.Write("Language/" + name + ".ini", body);
    }
    std::string Memo() {
        return win.findChild<QPlainTextEdit*>("TipsMemo")->toPlainText().toStdString();
    }
    // Reads kv.ini from disk rather than the global; -99 comes back when the key was not written,
    // so a lost write can't pass for a real number.
    int64_t StoredNumber() {
        return plat::TIniFile(install.File("kv.ini")).ReadInteger("Display", "DispTipsID", -99);
    }
    // The skipped key stays in the file with an empty value, for example "Tip2=", so the test
    // meets an empty tip and not an absent one.
    static std::string SixTips(const std::string& skip = "") {
        std::string body = "[Info]\nLanguage=English\ncharset=1\n[KVTips]\n";
        for (int i = 0; i <= 5; ++i) {
            const std::string key = "Tip" + std::to_string(i);
            body += key + "=" + (key == skip ? "" : "tip " + std::to_string(i)) + "\n";
        }
        return body;
    }

    TTipsWin win;
};

TEST_F(TipsWinTest, NextAndPrevStepThroughTheTipsAndWrapToTipZero) {
    WriteLanguage("kveng", SixTips());
    win.show();
    EXPECT_EQ(Memo(), "tip 1");
    std::vector<std::string> seen;
    // From tip 1 the steps ask for 2, 3, 4, 5 and then 6. The file has no Tip6, so the fifth click
    // falls back to tip 0 and the sixth reaches tip 1 again.
    for (int i = 0; i < 6; ++i) {
        Click(&win, "ButtNext");
        seen.push_back(Memo());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"tip 2", "tip 3", "tip 4", "tip 5", "tip 0", "tip 1"}));
    Click(&win, "ButtPrev");
    Click(&win, "ButtPrev");
    EXPECT_EQ(Memo(), "tip 0");
    Click(&win, "ButtPrev"); // stays on tip 0
    EXPECT_EQ(Memo(), "tip 0");
    EXPECT_EQ(DispTipsID, 0);
    // Three steps from 0 lead to 3, and closing by the button is what writes that number to
    // kv.ini.
    Click(&win, "ButtNext");
    Click(&win, "ButtNext");
    Click(&win, "ButtNext");
    Click(&win, "Button3");
    EXPECT_FALSE(win.isVisible());
    EXPECT_EQ(StoredNumber(), 3);
}

// Without a step the opening asks for stored + 1: 5 gives the absent 6, 2147483647 gives
// 2147483648, which is past int32_t, and -7 gives -6. The last case has a file but no tips, so
// even tip 0 is empty and the memo stays blank instead of showing the missing-file text.
TEST_F(TipsWinTest, AnEmptyOrMissingTipGivesTipZero) {
    struct Case {
        std::string file;
        int32_t stored;
        const char* step; // nullptr: the opening itself
        std::string memo;
        int32_t number;
    } cases[] = {
        {SixTips("Tip2"), 3, "ButtPrev", "tip 0", 0}, {SixTips(), 5, nullptr, "tip 0", 0},
        {SixTips(), 40, nullptr, "tip 0", 0},         {SixTips(), 2147483647, nullptr, "tip 0", 0},
        {SixTips(), -7, nullptr, "tip 0", 0},         {"[Info]\ncharset=1\n", 4, nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteLanguage("kveng", c.file);
        DispTipsID = c.step != nullptr ? c.stored + 1 : c.stored;
        win.show();
        if (c.step != nullptr) {
            Click(&win, "ButtNext"); // back to the stored number + 1
            // Set directly so that Prev asks for 3 - 1 = 2, the empty tip, whatever number the
            // opening and Next left behind.
            DispTipsID = c.stored;
            Click(&win, c.step);
        }
        EXPECT_EQ(Memo(), c.memo);
        EXPECT_EQ(DispTipsID, c.number);
        // A fresh show event is needed for the next case, because the dialog loads its tip there.
        // Hiding bypasses done(), so no number is written between cases.
        win.hide();
    }
}

TEST_F(TipsWinTest, TipsAreConvertedFromTheFilesCharset) {
    // "你好" in GB2312.
    WriteLanguage("kvchs", "[Info]\ncharset=134\n[KVTips]\nTip0=zero\nTip1=\xC4\xE3\xBA\xC3\n");
    g_LanguageName = "kvchs";
    win.show();
    EXPECT_EQ(Memo(), "你好");
}

TEST_F(TipsWinTest, AMissingFileKeepsAndWritesTheNumber) {
    DispTipsID = 4;
    ASSERT_FALSE(plat::FileExists(install.File("kv.ini")));
    // No language file was written, so the lookup fails before DispTipsID is assigned, and 4
    // survives the opening, both steps and the close.
    win.show();
    EXPECT_EQ(Memo(), "Tips File is missing");
    Click(&win, "ButtNext");
    Click(&win, "ButtPrev");
    EXPECT_EQ(Memo(), "Tips File is missing");
    EXPECT_EQ(DispTipsID, 4);
    Click(&win, "Button3");
    EXPECT_EQ(StoredNumber(), 4);
}

TEST_F(TipsWinTest, TheCheckBoxShowsAndWritesShowTipsAtStartUp) {
    WriteLanguage("kveng", SixTips());
    ShowTipsAtStartUp = 0;
    win.show();
    auto* box = win.findChild<QCheckBox*>("CheckShowTipsAtStartup");
    EXPECT_FALSE(box->isChecked());
    // click() emits clicked as a user would, which setChecked() does not; the handler under test
    // hangs on that signal. The value is read back while the window is still open, as it is stored
    // at once.
    box->click();
    EXPECT_EQ(ShowTipsAtStartUp, 1);
    EXPECT_EQ(plat::TIniFile(install.File("kv.ini")).ReadString("Display", "ShowTipsAtStartUp", ""),
              "1");
    box->click();
    EXPECT_EQ(plat::TIniFile(install.File("kv.ini")).ReadString("Display", "ShowTipsAtStartUp", ""),
              "0");
    EXPECT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{});
    // Fixed English labels: no language list.
    EXPECT_FALSE(i18nqt::HasFormAssignments("TipsWin"));
}

TEST_F(TipsWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    WriteLanguage("kveng", "[KVTips]\nTip0=zero\nTip1=Drag a link from the browser onto the "
                           "floating window to add it as a new task.\n");
    // With the number at 0 the window opens on Tip1, so the layout check and the picture get the
    // long sentence.
    win.show();
    EXPECT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&win, "tips_win").empty());
}

} // namespace
} // namespace kv::ui
