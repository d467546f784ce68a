// The main window's tray icon: the window goes to the tray when it is
// minimised or its close box is used, and comes back from it.  Where the
// desktop has no tray the window stays a plain minimised window.  A left
// click on the icon toggles the window once its first show is done; the
// hint shows the load and is refreshed at every statistics tick; the icon
// turns every 100 ms while tasks run.
#pragma once

#include <Qt>
#include <memory>
#include <string>

namespace kv::ui {

class TSurnakelmain;

// "Kestrovane" with nothing running or queued, else the running and the
// queued downloads and recordings.
std::string TrayHint();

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
    // The window to the tray when it shows, back when it does not.
    void ToggleMainWindow();
    // A click on the icon: the left button toggles the window (after the
    // first show), the right one opens PMTray.
    void Clicked(Qt::MouseButton button);
    // The hint as TrayHint says (the statistics tick).
    void RefreshHint();
    const std::string& Hint() const { return hint_; }

private:
    void Animate();

    struct Icon;
    TSurnakelmain& window_;
    std::unique_ptr<Icon> icon_;
    std::string hint_;
};

} // namespace kv::ui
