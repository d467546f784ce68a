/*
 * Wires the main window's named timers to plain tick functions and hands the scheduler its
 * actions. The scheduler is reset first and then given its hooks: starting all tasks, stopping
 * them in the scheduler's own mode, and building the URL of an entry.
 */
#include "ui/main/scheduler_timers.h"

#include <QTimer>

#include "core/scheduler.h"
#include "core/task_data_saves.h"
#include "core/window_services.h"
#include "engine/connection_watchdog.h"
#include "live/live_date_rules.h"
#include "ui/main/main_window.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {

void ConnectSchedulerTimers(TSurnakelmain& window) {
    const auto connect = [&window](const char* name, void (*tick)()) {
        // The window is the context object, so Qt drops these connections when it is destroyed.
        QObject::connect(window.Control<QTimer>(name), &QTimer::timeout, &window, tick);
    };
    connect("CheckTimeoutThreadID", &CheckTimeoutThreadIDTimer);
    connect("SchedulerTimer", &SchedulerTimerTimer);
    connect("AutoCheckTimer", &AutoCheckTimerTimer);
    connect("SaveDataFileTimer", &SaveDataFileTimerTick);
    ResetScheduler();
    SetSchedulerHooks({[] { StartAllTasks(); },
                       [] {
                           StopAllTasks(STOP_MODE_SCHEDULER_END);
                           GetWindowServices().RepaintCategoryTree();
                       },
                       [](int32_t entry) {
                           std::string url;
                           BuildDateRuleUrl(entry, url);
                           return url;
                       }});
    // The other three timers are connected above but not started here.
    auto* save = window.Control<QTimer>("SaveDataFileTimer");
    save->setInterval(kSaveDataFilePeriodMs);
    save->start();
}

} // namespace kv::ui
