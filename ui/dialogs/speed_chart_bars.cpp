/*
 * Derives the chart's colour and scale from the settings and paints the floating window's bars.
 * Both settings are read again on each call, so a change takes effect at the next paint.
 */
#include "ui/dialogs/speed_chart_bars.h"

#include <QPainter>
#include <algorithm>

#include "core/settings.h"
#include "platform/qt/colour_text.h"

namespace kv::ui {

QColor ChartColour() {
    if (const auto colour = qtp::ColourFromText(FluxChartFront)) {
        const QColor drawn = qtp::ToQColor(*colour);
        if (drawn.isValid())
            return drawn;
    }
    return QColor(Qt::yellow);
}

int64_t ChartFullScale() {
    // Widened to 64 bits before multiplying, so a large setting cannot overflow.
    return int64_t{std::max(1, MaxFluxValue.load())} * 1024;
}

void ChartBar(QPainter& painter, int x1, int y1, int x2, int y2, QColor colour) {
    if (x2 > x1 && y2 > y1)
        painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), colour);
}

void DrawFloatWinChart(QPainter& painter, const SpeedHistory& history, QColor colour) {
    for (int i = 0; i < g_ChartBarCount; ++i) {
        // Half of full scale gives 42 - 15 = 27. Zero gives 42, which still draws one pixel
        // because the bottom edge, 43, is excluded. The clamp stops the bar at 18, reached at 80
        // percent of the scale.
        const int64_t top = 42 - 30 * int64_t{history[static_cast<size_t>(i)]} / ChartFullScale();
        const int y = static_cast<int>(std::clamp<int64_t>(top, 18, 42));
        const int x = i * g_ChartStep + 3;
        ChartBar(painter, x, y, x + g_ChartStep / 2, 43, colour);
    }
}

} // namespace kv::ui
