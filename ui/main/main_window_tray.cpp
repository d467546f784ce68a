/*
 * Runs the main window's tray icon and keeps its picture and hint in step with the global task
 * counters. The constructor wires the tray's activation, the menu and two timers; after that the
 * timers drive everything. Animation steps the picture through Animate, and StatTimer rebuilds the
 * hint through RefreshHint. PMTray and TopDown_View must exist before construction.
 */
#include "ui/main/main_window_tray.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <array>

#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/qt/tray.h"
#include "ui/frame/image_list.h"
#include "ui/main/main_window.h"
#include "ui/main/outside_urls.h"

namespace kv::ui {

namespace {

constexpr int kFrames = 8;
// Eight frames of 100 ms make one full turn in 0.8 seconds.
constexpr int kFrameMs = 100;

// The frames of the running icon: a ring whose bright dot turns round.
std::array<QIcon, kFrames> RunningFrames() {
    std::array<QIcon, kFrames> frames;
    for (int f = 0; f < kFrames; ++f) {
        QPixmap picture(16, 16);
        picture.fill(Qt::transparent);
        QPainter paint(&picture);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
        paint.drawEllipse(2, 2, 12, 12);
        paint.setBrush(QColor(0x40, 0xd0, 0x40));
        paint.setPen(Qt::NoPen);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Frame 0
        // starts at 90 * 16 = 1440, the top, and the negative span sweeps 45 degrees clockwise;
        // frame 1 starts at 45 * 16 = 720. Eight steps of 45 degrees close the circle, so frame 7
        // leads into frame 0 without a jump.
        paint.drawPie(1, 1, 14, 14, (90 - f * 360 / kFrames) * 16, -45 * 16);
        frames[static_cast<size_t>(f)] = QIcon(picture);
    }
    return frames;
}

} // namespace

// Downloads and recordings are added together: 2 downloads and 1 recording running with 4 queued
// give 3 and 4.
std::string TrayHint() {
    const int32_t running = g_RunningTaskQuan + g_LBRunningQuan;
    const int32_t queued = g_QueuedTaskQuan + g_LBQueuedQuan;
    if (running == 0 && queued == 0)
        return "Kestrovane";
    return std::to_string(running) + " " + Text(TextId::g_String1_93) + ", " +
           std::to_string(queued) + " " + Text(TextId::g_String1_94);
}

struct MainWindowTray::Icon {
    explicit Icon(TSurnakelmain& window) : Tray(&window, ImageList2(5)), Idle(ImageList2(5)) {}
    qtp::TrayFacility Tray;
    QIcon Idle;
    std::array<QIcon, kFrames> Frames = RunningFrames();
    int Frame = -1; // -1: the idle picture is shown
    QTimer Animation;
};

MainWindowTray::MainWindowTray(TSurnakelmain& window)
    : window_(window), icon_(std::make_unique<Icon>(window)) {
    RefreshHint();
    icon_->Tray.SetMenu(window.Control<QMenu>("PMTray"));
    icon_->Tray.OnActivated([this] { Clicked(Qt::LeftButton); });
    icon_->Tray.ShowIcon();
    // Without a tray its menu's commands are reached from the View menu.
    if (!icon_->Tray.HasTray()) {
        QMenu* menu = window.Control<QMenu>("PMTray");
        menu->setTitle(QStringLiteral("Tray"));
        window.Control<QMenu>("TopDown_View")->addMenu(menu);
    }
    if (icon_->Tray.HasTray()) {
        icon_->Animation.setInterval(kFrameMs);
        // The connection lives as long as Animation, which Icon owns, so it ends with this object.
        QObject::connect(&icon_->Animation, &QTimer::timeout, [this] { Animate(); });
        icon_->Animation.start();
    }
    // Without a StatTimer the hint stays as the constructor first set it.
    if (auto* stat = window.Control<QTimer>("StatTimer"))
        QObject::connect(stat, &QTimer::timeout, &window, [this] { RefreshHint(); });
}

// Defined here because unique_ptr needs the complete Icon to delete it, and the header only
// declares that type.
MainWindowTray::~MainWindowTray() = default;

void MainWindowTray::HideToTray() {
    if (!icon_->Tray.InTray())
        icon_->Tray.SendToTray();
}

void MainWindowTray::Restore() {
    icon_->Tray.Restore();
}

void MainWindowTray::Remove() {
    // Stopped first, so no later tick sets a picture on an icon that is switched off.
    icon_->Animation.stop();
    icon_->Tray.HideIcon();
}

void MainWindowTray::ToggleMainWindow() {
    // The same toggle as a second start's.
    ui::ToggleMainWindow(window_);
}

void MainWindowTray::Clicked(Qt::MouseButton button) {
    if (button == Qt::RightButton)
        window_.Control<QMenu>("PMTray")->popup(QCursor::pos());
    else if (button == Qt::LeftButton && g_TrayClickEnabled == 1)
        ToggleMainWindow();
}

void MainWindowTray::RefreshHint() {
    hint_ = TrayHint();
    icon_->Tray.SetToolTip(hint_);
}

// Only running work turns the icon; queued tasks alone leave it idle. The idle picture is set
// once, on the change from running, and Frame -1 makes the next run begin at (-1 + 1) % 8 = 0.
void MainWindowTray::Animate() {
    if (g_RunningTaskQuan + g_LBRunningQuan == 0) {
        if (icon_->Frame != -1)
            icon_->Tray.SetIcon(icon_->Idle);
        icon_->Frame = -1;
        return;
    }
    icon_->Frame = (icon_->Frame + 1) % kFrames;
    icon_->Tray.SetIcon(icon_->Frames[static_cast<size_t>(icon_->Frame)]);
}

} // namespace kv::ui
