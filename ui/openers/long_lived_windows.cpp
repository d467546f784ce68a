/*
 * Creates windows on first request and hands out the same one afterwards. The pointers are
 * QPointers, which turn null when their window is destroyed, so the next request makes a new one
 * instead of returning a dead reference. Hooks are attached once, at creation, and look up the
 * main window on each call instead of storing it.
 */
#include "ui/openers/long_lived_windows.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "ui/dialogs/add_media_files_win.h"
#include "ui/dialogs/block_info_win.h"
#include "ui/dialogs/define_category_tree_win.h"
#include "ui/dialogs/float_win.h"
#include "ui/dialogs/log_win.h"
#include "ui/dialogs/notify_win.h"
#include "ui/dialogs/please_wait_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

QPointer<TPleaseWaitWin> g_PleaseWaitWin;
QPointer<TNotifyWin> g_NotifyWin;
QPointer<TVuskFloatWin> g_FloatWin;
QPointer<TLogWin> g_LogWin;
QPointer<TAddMediaFilesWin> g_AddMediaFilesWin;
QPointer<dialogs::TBlockInfoWin> g_BlockInfoWin;

void CheckMainMenuItem(const char* name, bool checked) {
    if (MainFrame* window = MainWindowFrame())
        if (auto* item = window->Control<QAction>(name))
            item->setChecked(checked);
}

// A window that is already visible and not minimized is left alone.
void BringMainWindowToFront() {
    MainFrame* window = MainWindowFrame();
    if (window != nullptr && (window->isMinimized() || !window->isVisible()))
        window->RestoreFromTray();
}

} // namespace

TPleaseWaitWin& PleaseWaitWin() {
    if (!g_PleaseWaitWin)
        g_PleaseWaitWin = new TPleaseWaitWin;
    return *g_PleaseWaitWin;
}

TNotifyWin& NotifyWin() {
    if (!g_NotifyWin) {
        g_NotifyWin = new TNotifyWin;
        g_NotifyWin->SetMenuChecked = [](bool on) { CheckMainMenuItem("MM_NotifyWin", on); };
        // Goes through Openers() at call time, so a set of openers installed later is used too.
        g_NotifyWin->ShowBroadcastNode = [](int32_t index) { Openers().ShowBroadcastNode(index); };
    }
    return *g_NotifyWin;
}

TVuskFloatWin& FloatWin() {
    if (!g_FloatWin) {
        g_FloatWin = new TVuskFloatWin;
        TVuskFloatWin::Hooks& hooks = g_FloatWin->hooks;
        hooks.PopupTrayMenu = [](const QPoint& at) {
            if (MainFrame* window = MainWindowFrame())
                if (auto* tray = window->Control<QMenu>("PMTray"))
                    tray->popup(at);
        };
        // Two menu items stand for the same window, so both marks change together.
        hooks.SetMenuChecked = [](bool on) {
            CheckMainMenuItem("PMFloatWin", on);
            CheckMainMenuItem("MM_TriggerFloatWin", on);
        };
        hooks.AddBroadcast = [](const std::string& name, const std::string& location) {
            // The main window is restored first because the dialog opened next belongs to it.
            BringMainWindowToFront();
            Openers().ShowNewBroadcastDialog(name, location);
        };
        hooks.AddTask = [](const std::string& url, const std::string& comment) {
            BringMainWindowToFront();
            Openers().ShowAddTaskForUrl(url, comment);
        };
    }
    return *g_FloatWin;
}

dialogs::TBlockInfoWin& BlockInfoWin() {
    if (!g_BlockInfoWin)
        g_BlockInfoWin = new dialogs::TBlockInfoWin;
    return *g_BlockInfoWin;
}

bool FloatWinExists() {
    // Asks without creating, unlike FloatWin(). It also turns false again once the window has been
    // destroyed.
    return !g_FloatWin.isNull();
}

void CreateLongLivedWindows() {
    // The accessors are called only for their side effect of creating the window. The log and
    // media-files windows have no accessor here, so they are made directly, with the same test
    // against a second copy.
    PleaseWaitWin();
    NotifyWin();
    FloatWin();
    if (!g_LogWin)
        g_LogWin = new TLogWin;
    if (!g_AddMediaFilesWin)
        g_AddMediaFilesWin = new TAddMediaFilesWin;
    dialogs::DefineCategoryTreeWin();
    BlockInfoWin();
}

} // namespace kv::ui
