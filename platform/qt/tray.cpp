#include "platform/qt/tray.h"

#include <QApplication>
#include <QWindow>

namespace kv::qtp {

TrayFacility::TrayFacility(QWidget* window, const QIcon& icon, std::optional<bool> has_tray)
    : window_(window), has_tray_(has_tray.value_or(QSystemTrayIcon::isSystemTrayAvailable())) {
    if (!has_tray_)
        return;
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    QObject::connect(
        icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && on_activated_)
                on_activated_();
        });
}

TrayFacility::~TrayFacility() = default;

void TrayFacility::SetMenu(QMenu* menu) {
    if (icon_)
        icon_->setContextMenu(menu);
}

void TrayFacility::SetToolTip(const std::string& text) {
    if (icon_)
        icon_->setToolTip(QString::fromStdString(text));
}

void TrayFacility::SetIcon(const QIcon& icon) {
    if (icon_)
        icon_->setIcon(icon);
}

void TrayFacility::ShowIcon() {
    if (icon_)
        icon_->show();
}

void TrayFacility::HideIcon() {
    if (icon_)
        icon_->hide();
}

void TrayFacility::ShowMessage(const std::string& title, const std::string& text) {
    if (icon_ && icon_->isVisible())
        icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text));
}

void TrayFacility::SendToTray() {
    if (!window_)
        return;
    if (has_tray_) {
        ShowIcon();
        window_->hide();
    } else {
        window_->showMinimized();
    }
}

void TrayFacility::Restore() {
    if (!window_)
        return;
    // Qt's state is only the last one asked for: the window manager may hold
    // the window iconic whatever it says, and some (openbox) hand an iconic
    // window's activation to its open modal dialog and leave the window
    // itself iconic.  A window that is off the screen is therefore withdrawn
    // and mapped afresh, which every window manager shows.
    if (const QWindow* native = window_->windowHandle(); native != nullptr && !native->isExposed())
        window_->hide();
    if (window_->isMinimized())
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // A modal dialog open over the window stays in front of it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window_) {
        modal->raise();
        modal->activateWindow();
    }
}

bool TrayFacility::InTray() const {
    if (!window_)
        return false;
    return has_tray_ ? !window_->isVisible() : window_->isMinimized();
}

} // namespace kv::qtp
