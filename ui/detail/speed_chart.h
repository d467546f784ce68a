// The main tool bar's speed chart ChartPanel2 of the last 56 seconds, newest
// at the left: 27 pixels high, a full scale of 22.  The bars, their colour
// and the floating window's chart are ui/dialogs/speed_chart_bars.h.
#pragma once

#include "ui/dialogs/speed_chart_bars.h"

class QWidget;

namespace kv::ui {

// One bar per sample; a speed above MaxFluxValue KB/s draws a full bar.
void DrawToolbarChart(QPainter& painter, const SpeedHistory& history, QColor colour);

// Paints g_SpeedHistory on `panel` whenever it is painted.
void AttachToolbarChart(QWidget* panel);

} // namespace kv::ui
