// The program's tray icon, and what stands in for it where the desktop has
// no system tray (a bare X server): "to the tray" then minimises the window
// and leaves it on the screen, and restoring brings it back.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kv::qtp {

class TrayFacility {
public:
    // `has_tray` overrides what the desktop reports (tests).
    TrayFacility(QWidget* window, const QIcon& icon, std::optional<bool> has_tray = std::nullopt);
    ~TrayFacility();
    TrayFacility(const TrayFacility&) = delete;
    TrayFacility& operator=(const TrayFacility&) = delete;

    bool HasTray() const { return has_tray_; }

    // The icon's menu, tool tip and picture (nothing to show without a tray).
    void SetMenu(QMenu* menu);
    void SetToolTip(const std::string& text);
    void SetIcon(const QIcon& icon);
    void ShowIcon();
    void HideIcon();
    // A balloon message at the icon; nothing without a tray.
    void ShowMessage(const std::string& title, const std::string& text);

    // Called on a left click of the icon (a double click does nothing more).
    void OnActivated(std::function<void()> handler) { on_activated_ = std::move(handler); }

    // Hides the window into the tray, or minimises it when there is no tray.
    void SendToTray();
    // Shows the window again, no longer minimised, in front and active.
    void Restore();
    // Whether the window is in the tray or minimised in its place.
    bool InTray() const;

private:
    QPointer<QWidget> window_;
    bool has_tray_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void()> on_activated_;
};

} // namespace kv::qtp
