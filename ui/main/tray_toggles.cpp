/*
 * Turns a click on a menu item or button into a new value of a global setting and a matching check
 * mark, and several toggles also pass the value to WriteSettingIfIniExists. InstallTrayToggles
 * makes the connections, so the named controls must exist before it runs. The floating and
 * notification windows are shown or closed through Openers(), and their menu marks are not set
 * here.
 */
#include "ui/main/tray_toggles.h"

#include <QAction>
#include <QToolButton>

#include "core/settings.h"
#include "core/task_table.h"
#include "ui/frame/settings_toggle.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_tray.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

constexpr const char* kDropPurposeItems[] = {"DragdropPurpose1", "DragdropPurpose2",
                                             "DragdropPurpose3"};

void Check(TSurnakelmain& window, const char* item, bool on) {
    window.Control<QAction>(item)->setChecked(on);
}

// A setting flipped between 1 and anything else.
int32_t Flipped(int32_t value, int32_t from) {
    // With from 1, a 1 gives 0 and anything else gives 1; with from 0, a 0 gives 1 and anything
    // else gives 0. The forms differ for a stored 2, which becomes 1 in the first and 0 in the
    // second.
    return value == from ? 1 - from : from;
}

} // namespace

void ToggleFloatWin(TSurnakelmain&) {
    DispFloatWinWhenStartUp = Flipped(DispFloatWinWhenStartUp, 1);
    WriteSettingIfIniExists("Display", "DispFloatWinWhenStartUp", DispFloatWinWhenStartUp);
    // The window's actual visibility decides here, not the setting just flipped.
    if (Openers().FloatWinShowing())
        Openers().CloseFloatWin();
    else
        Openers().ShowFloatWin();
}

void ToggleNotifyWin() {
    Openers().CreateNotifyWin();
    if (Openers().NotifyWinShowing())
        Openers().CloseNotifyWin();
    else
        Openers().ShowNotifyWin();
}

void ToggleClipboardWatchMenu(TSurnakelmain& window) {
    MonitorClip = Flipped(MonitorClip, 0);
    Check(window, "MM_ClipMonitor", MonitorClip != 0);
}

void ToggleClipboardWatchTray(TSurnakelmain& window) {
    MonitorClip = Flipped(MonitorClip, 1);
    Check(window, "PMMonitorClipBoard", MonitorClip == 1);
    WriteSettingIfIniExists("Monitor", "MonitorClip", MonitorClip);
}

void ToggleBrowserMonitoring(TSurnakelmain& window) {
    MonitorIE = Flipped(MonitorIE, 1);
    // Checked means MonitorIE is 1, whatever the item's name suggests.
    Check(window, "PMDisablebrowsermonitoring", MonitorIE == 1);
    WriteSettingIfIniExists("Monitor", "MonitorIE", MonitorIE);
}

void ToggleShutdownWhenDone(TSurnakelmain& window) {
    g_ShutdownWhenDone = Flipped(g_ShutdownWhenDone, 1);
    window.Control<QToolButton>("DownButAutoShutDown")->setChecked(g_ShutdownWhenDone == 1);
}

void SetDropPurpose(TSurnakelmain& window, int32_t purpose) {
    if (purpose < 0 || purpose > 2)
        return;
    DragdropPurpose = static_cast<uint8_t>(purpose);
    Openers().ShowFloatWinPicture(purpose);
    // The item's index equals the purpose, so purpose 1 checks DragdropPurpose2 and clears the
    // other two.
    for (int32_t i = 0; i < 3; ++i)
        Check(window, kDropPurposeItems[i], i == purpose);
    WriteSettingIfIniExists("General", "DragdropPurpose", purpose);
}

void InstallTrayToggles(TSurnakelmain& window) {
    const auto onAction = [&window](const char* name, auto&& run) {
        // The window is the connection's context object, so the handlers that captured it by
        // reference are disconnected when it is destroyed. setChecked does not emit triggered, so
        // a toggle that sets its own mark does not start itself again.
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    for (const char* name : {"PMFloatWin", "MM_TriggerFloatWin"})
        onAction(name, [&window] { ToggleFloatWin(window); });
    onAction("MM_NotifyWin", [] { ToggleNotifyWin(); });
    onAction("MM_ClipMonitor", [&window] { ToggleClipboardWatchMenu(window); });
    onAction("PMMonitorClipBoard", [&window] { ToggleClipboardWatchTray(window); });
    onAction("PMDisablebrowsermonitoring", [&window] { ToggleBrowserMonitoring(window); });
    for (int32_t i = 0; i < 3; ++i)
        onAction(kDropPurposeItems[i], [&window, i] { SetDropPurpose(window, i); });
    onAction("MenuRecentFinishUrl", [] { Openers().ShowRecentDownloads(); });
    window.Control<QAction>("MenuRecentFinishUrl")->setVisible(false);
    onAction("PMOpenHideMainwin", [&window] { window.Tray().ToggleMainWindow(); });
    for (const char* hidden : {"PMAckCheck", "PMMirrorDownload"})
        window.Control<QAction>(hidden)->setVisible(false);
    auto* shutdown = window.Control<QToolButton>("DownButAutoShutDown");
    // setChecked has no effect on a button that is not checkable. A click flips the button first,
    // then ToggleShutdownWhenDone sets it from g_ShutdownWhenDone.
    shutdown->setCheckable(true);
    QObject::connect(shutdown, &QToolButton::clicked, &window,
                     [&window] { ToggleShutdownWhenDone(window); });
}

} // namespace kv::ui
