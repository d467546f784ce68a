// The main window's openers reach the real dialogs.
#include <QApplication>
#include <QTimer>

#include "ui/dialogs/kv_properties_win.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {
namespace {

// Opens the options dialog through the real openers and looks at it from a zero-delay timer. The
// timer has to be set first, because ShowOptions blocks until the dialog closes; its callback
// notes the dialog and its parent, then rejects it so that the checks can run.
class DialogLinksTest : public test::MainWindowTest {};

TEST_F(DialogLinksTest, TheOptionsOpenerShowsTheOptionsDialogModalToTheMainWindow) {
    TSurnakelmain window;
    window.show();
    QWidget* shown = nullptr;
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget();
        if (shown != nullptr) {
            parent = shown->parentWidget();
            static_cast<QDialog*>(shown)->reject();
        }
    });
    DialogOpeners real;
    real.ShowOptions(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(qobject_cast<dialogs::TKVPropertiesWin*>(shown), nullptr);
    EXPECT_EQ(parent, &window);
}

} // namespace
} // namespace kv::ui
