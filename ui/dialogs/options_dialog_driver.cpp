/*
 * Runs the options dialog inside its own QApplication and clicks its OK button by object name.
 */
#include "ui/dialogs/options_dialog_driver.h"

#include <QApplication>
#include <QPushButton>

#include <cstdlib>

#include "ui/dialogs/kv_properties_win.h"

namespace kv::dialogs {

// The order of the members matters: a widget needs a living QApplication, so `app` is made first
// and destroyed last.
struct OptionsDialogDriver::Parts {
    Parts(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
    TKVPropertiesWin win;
};

OptionsDialogDriver::OptionsDialogDriver(int& argc, char** argv) {
    // Must precede QApplication, which reads it; 0 keeps an existing value.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    parts_ = std::make_unique<Parts>(argc, argv);
}

OptionsDialogDriver::~OptionsDialogDriver() = default;

void OptionsDialogDriver::ShowAndPressOk() {
    parts_->win.show();
    PressOk();
}

void OptionsDialogDriver::PressOk() {
    parts_->win.findChild<QPushButton*>("ButtOK")->click();
}

} // namespace kv::dialogs
