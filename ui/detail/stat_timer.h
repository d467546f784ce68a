// The statistics tick (StatTimer, once a second): the overall speed and its
// history, the speed text, the per-task progress, speed, remaining and
// elapsed time of the page on view, the live rows of the base information
// and the wake of the block-map painter.  Connection threads only raise
// counters; everything derived is computed here, on the user-interface
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/task_records.h"
#include "ui/dialogs/speed_chart_bars.h"

namespace kv::ui {

class MainFrame;

inline int64_t g_PrevTotalRecvBytes = 0;
inline int32_t g_CurrentSpeed = 0;
// Newest first.
inline SpeedHistory g_SpeedHistory{};

// Puts the counters, the history and the per-task memory back to 0.
void ResetStatistics();

// The speed text: empty while nothing runs; "<n>b/s" with DispSizeUnit 1;
// else "0k/s" or the speed in KB with one decimal and "k/s".
std::string SpeedText(int64_t speed, bool anythingRunning);

// One task's progress, speed, remaining and elapsed time for a tick of
// `intervalMs`.  The remaining time uses the task's own speed (media time
// received per second for RTSP and PNM, whose size counts milliseconds)
// and is kept while that speed is 0.
void UpdateTaskStatistics(int32_t taskNo, DownTaskInfo& task, int32_t intervalMs);

// The live rows 4, 5, 6, 8, 9 and 10 of the base information for a task.
void WriteTickRows(const DownTaskInfo& task);

// The handlers of StatTimer and DrawChartTimer; connected by InstallStatTimer.
void StatTimerTimer();
void DrawChartTimerTimer();
void InstallStatTimer(MainFrame& window);

} // namespace kv::ui
