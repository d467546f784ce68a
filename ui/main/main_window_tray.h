// The main window's tray icon: the window goes to the tray when it is
// minimised or its close box is used, and comes back from it.  Where the
// desktop has no tray the window stays a plain minimised window.  A click
// on the icon toggles the window (ToggleMainWindow) once its first show is
// done.
#pragma once

#include <memory>

namespace kv::ui {

class TSurnakelmain;

class MainWindowTray {
public:
    explicit MainWindowTray(TSurnakelmain& window);
    ~MainWindowTray();
    MainWindowTray(const MainWindowTray&) = delete;
    MainWindowTray& operator=(const MainWindowTray&) = delete;

    void HideToTray();
    void Restore();
    // Switches the icon off (exit).
    void Remove();

private:
    struct Icon;
    std::unique_ptr<Icon> icon_;
};

} // namespace kv::ui
