#include "ui/main/scheduler_timers.h"

#include <QTimer>

#include "core/scheduler.h"
#include "core/task_data_saves.h"
#include "core/window_services.h"
#include "engine/connection_watchdog.h"
#include "ui/main/main_window.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {

void ConnectSchedulerTimers(TSurnakelmain& window) {
    const auto connect = [&window](const char* name, void (*tick)()) {
        QObject::connect(window.Control<QTimer>(name), &QTimer::timeout, &window, tick);
    };
    connect("CheckTimeoutThreadID", &CheckTimeoutThreadIDTimer);
    connect("SchedulerTimer", &SchedulerTimerTimer);
    connect("AutoCheckTimer", &AutoCheckTimerTimer);
    connect("SaveDataFileTimer", &SaveDataFileTimerTick);
    ResetScheduler();
    // The live-broadcast room has no date rule yet: such entries get an
    // empty URL, which no scheme accepts, and are skipped.
    SetSchedulerHooks({[] { StartAllTasks(); },
                       [] {
                           StopAllTasks(STOP_MODE_SCHEDULER_END);
                           GetWindowServices().RepaintCategoryTree();
                       },
                       {}});
    auto* save = window.Control<QTimer>("SaveDataFileTimer");
    save->setInterval(kSaveDataFilePeriodMs);
    save->start();
}

} // namespace kv::ui
