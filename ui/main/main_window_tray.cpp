#include "ui/main/main_window_tray.h"

#include <QMenu>

#include "core/startup_values.h"
#include "platform/qt/tray.h"
#include "ui/main/image_list.h"
#include "ui/main/main_window.h"
#include "ui/main/outside_urls.h"

namespace kv::ui {

struct MainWindowTray::Icon {
    explicit Icon(TSurnakelmain& window) : Tray(&window, ImageList2(5)) {}
    qtp::TrayFacility Tray;
};

MainWindowTray::MainWindowTray(TSurnakelmain& window) : icon_(std::make_unique<Icon>(window)) {
    icon_->Tray.SetToolTip("Kestrovane");
    icon_->Tray.SetMenu(window.Control<QMenu>("PMTray"));
    icon_->Tray.OnActivated([&window] {
        if (g_TrayClickEnabled == 1)
            ToggleMainWindow(window);
    });
    icon_->Tray.ShowIcon();
}

MainWindowTray::~MainWindowTray() = default;

void MainWindowTray::HideToTray() {
    if (!icon_->Tray.InTray())
        icon_->Tray.SendToTray();
}

void MainWindowTray::Restore() {
    icon_->Tray.Restore();
}

void MainWindowTray::Remove() {
    icon_->Tray.HideIcon();
}

} // namespace kv::ui
