// The bars of the two speed charts, the main tool bar's and the floating
// window's: one bar for each of the last 56 seconds, newest at the left, in
// the colour FluxChartFront names.  The floating window's chart is drawn
// here; the tool bar's is ui/detail/speed_chart.h.  The painters draw on any
// paint device.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>

class QPainter;

namespace kv::ui {

constexpr int32_t g_ChartBarCount = 56;
constexpr int32_t g_ChartStep = 2;

// Speeds in bytes a second, newest first.
using SpeedHistory = std::array<int32_t, g_ChartBarCount>;

// FluxChartFront, yellow when it names no colour.
QColor ChartColour();
// The speed that draws a full bar: MaxFluxValue KB/s (at least 1).
int64_t ChartFullScale();

// Fills the rectangle (x1, y1)-(x2, y2) as the system's pen-and-brush
// rectangle does: right and bottom edges excluded.
void ChartBar(QPainter& painter, int x1, int y1, int x2, int y2, QColor colour);

// The floating window's chart on its 40 x 40 panel.
void DrawFloatWinChart(QPainter& painter, const SpeedHistory& history, QColor colour);

} // namespace kv::ui
