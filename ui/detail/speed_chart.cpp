#include "ui/detail/speed_chart.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "core/settings.h"
#include "platform/qt/colour_text.h"
#include "ui/detail/stat_timer.h"

namespace kv::ui {

namespace {

int64_t FullScale() {
    return int64_t{std::max(1, MaxFluxValue.load())} * 1024;
}

// Draws the rectangle (x1, y1)-(x2, y2) as the system's pen-and-brush
// rectangle does: right and bottom edges excluded.
void Bar(QPainter& painter, int x1, int y1, int x2, int y2, QColor colour) {
    if (x2 > x1 && y2 > y1)
        painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), colour);
}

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

QColor ChartColour() {
    if (const auto colour = qtp::ColourFromText(FluxChartFront)) {
        const QColor drawn = qtp::ToQColor(*colour);
        if (drawn.isValid())
            return drawn;
    }
    return QColor(Qt::yellow);
}

void DrawToolbarChart(QPainter& painter, const std::array<int32_t, 56>& history, QColor colour) {
    for (int i = 0; i < g_ChartBarCount; ++i) {
        const int64_t top = 27 - 22 * int64_t{history[static_cast<size_t>(i)]} / FullScale();
        const int y = static_cast<int>(std::clamp<int64_t>(top, 1, 27));
        const int x = i * g_ChartStep + 1;
        Bar(painter, x, y, x + g_ChartStep / 2, 27, colour);
    }
}

void DrawFloatWinChart(QPainter& painter, const std::array<int32_t, 56>& history, QColor colour) {
    for (int i = 0; i < g_ChartBarCount; ++i) {
        const int64_t top = 42 - 30 * int64_t{history[static_cast<size_t>(i)]} / FullScale();
        const int y = static_cast<int>(std::clamp<int64_t>(top, 18, 42));
        const int x = i * g_ChartStep + 3;
        Bar(painter, x, y, x + g_ChartStep / 2, 43, colour);
    }
}

void AttachToolbarChart(QWidget* panel) {
    panel->installEventFilter(new ChartPainter(panel));
}

} // namespace kv::ui
