#include "ui/main/main_window_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/main/image_list.h"
#include "ui/main/main_window.h"

namespace kv::ui {

struct MainWindowTray::Icon {
    std::unique_ptr<QSystemTrayIcon> Tray;
    bool Removed = false;
};

MainWindowTray::MainWindowTray(TSurnakelmain& window)
    : window_(window), icon_(std::make_unique<Icon>()) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon_->Tray = std::make_unique<QSystemTrayIcon>(ImageList2(5));
    icon_->Tray->setToolTip(QStringLiteral("Kestrovane"));
    icon_->Tray->setContextMenu(window.Control<QMenu>("PMTray"));
    icon_->Tray->show();
}

MainWindowTray::~MainWindowTray() = default;

void MainWindowTray::HideToTray() {
    if (icon_->Tray && !icon_->Removed) {
        window_.hide();
        return;
    }
    if (!window_.isMinimized())
        window_.showMinimized();
}

void MainWindowTray::Restore() {
    if (window_.isMinimized() || !window_.isVisible())
        window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

void MainWindowTray::Remove() {
    icon_->Removed = true;
    if (icon_->Tray)
        icon_->Tray->hide();
}

} // namespace kv::ui
