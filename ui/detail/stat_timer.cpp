/*
 * Measures download speed and progress on each StatTimer tick and keeps the views that show them
 * current. Tick takes the overall speed from the growth of g_TotalRecvBytes, pushes it into
 * g_SpeedHistory, refreshes the detail pane in view and then updates the running tasks of that
 * view under their run locks. Speeds are differences from a base stored at the previous tick, so
 * reading a counter and storing it as the next base belong together. A second timer just repaints
 * the charts from the history.
 */
#include "ui/detail/stat_timer.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/settings.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "ui/detail/base_info.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/detail/detail_area.h"
#include "ui/detail/speed_chart.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/status_panels.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/task_list.h"

namespace kv::ui {

namespace {

// The media time (ms) an RTSP or PNM task had received at the last tick.
std::unordered_map<int32_t, uint32_t> g_PreviousMediaTime;

// Whether downloads ran at the last tick: the tick after the last one ends
// repaints the detail list once more, so that its connections show the
// state they ended in rather than the running one.
bool g_DownloadsRanAtLastTick = false;

// Negative values become 0, as when a counter has dropped below its base since the last tick.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

bool IsStreamKind(int32_t kind) {
    // Takes in every protocol value from MMST to MMS, so the order of those constants matters.
    return kind >= URL_PROTO_MMST && kind <= URL_PROTO_MMS;
}

bool IsMediaTimeKind(int32_t kind) {
    return kind == URL_PROTO_RTSP || kind == URL_PROTO_PNM;
}

void Progress(DownTaskInfo& task, int32_t kind) {
    if (kind == URL_PROTO_HTTP || kind == URL_PROTO_FTP) {
        if (task.Size == 0) {
            task.FinishRate = 0;
            return;
        }
        // With this size the rate stays as it was, whereas size 0 sets it to 0.
        if (task.Size == 0xFFFFFFFFu)
            return;
        // For a zip entry the whole is its byte range, both ends included: 100 to 299 is 200
        // bytes, so 50 received make 25 percent.
        const int64_t whole = task.ZipEntryName.empty() ? int64_t{task.Size}
                                                        : task.DownloadTo - task.DownloadFrom + 1;
        if (whole > 0)
            task.FinishRate = static_cast<int32_t>(int64_t{task.RecvTotalBytes} * 100 / whole);
    } else if (IsStreamKind(kind) && task.MmsRTSPStream != 1) {
        task.FinishRate = task.Stream().MmsPacketCount > 0
                              ? static_cast<int32_t>(int64_t{task.RecvPackets} * 100 /
                                                     task.Stream().MmsPacketCount)
                              : 0;
    }
}

// Streams are counted in packets and scaled to bytes: 40 new packets of 1000 bytes over 2 seconds
// give 20000. Each branch stores its own base, because the base must be in the unit it is compared
// with next time.
void SpeedAndBase(DownTaskInfo& task, int32_t kind, int32_t period) {
    int64_t speed = 0;
    if (IsStreamKind(kind)) {
        speed = (int64_t{task.RecvPackets} - task.SpeedBase) * task.Stream().MmsPacketSize / period;
        task.SpeedBase = task.RecvPackets;
    } else if (IsMediaTimeKind(kind)) {
        speed = (int64_t{task.RmRecvBytes} - task.SpeedBase) / period;
        task.SpeedBase = task.RmRecvBytes;
    } else {
        speed = (int64_t{task.RecvTotalBytes} - task.SpeedBase) / period;
        task.SpeedBase = static_cast<int32_t>(task.RecvTotalBytes);
    }
    task.Speed = ClampToInt32(speed);
}

void RemainingTime(int32_t taskNo, DownTaskInfo& task, int32_t kind, int32_t period) {
    const int64_t size = task.Size;
    if (IsMediaTimeKind(kind)) {
        // For these kinds size and received count are media milliseconds. With size 60000, 18000
        // at the last tick, 20000 now and a period of 1, the rate is 2000 per second and 20
        // seconds remain. The first tick of a task just records its position.
        const auto known = g_PreviousMediaTime.find(taskNo);
        const uint32_t received = task.RecvTotalBytes;
        if (known != g_PreviousMediaTime.end()) {
            const int64_t perSecond = (int64_t{received} - known->second) / period;
            if (perSecond > 0)
                task.TimeLeft = ClampToInt32((size - received) / perSecond);
        }
        g_PreviousMediaTime[taskNo] = received;
        return;
    }
    // A stalled task keeps its last estimate, and the division below never meets 0.
    if (task.Speed <= 0)
        return;
    const int64_t received = IsStreamKind(kind) && task.MmsRTSPStream != 1
                                 ? int64_t{task.RecvPackets} * task.Stream().MmsPacketSize
                                 : int64_t{task.RecvTotalBytes};
    task.TimeLeft = ClampToInt32((size - received) / task.Speed);
}

// Returns a copy so that Tick can go through the tasks without holding g_TaskLock. Views other
// than 0 and 9 have no list and give an empty result.
std::vector<int32_t> RunningTasksOfView(int32_t view) {
    std::vector<int32_t> tasks;
    CoreLockGuard guard(g_TaskLock);
    const NumberList* list = view == 0 ? &g_RunningTasks : view == 9 ? &g_LBRunningTasks : nullptr;
    if (list != nullptr)
        for (const std::string& item : list->Items())
            tasks.push_back(std::atoi(item.c_str()));
    return tasks;
}

void Repaint(MainFrame& window, const char* list) {
    if (auto* view = window.Control<QTreeView>(list))
        view->viewport()->update();
}

// The live rows of the base information for `task`, written into `rows`.
void WriteTickRowsInto(const DownTaskInfo& task, BaseInfoRows& rows) {
    const int32_t kind = ProtocolKindOf(task);
    std::string size, received, left;
    if (kind == URL_PROTO_HTTP || kind == URL_PROTO_FTP) {
        // Without a known size there is nothing to subtract from, so the received and left rows
        // stay empty.
        const bool noSize = task.Size == 0 || task.Size == 0xFFFFFFFFu;
        if (task.Size != 0)
            size = std::to_string(task.Size);
        if (!noSize) {
            received = std::to_string(task.RecvTotalBytes);
            left = std::to_string(int64_t{task.Size} - int64_t{task.RecvTotalBytes});
        }
    } else if (IsMediaTimeKind(kind)) {
        size = DurationFromMs(task.Size);
        received = DurationFromMs(task.RecvTotalBytes);
        left = DurationFromMs(task.Size - task.RecvTotalBytes);
    } else {
        const bool live = task.LiveStream == 1;
        // A live stream shows a text in place of a packet count, and its left row stays empty.
        size = live ? Text(TextId::KV21String10) : std::to_string(task.Stream().MmsPacketCount);
        received = std::to_string(task.RecvPackets);
        if (!live)
            left = std::to_string(int64_t{task.Stream().MmsPacketCount} - task.RecvPackets);
    }
    rows[kRowSize].Value = size;
    rows[kRowReceived].Value = received;
    rows[kRowLeft].Value = left;
    rows[kRowTimeElapsed].Value = DurationFromSeconds(task.TimeElapsed);
    rows[kRowTimeLeft].Value = DurationFromSeconds(task.TimeLeft);
    rows[kRowThreads].Value = std::to_string(task.RunningZibs);
}

// The Live Broadcast page's information list holds rows of its own: the
// tick writes the live rows for its recording there, leaving the Downloads
// page's rows as they are.
void WriteLiveBroadcastTickRows(MainFrame& window, const DownTaskInfo& task) {
    auto* view = window.Control<QTreeView>("LBBaseInfoVST");
    auto* model = view != nullptr ? qobject_cast<QStandardItemModel*>(view->model()) : nullptr;
    if (model == nullptr)
        return;
    // The kRow constants serve both as indexes into this scratch array and as row numbers of the
    // view's model.
    BaseInfoRows rows;
    WriteTickRowsInto(task, rows);
    for (int row : {kRowSize, kRowReceived, kRowLeft, kRowTimeElapsed, kRowTimeLeft, kRowThreads})
        if (QStandardItem* item = model->item(row, 1))
            item->setText(QString::fromStdString(rows[static_cast<size_t>(row)].Value));
}

void Tick(MainFrame& window) {
    const int32_t period = SpeedTimePeriod;
    // Read once and used both for the speed and as the next base, so bytes that arrive during the
    // tick are counted in the next one.
    const int64_t total = g_TotalRecvBytes;
    g_CurrentSpeed = static_cast<int32_t>((total - g_PrevTotalRecvBytes) / period);
    // Shifts the samples one place towards the end and drops the oldest; the ranges overlap, so
    // the copy has to run backwards.
    std::copy_backward(g_SpeedHistory.begin(), g_SpeedHistory.end() - 1, g_SpeedHistory.end());
    g_SpeedHistory[0] = g_CurrentSpeed;

    const std::string text = SpeedText(g_CurrentSpeed, g_RunningTaskQuan + g_LBRunningQuan > 0);
    StatusPanel(window, 0)->setText(QString::fromStdString(text));
    Openers().ShowFloatWinSpeed(text, g_SpeedHistory);
    g_PrevTotalRecvBytes = total;

    const int32_t view = g_CurrentView;
    if ((view == 0 && g_DetailInfoKind == 0) || (view == 9 && g_LBDetailView == LB_DETAIL_BLOCKS)) {
        // The request is set before the painter is woken, so that it is there to be found.
        g_BlockMapRefreshRequested = 1;
        WakeBlockMapPainter();
    } else if (view == 0 && g_DetailInfoKind == 1 && g_SelectedTask > 0) {
        if (const DownTaskInfo* task = g_DownTaskInfo.Find(g_SelectedTask)) {
            WriteTickRows(*task);
            Repaint(window, "TaskBaseInfoVST");
        }
    } else if (view == 9 && g_LBDetailView == LB_DETAIL_INFO && g_SelectedLBTask > 0) {
        if (const DownTaskInfo* task = g_DownTaskInfo.Find(g_SelectedLBTask))
            WriteLiveBroadcastTickRows(window, *task);
    }

    const bool downloadsRun = g_RunningTaskQuan > 0;
    if (view == 0 && g_SelectedTask > 0 && (downloadsRun || g_DownloadsRanAtLastTick))
        Repaint(window, "AllDetailInfoVST");
    g_DownloadsRanAtLastTick = downloadsRun;
    const int32_t interval = window.Control<QTimer>("StatTimer")->interval();
    for (int32_t n : RunningTasksOfView(view)) {
        try {
            // The numbers are a copy of the running list, so a task may have gone since and is
            // looked up afresh.
            DownTaskInfo* task = g_DownTaskInfo.Find(n);
            if (task == nullptr)
                continue;
            // The status changes under g_TaskLock, the counters under the
            // run's lock.
            bool running = false;
            {
                // g_TaskLock is released before the run's lock is taken, so this loop does not
                // hold both at once.
                CoreLockGuard guard(g_TaskLock);
                running = IsRunningStatus(task->TaskStatus);
            }
            if (running)
                UnderTaskRunLock(*task, [&] { UpdateTaskStatistics(n, *task, interval); });
        } catch (const std::exception&) {
            // That task keeps its values; the next one goes on.
        }
    }
    // Only the rows whose texts the tick changed are painted again.
    if (view == 0 || view == 9)
        if (TaskList* tasks =
                TaskListOf(view == 0 ? TaskListKind::Downloads : TaskListKind::Recordings))
            tasks->RepaintChangedRows();
}

} // namespace

// With the base at 0, the first tick afterwards counts the whole of g_TotalRecvBytes as received
// in one period.
void ResetStatistics() {
    g_PrevTotalRecvBytes = 0;
    g_CurrentSpeed = 0;
    g_SpeedHistory.fill(0);
    g_PreviousMediaTime.clear();
    g_DownloadsRanAtLastTick = false;
}

std::string SpeedText(int64_t speed, bool anythingRunning) {
    if (!anythingRunning)
        return {};
    if (DispSizeUnit == 1)
        return std::to_string(speed) + "b/s";
    if (speed == 0)
        return "0k/s";
    char text[64];
    // One decimal: 1536 gives "1.5k/s". Zero is handled above so that it reads "0k/s" and not
    // "0.0k/s".
    std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(speed) / 1024);
    return std::string(text) + "k/s";
}

// Speed must be computed before the remaining time, which divides by it except for the media time
// kinds. Tick calls this under the task's run lock. The period is raised to at least 1 because it
// is a divisor.
void UpdateTaskStatistics(int32_t taskNo, DownTaskInfo& task, int32_t intervalMs) {
    const int32_t kind = ProtocolKindOf(task);
    const int32_t period = std::max(1, SpeedTimePeriod.load());
    Progress(task, kind);
    SpeedAndBase(task, kind, period);
    RemainingTime(taskNo, task, kind, period);
    // Whole seconds are added: an interval of 1500 adds 1, and one under 1000 adds nothing.
    task.TimeElapsed += intervalMs / 1000;
}

// Changes the stored values without repainting; Tick repaints the list afterwards.
void WriteTickRows(const DownTaskInfo& task) {
    WriteTickRowsInto(task, g_TaskBaseInfo);
}

// A period below 1 skips the tick, since Tick divides by it.
void StatTimerTimer() {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr || g_ExitRequested == 1 || SpeedTimePeriod < 1)
        return;
    g_StatTimerBusy = 1;
    try {
        Tick(*window);
    } catch (const std::exception&) {
        // The next second starts afresh.
    }
    // Cleared after the catch, so a failed tick does not leave the flag set.
    g_StatTimerBusy = 0;
}

void DrawChartTimerTimer() {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr || g_ExitRequested == 1)
        return;
    // update() schedules a paint event, which the filter from AttachToolbarChart then answers.
    window->Control<QWidget>("ChartPanel2")->update();
    Openers().RepaintFloatWinChart();
}

// The reset comes first so that the chart starts from an empty history. The timers are connected
// here, not started.
void InstallStatTimer(MainFrame& window) {
    ResetStatistics();
    AttachToolbarChart(window.Control<QWidget>("ChartPanel2"));
    QObject::connect(window.Control<QTimer>("StatTimer"), &QTimer::timeout, &window,
                     [] { StatTimerTimer(); });
    QObject::connect(window.Control<QTimer>("DrawChartTimer"), &QTimer::timeout, &window,
                     [] { DrawChartTimerTimer(); });
}

} // namespace kv::ui
