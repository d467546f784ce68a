/*
 * Tests of the dialog services that Dialogs() hands out, first the ones built on Qt and then
 * scripted ones that answer from a prepared list. Show on a Qt message box does not return until
 * the box is closed, so these tests queue a zero timer first, and its callback inspects and closes
 * the box from inside the box's own event loop. The scripted tests put a ScopedScriptedDialogs in
 * place, queue answers, make calls through the same Dialogs() interface and then read back what
 * was recorded. The previous services return when that scope ends.
 */
#include "platform/qt/dialog_services.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "platform/qt/scripted_dialogs.h"

namespace kv::qtp {
namespace {

// The input alternates descriptions and patterns, parted by "|". Semicolons between patterns
// become spaces, pairs are joined with ";;", and a description with no pattern after it gets "*".
TEST(DialogServices, FileFiltersBecomeQtFilters) {
    struct Case {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"", ""},
        {"Text files (*.txt)|*.txt", "Text files (*.txt) (*.txt)"},
        {"Lists|*.lst;*.txt|All files|*.*", "Lists (*.lst *.txt);;All files (*.*)"},
        {"Only a description", "Only a description (*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToQtFileFilter(c.filter), c.qt) << c.filter;
}

// The Qt message box shows the program's caption for "", offers the buttons
// asked for and returns the one clicked.
TEST(DialogServices, QtMessageBoxReturnsTheButtonClicked) {
    struct Case {
        MsgButtons buttons;
        QMessageBox::StandardButton click;
        MsgResult expected;
    } cases[] = {
        {MsgButtons::Ok, QMessageBox::Ok, MsgResult::Ok},
        {MsgButtons::OkCancel, QMessageBox::Cancel, MsgResult::Cancel},
        {MsgButtons::YesNo, QMessageBox::Yes, MsgResult::Yes},
        {MsgButtons::YesNo, QMessageBox::No, MsgResult::No},
        {MsgButtons::YesNoCancel, QMessageBox::Cancel, MsgResult::Cancel},
        {MsgButtons::RetryCancel, QMessageBox::Retry, MsgResult::Retry},
    };
    for (const Case& c : cases) {
        QString caption;
        QString text;
        bool clicked = false;
        // Queued before Show, because nothing after that call runs until the box has closed. The
        // references captured stay valid since Show returns within the same loop pass.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            // button() gives null when the box does not offer the wanted button. The box is then
            // rejected so that Show can return, and clicked stays false.
            if (QAbstractButton* button = box->button(c.click)) {
                clicked = true;
                button->click();
            } else {
                box->reject();
            }
        });
        MsgResult result = Dialogs().boxes.Show("Delete?", "", c.buttons, MsgIcon::Question);
        // Checked apart from the result, since reject() also ends the box and a result alone would
        // not show that the button was there.
        EXPECT_TRUE(clicked);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(caption, "Kestrovane");
        EXPECT_EQ(text, "Delete?");
    }
}

// Shows a box through the Qt services and runs `look` on it while it shows;
// the box is then closed with its first button.
void WhileBoxShows(const std::string& text, const std::string& caption,
                   const std::function<void(QMessageBox&)>& look) {
    // Set only after look has run, so a box that was never found fails the test instead of passing
    // with nothing checked.
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        look(*box);
        looked = true;
        // Only Ok is asked for below, so the first button is enough to end the modal loop and let
        // Show return.
        box->buttons().front()->click();
    });
    Dialogs().boxes.Show(text, caption, MsgButtons::Ok, MsgIcon::Information);
    EXPECT_TRUE(looked) << text;
}

// However short the text, the box is as wide as its frame needs to show
// the caption whole ("Kestrovane", not "K...e"); long texts wrap whole.
TEST(DialogServices, QtMessageBoxShowsItsCaptionAndTextWhole) {
    struct Case {
        const char* text;
        const char* caption;
    } cases[] = {
        {"OK", ""},
        {"Save error, please check the disk space", ""},
        {"x", "Failed to save data file to"},
        {"Downloading again will delete current downloader files, Do you want to continue? "
         "Downloading again will delete current downloader files, Do you want to continue?",
         "Kestrovane"},
    };
    for (const Case& c : cases)
        WhileBoxShows(c.text, c.caption, [&](QMessageBox& box) {
            // Compared with an empty list rather than tested for emptiness, so a failure prints
            // the faults found.
            EXPECT_EQ(LayoutFaults(&box), std::vector<std::string>{}) << c.text;
        });
}

TEST(DialogServices, MessageBoxScreenshot) {
    if (!OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    WhileBoxShows("Save error", "", [](QMessageBox& box) {
        EXPECT_FALSE(SaveScreenshot(&box, "message_box").empty());
    });
}

TEST(DialogServices, QtClipboardKeepsText) {
    Dialogs().clipboard.SetText("http://127.0.0.1/a b.zip");
    EXPECT_EQ(Dialogs().clipboard.GetText(), "http://127.0.0.1/a b.zip");
}

// Each call has a target of the wrong sort: schemes other than web ones, text that is no address,
// a missing file, a folder given as a file and a file given as a folder. All must be refused with
// false.
TEST(DialogServices, QtShellOpensOnlyWhatFitsTheRequest) {
    ShellOpener& shell = Dialogs().shell;
    EXPECT_FALSE(shell.OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(shell.OpenWebAddress("javascript:alert(1)"));
    EXPECT_FALSE(shell.OpenWebAddress("not an address"));
    EXPECT_FALSE(shell.OpenFile("/nonexistent/kestrovane/a.zip"));
    EXPECT_FALSE(shell.OpenFile("/tmp")); // a folder is not a file
    EXPECT_FALSE(shell.OpenFolder("/etc/hostname"));
}

TEST(ScriptedDialogs, AnswersInOrderAndRecordsCalls) {
    ScopedScriptedDialogs dialogs;
    dialogs.AnswerBox(MsgResult::Yes);
    // An answer can also be a function of the recorded call. The second box asks for RetryCancel,
    // so this one yields Retry; with other buttons it would yield Ok.
    dialogs.AnswerBox([](const DialogCall& call) {
        return call.buttons == MsgButtons::RetryCancel ? MsgResult::Retry : MsgResult::Ok;
    });
    dialogs.AnswerOpenFile("/tmp/list.txt");
    // nullopt plays a save dialog that ends without a file name.
    dialogs.AnswerSaveFile(std::nullopt);
    dialogs.AnswerFolder("/tmp");
    dialogs.AnswerColour(0x00FF0000u);

    DialogServices& services = Dialogs();
    EXPECT_EQ(services.boxes.Show("one", "", MsgButtons::YesNo, MsgIcon::Question), MsgResult::Yes);
    EXPECT_EQ(services.boxes.Show("two", "Save", MsgButtons::RetryCancel, MsgIcon::Error),
              MsgResult::Retry);
    EXPECT_EQ(services.files.OpenFile("Open", "c:\\", "All|*.*"), "/tmp/list.txt");
    EXPECT_EQ(services.files.SaveFile("Save", "c:\\", "a.txt", ""), std::nullopt);
    EXPECT_EQ(services.files.ChooseFolder("Folder", "c:\\"), "/tmp");
    // The starting colour differs from the scripted answer, so the result must come from the
    // answer, while the record checked below keeps the starting colour.
    EXPECT_EQ(services.files.ChooseColour(0x000000FFu), 0x00FF0000u);
    // The clipboard and the shell need no queued answer: the text set is handed back, and opening
    // the address reports success.
    services.clipboard.SetText("copied");
    EXPECT_EQ(services.clipboard.GetText(), "copied");
    EXPECT_TRUE(services.shell.OpenWebAddress("http://127.0.0.1/"));

    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"one", "two"}));
    // CallsOf keeps the order of the calls, so index 1 is the box "two".
    const auto boxes = dialogs.CallsOf(DialogKind::MessageBox);
    EXPECT_EQ(boxes[1].caption, "Save");
    EXPECT_EQ(boxes[1].icon, MsgIcon::Error);
    const auto saves = dialogs.CallsOf(DialogKind::SaveFile);
    // ASSERT stops the test here if the count is wrong, before saves[0] is read.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].name, "a.txt");
    EXPECT_EQ(dialogs.CallsOf(DialogKind::ChooseColour).at(0).colour, 0x000000FFu);
    EXPECT_EQ(dialogs.CallsOf(DialogKind::OpenWebAddress).at(0).text, "http://127.0.0.1/");
}

TEST(ScriptedDialogs, UnexpectedCallsAndUnusedAnswersFail) {
    ScopedScriptedDialogs dialogs;
    MsgResult result = MsgResult::Ok;
    // The macro passes only if its statement raises exactly one non-fatal failure containing the
    // given text. An unscripted box thus fails the test but still returns a value, No for YesNo,
    // so the caller can go on.
    EXPECT_NONFATAL_FAILURE(
        result = Dialogs().boxes.Show("Sure?", "", MsgButtons::YesNo, MsgIcon::Question),
        "unexpected message box: \"Sure?\"");
    EXPECT_EQ(result, MsgResult::No);
    // Starts with a value so that the nullopt below must have come from the call.
    std::optional<std::string> path = "x";
    EXPECT_NONFATAL_FAILURE(path = Dialogs().files.OpenFile("Open", "", ""), "unexpected file");
    EXPECT_EQ(path, std::nullopt);
    // The inner braces end the object's life within the macro's statement, since the unused answer
    // is reported when the object is destroyed.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogServices unused;
            unused.AnswerBox(MsgResult::Yes);
        },
        "1 scripted dialog answer(s) never asked for");
}

// Scopes nest: the end of the inner one brings back the outer one's services, not the Qt ones, and
// only the end of the outer one brings those back. Addresses are compared, so the very same object
// must return.
TEST(ScriptedDialogs, ScopePutsThePreviousServicesBack) {
    DialogServices* qt = &Dialogs();
    {
        ScopedScriptedDialogs outer;
        {
            ScopedScriptedDialogs inner;
            EXPECT_EQ(&Dialogs(), &inner.Services());
        }
        EXPECT_EQ(&Dialogs(), &outer.Services());
    }
    EXPECT_EQ(&Dialogs(), qt);
}

} // namespace
} // namespace kv::qtp
