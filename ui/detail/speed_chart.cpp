/*
 * Draws the tool bar's speed chart from g_SpeedHistory through an event filter that handles the
 * panel's paint events in place of its own painting.
 */
#include "ui/detail/speed_chart.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "ui/detail/stat_timer.h"

namespace kv::ui {

namespace {

class ChartPainter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* panel = static_cast<QWidget*>(watched);
            QPainter painter(panel);
            DrawToolbarChart(painter, g_SpeedHistory, ChartColour());
            return true;
        }
        return false;
    }
};

} // namespace

void DrawToolbarChart(QPainter& painter, const SpeedHistory& history, QColor colour) {
    for (int i = 0; i < g_ChartBarCount; ++i) {
        // Bars grow upwards from y 27: speed 0 puts the top at 27, half the full scale at 16, the
        // full scale at 5. The clamp stops still higher speeds at 1.
        const int64_t top = 27 - 22 * int64_t{history[static_cast<size_t>(i)]} / ChartFullScale();
        const int y = static_cast<int>(std::clamp<int64_t>(top, 1, 27));
        const int x = i * g_ChartStep + 1;
        ChartBar(painter, x, y, x + g_ChartStep / 2, 27, colour);
    }
}

void AttachToolbarChart(QWidget* panel) {
    panel->installEventFilter(new ChartPainter(panel));
}

} // namespace kv::ui
