// Shared pieces of the MMS tests: the engine set up for MMS connection
// threads on loopback, connection log lines as text, and a short
// Windows-Media file made by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "streaming/wm/local_ip_list.h"
#include "streaming/wm/mms_session.h"
#include "streaming/wm/stream_socket.h"
#include "testsupport/child_process.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv::test {

// The texts of log lines, one a line, without their level and time.
inline std::string JoinedLog(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l.substr(l.find('|') + 1) + "\n";
    return out;
}

// A local port range per test process below the loopback ports of the
// test peers, so that binding the streaming sockets' ports rarely meets one
// in use.
inline int32_t MmsLocalPortBase() {
    static std::atomic<int32_t> next{5000 + static_cast<int32_t>((::getpid() * 53) % 12000)};
    return next.fetch_add(40);
}

// The engine ready for MMS connection threads with `sessions` installed,
// quick retries and files in `dir`; returns the sessions it replaced.
inline ConnectionSessions* BeginMmsEngine(ConnectionSessions& sessions, const TempDir& dir) {
    ResetEngineState();
    ResetLiveBroadcastTable();
    ConnectionSessions* previous = SetConnectionSessions(&sessions);
    g_InstallDir = dir.path();
    g_DataFileName = dir.File("tasks.kvt");
    g_RetryWaitUnitMs = 10;
    RetryWaitTime = 1;
    MmsLocalPortStart = 5000;
    g_NextLocalPort = MmsLocalPortBase();
    SetLocalIpList({"127.0.0.1"});
    return previous;
}

// After every connection thread has ended.
inline void EndMmsEngine(ConnectionSessions* previous) {
    SetConnectionSessions(previous);
    plat::UiQueue::Instance().Reopen();
    ResetThreadTable();
    ResetTaskTable();
    ResetLiveBroadcastTable();
    ResetSettings();
    ResetLocalIpList();
    g_RetryWaitUnitMs = 1000;
}

// The packets a running task has written, read under its lock.
inline int32_t WrittenPackets(int32_t task) {
    std::shared_ptr<CoreCriticalSection> lock;
    {
        CoreLockGuard guard(g_TaskLock);
        lock = g_DownTaskInfo.At(task).RangeLock;
    }
    if (!lock)
        return 0;
    CoreLockGuard guard(*lock);
    return g_DownTaskInfo.At(task).RecvPackets;
}

// A reading of shared task data done again and again on a thread of its
// own while it lives, as the window's timers, the watchdog and other tasks'
// endings do while a recording runs (data-file saves read every task under
// the locks the save takes).
class BackgroundLoop {
public:
    explicit BackgroundLoop(std::function<void()> step)
        : step_(std::move(step)), thread_([this] {
              while (!stop_) {
                  step_();
                  ++rounds_;
              }
          }) {}
    ~BackgroundLoop() {
        stop_ = true;
        thread_.join();
    }
    int Rounds() const { return rounds_; }

private:
    std::function<void()> step_;
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

inline void SaveTheDataFile() {
    SaveDataFile(g_DataFileName, false);
}

// Runs the window's queue until every connection thread has ended; false
// when one still runs after a minute.
inline bool RunToEnd() {
    return plat::UiQueue::Instance().ProcessUntil([] { return AllThreadsEnded(); }, 60000);
}

// Starts the task's first connection in `mode` as the queue does; false
// when no connection thread could be started.
inline bool StartMmsTask(int32_t task, int32_t mode = START_MODE_FRESH) {
    {
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Add(task);
        ++g_RunningTaskQuan;
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
    }
    ConnStartInfo info;
    info.TaskNo = task;
    info.ZibNo = 1;
    info.StartMode = mode;
    return WMStartConnection(info) > 0;
}

// A session of connection 1 of a task whose thread is never started, so
// that a test feeds the data handler read by read with Feed; the task's
// local file lies in the test's folder.
template <typename Stages> class DetachedSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineState();
        DownTaskInfo t;
        t.ZibDownLogs.resize(1);
        t.LocalFile = dir_.File("rec.asf");
        t.DownToPath = dir_.path() + "/";
        t.ZibsQuan = 1;
        task_ = g_DownTaskInfo.Append(std::move(t));
        thread_.TaskIndex = task_;
        thread_.ConnIndex = 1;
        thread_.TaskLock = std::make_shared<CoreCriticalSection>();
        SetConnState(Conn(), CONN_STATE_RUNNING);
        session_ = std::make_unique<MmsSession>(thread_, stages_);
    }
    void TearDown() override {
        ResetTaskTable();
        ResetSettings();
    }

    DownTaskInfo& Task() { return g_DownTaskInfo.At(task_); }
    SaveZibDownLog& Conn() { return Task().ZibDownLogs[0]; }
    std::string Log() { return JoinedLog(CurrentLogLines(task_, 1)); }
    void Feed(const std::string& bytes) {
        session_->HandleRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    TempDir dir_{"kvmmsstage"};
    int32_t task_ = 0;
    TVuskThread thread_;
    Stages stages_;
    std::unique_ptr<MmsSession> session_;
};

} // namespace kv::test
