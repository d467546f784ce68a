// TVuskFloatWin: the small always-on-top window on the desktop.  Links
// dropped on it become download tasks (or live broadcasts); while downloads
// run it shows the speed chart instead of its picture; a press moves it and
// a double click pops the main window's tray menu.
//
// It has no owner window, so it stays up while the main window is hidden,
// and dialogs are modal to the main window only, so it stays usable under
// them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialogs/speed_chart_bars.h"

class QLabel;
class QMimeData;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

// One dropped link: the URL and, when the source gives one, its title.
struct DroppedLink {
    std::string Url;
    std::string Title;
};

// The first link of a drop: text/uri-list, text/x-moz-url (URL and title),
// _NETSCAPE_URL, then text/plain; nullopt when there is none.
std::optional<DroppedLink> LinkOfDrop(const QMimeData& data);

// Where the window goes for a stored position: a position outside every
// screen, negative too, is pulled in to 60 pixels from the right or bottom
// edge of the primary screen.
QPoint FloatWinPlace(int32_t left, int32_t top);

// The chart's hint: "2 downloading, 5 in Queue"; empty when nothing runs or
// waits.
std::string FloatWinHint();

class TVuskFloatWin : public QWidget {
    Q_OBJECT
public:
    TVuskFloatWin();
    ~TVuskFloatWin() override;

    // The main window's side.
    struct Hooks {
        // Pops the tray menu at a screen position.
        std::function<void(const QPoint&)> PopupTrayMenu;
        // The check marks of PMFloatWin and MM_TriggerFloatWin.
        std::function<void(bool)> SetMenuChecked;
        // The live-broadcast properties dialog for a new entry.
        std::function<void(const std::string& name, const std::string& location)> AddBroadcast;
        // The add-task dialog with a preset URL and comment.
        std::function<void(const std::string& url, const std::string& comment)> AddTask;
    } hooks;

    // A drop of a link, with the Ctrl key's state at the drop.
    void DropLink(const DroppedLink& link, bool ctrl);

    // The running look (chart, no picture) and the idle look, which puts the
    // chart back to nothing.
    void ShowRunning();
    void ShowIdle();
    // The statistics tick's speed text and speed history: the label shows
    // the one and the chart, repainted, the other.
    void ShowSpeed(const std::string& text, const SpeedHistory& history);
    void RepaintChart();
    // The chart's background and the rate label's text colour (BGR).
    void SetChartColours(uint32_t chartBack, uint32_t rateText);

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPurposePicture();

    QLabel* images_[3];
    QWidget* chart_;
    QLabel* speed_;
    QLabel* rate_;
    SpeedHistory samples_{};
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
