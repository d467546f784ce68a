// The speed charts of the last 56 seconds, newest at the left: the toolbar's
// ChartPanel2 (27 pixels high, a full scale of 22) and the floating
// window's FloatWinChartPanel.  The painters draw on any paint device.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>

class QPainter;
class QWidget;

namespace kv::ui {

// FluxChartFront, yellow when it names no colour.
QColor ChartColour();

// One bar per sample; a speed above MaxFluxValue KB/s draws a full bar.
void DrawToolbarChart(QPainter& painter, const std::array<int32_t, 56>& history, QColor colour);
void DrawFloatWinChart(QPainter& painter, const std::array<int32_t, 56>& history, QColor colour);

// Paints g_SpeedHistory on `panel` whenever it is painted.
void AttachToolbarChart(QWidget* panel);

} // namespace kv::ui
