// The floating drop window.
#include "ui/dialogs/float_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {

void DialogOpeners::ShowFloatWin() {
    FloatWin().show();
}

void DialogOpeners::CloseFloatWin() {
    if (FloatWinExists())
        FloatWin().hide();
}

bool DialogOpeners::FloatWinPosition(int32_t& left, int32_t& top) {
    if (!FloatWinExists())
        return false;
    left = FloatWin().x();
    top = FloatWin().y();
    return true;
}

bool DialogOpeners::FloatWinShowing() {
    return FloatWinExists() && FloatWin().isVisible();
}

void DialogOpeners::ShowFloatWinPicture(int32_t /*purpose*/) {
    // The idle window shows the picture of the drop purpose setting.
    if (FloatWinExists())
        FloatWin().ShowIdle();
}

void DialogOpeners::FloatWinRunning() {
    FloatWin().ShowRunning();
}

void DialogOpeners::FloatWinIdle() {
    FloatWin().ShowIdle();
}

void DialogOpeners::ShowFloatWinSpeed(const std::string& text, const SpeedHistory& history) {
    if (FloatWinExists())
        FloatWin().ShowSpeed(text, history);
}

void DialogOpeners::RepaintFloatWinChart() {
    if (FloatWinExists())
        FloatWin().RepaintChart();
}

} // namespace kv::ui
