/*
 * Makes a MainWindowServices object the current window services for as long as it lives and turns
 * each service call into work for the windows, dialogs or openers. Calls that need a result,
 * borrow the caller's string or simply change the display run through OnUiThread, and results come
 * back in a local that the lambda fills before the method returns. The floating-window states are
 * queued with PostCall, and main-window messages go to the platform's message queue.
 */
#include "ui/main/main_window_services.h"

#include "platform/qt/dialog_services.h"
#include "platform/ui_queue.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_pages.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

using plat::OnUiThread;
using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

} // namespace

// window_ is set before previous_, so the reference is already usable when SetWindowServices makes
// this object reachable.
MainWindowServices::MainWindowServices(TSurnakelmain& window)
    : window_(window), previous_(SetWindowServices(this)) {}

// Objects nest like a stack: one installed later must be destroyed earlier, or the wrong
// predecessor is put back.
MainWindowServices::~MainWindowServices() {
    SetWindowServices(previous_);
}

void MainWindowServices::PostMainMessage(std::uint32_t msg, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    plat::PostMessage(msg, wParam, lParam);
}

void MainWindowServices::ShowMessage(const std::string& text) {
    OnUiThread([&text] { Dialogs().boxes.Show(text, "", MsgButtons::Ok, MsgIcon::Information); });
}

bool MainWindowServices::AskYesNo(const std::string& text) {
    bool yes = false;
    OnUiThread([&] {
        yes =
            Dialogs().boxes.Show(text, "", MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes;
    });
    return yes;
}

void MainWindowServices::ReportRefusal(const std::string& text) {
    // A connection thread logs its refusals itself.
    if (plat::UiQueue::Instance().IsUiThread())
        Dialogs().boxes.Show(text, "", MsgButtons::Ok, MsgIcon::Warning);
}

std::string MainWindowServices::BrowseForFolder(const std::string& caption,
                                                const std::string& folder) {
    std::string chosen;
    // When no folder is chosen the result is an empty string, so callers test for that instead of
    // a separate flag.
    OnUiThread([&] { chosen = Dialogs().files.ChooseFolder(caption, folder).value_or(""); });
    return chosen;
}

void MainWindowServices::ShowToolbarForView(std::int32_t view) {
    OnUiThread([this, view] { ui::ShowToolbarForView(window_, view); });
}

void MainWindowServices::ShowProgressBox() {
    OnUiThread([] { Openers().ShowProgressBox(); });
}

void MainWindowServices::SetProgress(std::int32_t percent) {
    OnUiThread([percent] { Openers().SetProgress(percent); });
}

void MainWindowServices::CloseProgressBox() {
    OnUiThread([] { Openers().CloseProgressBox(); });
}

void MainWindowServices::ShowFloatWinRunning() {
    // Queued without waiting, since the caller needs no answer.
    plat::UiQueue::Instance().PostCall([] { Openers().FloatWinRunning(); });
}

void MainWindowServices::ShowFloatWinIdle() {
    plat::UiQueue::Instance().PostCall([] { Openers().FloatWinIdle(); });
}

bool MainWindowServices::NotifyWindowShowing() {
    bool showing = false;
    OnUiThread([&showing] { showing = Openers().NotifyWinShowing(); });
    return showing;
}

void MainWindowServices::AddNotifyRow(std::int32_t notice) {
    OnUiThread([notice] { Openers().AddNotifyRow(notice); });
}

} // namespace kv::ui
