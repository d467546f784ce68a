// The real main window running real downloads from a local server: four
// connections a task, quick retries, the engine's sessions installed, and
// every connection thread ended before a test ends.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "core/core_lock.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "platform/qt/ui_queue_pump.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {

inline constexpr int kRunLimitMs = 60000;

inline bool NoThreadRuns() {
    for (int32_t s = 1; s <= ThreadQuan(); ++s)
        if (ThreadOfSlot(s)->IsRunning())
            return false;
    return true;
}

// The task's status, read under g_TaskLock, under which the connection
// threads change it.
inline int32_t StatusOf(int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    return g_DownTaskInfo.At(task).TaskStatus;
}

// The packets a recording has received, read under the task's range lock.
inline int32_t ReceivedPackets(int32_t task) {
    std::shared_ptr<CoreCriticalSection> lock;
    {
        CoreLockGuard guard(g_TaskLock);
        if (task < 1 || task > g_DownTaskInfo.Count())
            return 0;
        lock = g_DownTaskInfo.At(task).RangeLock;
    }
    if (!lock)
        return 0;
    CoreLockGuard guard(*lock);
    return g_DownTaskInfo.At(task).RecvPackets;
}

// Whether the task runs or waits in the queue.
inline bool TaskRuns(int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    return g_RunningTasks.IndexOf(task) >= 0 || g_TaskQueue.IndexOf(task) >= 0;
}

class WindowDownloadsTest : public test::MainWindowTest {
protected:
    WindowDownloadsTest() {
        DefaultDownToPath = dest.path() + "/";
        DefaultZibsQuan = 4;
        MaxDownTaskQuan = 5;
        CreatelocalfolderrefertoURL = 0;
        RetryWaitTime = 1;
        g_RetryWaitUnitMs = 100;
        window = std::make_unique<TSurnakelmain>();
        window->show();
        QApplication::processEvents();
    }
    ~WindowDownloadsTest() override {
        window.reset();
        g_RetryWaitUnitMs = 1000;
    }
    void TearDown() override {
        EXPECT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, kRunLimitMs));
        SetConnectionSessions(previousSessions);
    }

    // A download of url queued at once, as the add-task dialog's OK does.
    static int32_t Queue(const std::string& url) {
        EXPECT_TRUE(AddDownTask(url, "", "", 0, 0, 0, 0, 0, 1, 0, 0, 0));
        return g_TaskQuan;
    }

    test::TempDir www{"kvwinwww"};
    test::TempDir dest{"kvwindest"};
    EngineSessions sessions;
    ConnectionSessions* previousSessions = SetConnectionSessions(&sessions);
    std::unique_ptr<TSurnakelmain> window;
};

} // namespace kv::ui
