/*
 * Carries one connection of a download task through its life on its own thread. Execute calls Run,
 * which waits for a predecessor, lets Begin claim and check the connection, then takes the branch
 * for the URL's protocol. A branch hands the transfer to the current ConnectionSessions object and
 * afterwards gives back proxy, running count, key and lock, with flags against giving one back
 * twice. CountDown must run before LastConnection is tested, since it decides which connection
 * closes the task. g_TaskLock covers changes to lists shared between tasks, the task's own lock
 * its blocks and running count; connection states are accessed atomically.
 */
#include "engine/vusk_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/connection_threads.h"
#include "engine/partial_file.h"
#include "engine/playlist_expansion.h"
#include "engine/rm_closing.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/message_wait.h"
#include "platform/text.h"

namespace kv {

// Milliseconds in one unit of RetryWaitTime; WaitRetryTime multiplies the two.
std::atomic<int32_t> g_RetryWaitUnitMs{1000};

namespace {

ConnectionSessions g_DefaultSessions;
// Null means the default sessions. The pointer is not owned: whoever sets an object must keep it
// alive while connections may still use it.
std::atomic<ConnectionSessions*> g_Sessions{nullptr};

// Ends a connection whose protocol has no session: the reason goes to its log, and the state tells
// the closing steps that it did not succeed.
void NotAvailable(TVuskThread& thread, const char* protocol) {
    thread.AddLog(LOG_LEVEL_ERROR,
                  std::string(protocol) + " download is not available; connection ended");
    SetConnState(thread.Conn(), CONN_STATE_NET_ERROR);
}

// The live-broadcast id of a recording's category key ("!" + id); 0 when
// the key holds no number.
int32_t BroadcastIdOf(const std::string& category) {
    int32_t id = 0;
    if (!IsRecordingCategory(category) || !plat::TryStrToInt(category.substr(1), id))
        return 0;
    return id;
}

void PostStartQueuedTasksWhenRoom() {
    // Only a message is posted; the start itself is left to the main window. With a limit of 3,
    // two running tasks post it and three do not. The finished task must have left its list
    // before, or its place would still count as taken.
    if (g_RunningTaskQuan < EffectiveMaxDownTaskQuan())
        GetWindowServices().PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
}

// The task leaves its running list, under g_TaskLock.  The counters follow
// the lists: a task that was not listed (a connection started by hand)
// lowers nothing.
void LeaveRunningList(int32_t task, bool recording) {
    if (recording) {
        if (g_LBRunningTasks.Remove(task))
            --g_LBRunningQuan;
    } else if (g_RunningTasks.Remove(task)) {
        --g_RunningTaskQuan;
    }
}

} // namespace

// --- sessions ---------------------------------------------------------------

void ConnectionSessions::RunHttpSession(TVuskThread& thread) {
    NotAvailable(thread, "HTTP");
}
void ConnectionSessions::RunMmshSession(TVuskThread& thread) {
    NotAvailable(thread, "MMS over HTTP");
}
void ConnectionSessions::RunFtpSession(TVuskThread& thread) {
    NotAvailable(thread, "FTP");
    // RunFtpBranch leaves the closing to the session, so the count goes down here, which sets
    // LastConnection. The branch's own CountDown then finds the count given back and does nothing.
    thread.CountDown();
    if (thread.LastConnection == 1)
        CloseTaskRun(thread);
}
void ConnectionSessions::RunMmsSession(TVuskThread& thread) {
    NotAvailable(thread, "MMS");
}
void ConnectionSessions::RunRealRtspSession(TVuskThread& thread) {
    NotAvailable(thread, "RTSP");
}
void ConnectionSessions::CloseMmshStream(TVuskThread&) {}
void ConnectionSessions::CompleteHttpTask(TVuskThread& thread) {
    // The file stream is shared by the task's connections, so it is closed under the task's lock.
    CoreLockGuard guard(*thread.TaskLock);
    thread.Task().FileStream.reset();
}
void ConnectionSessions::CloseMmsTask(TVuskThread& thread) {
    CloseTaskRun(thread);
}
void ConnectionSessions::CloseRealTask(TVuskThread& thread) {
    // The closing gets plain copies of what it needs from the thread. Stage() takes a lock of its
    // own for its copy, as other threads may read or set the stage.
    RealClosingInput input;
    input.TaskNo = thread.TaskIndex;
    input.ZibNo = thread.ConnIndex;
    input.LastConnection = thread.LastConnection == 1;
    input.DataStage = thread.Stage() == STAGE_DATA;
    input.RealFileKind = thread.RealFileKind;
    input.TaskUrl = thread.TaskUrl;
    input.ZipEntryName = thread.ZipEntryName;
    CloseRealRecording(input);
}

ConnectionSessions& GetConnectionSessions() {
    ConnectionSessions* s = g_Sessions.load();
    return s != nullptr ? *s : g_DefaultSessions;
}

ConnectionSessions* SetConnectionSessions(ConnectionSessions* sessions) {
    // Returns the object set before, null for the default, so that a caller can put it back later.
    return g_Sessions.exchange(sessions);
}

// --- shared helpers ---------------------------------------------------------

int32_t GetConnState(const SaveZibDownLog& conn) {
    // The field is a plain int in a saved record, so each access goes through atomic_ref. A direct
    // read or write elsewhere would race with the threads that stop or watch this connection.
    return std::atomic_ref<const int32_t>(conn.ZibDownOK).load();
}

void SetConnState(SaveZibDownLog& conn, int32_t state) {
    std::atomic_ref<int32_t>(conn.ZibDownOK).store(state);
}

double GetLastTick(const SaveZibDownLog& conn) {
    return std::atomic_ref<const double>(conn.LastTick).load();
}

void SetLastTick(SaveZibDownLog& conn, double tick) {
    std::atomic_ref<double>(conn.LastTick).store(tick);
}

namespace {

bool EnterConnStateUnlessStopped(SaveZibDownLog& conn, int32_t wanted) {
    std::atomic_ref<int32_t> state(conn.ZibDownOK);
    int32_t seen = state.load();
    // A failed exchange loads the current state into `seen`, so a stop that arrives between the
    // load and the exchange ends the loop instead of being overwritten. A plain store after a
    // check could lose that stop.
    while (seen != CONN_STATE_STOPPED)
        if (state.compare_exchange_weak(seen, wanted))
            return true;
    return false;
}

} // namespace

bool EnterConnStarting(SaveZibDownLog& conn) {
    return EnterConnStateUnlessStopped(conn, CONN_STATE_STARTING);
}

bool EnterConnRunning(SaveZibDownLog& conn) {
    return EnterConnStateUnlessStopped(conn, CONN_STATE_RUNNING);
}

// Derives the task's state from its connections; -1 when there is no such task. A full FinishRate
// wins over everything, then an error already recorded in the task, and only after these do the
// single connections count.
int32_t TaskStateSummary(int32_t task) {
    DownTaskInfo* t = task >= 1 ? g_DownTaskInfo.Find(task) : nullptr;
    if (t == nullptr)
        return -1;
    if (t->FinishRate == 100)
        return TASK_STATUS_FINISHED;
    if (t->TaskStatus == TASK_STATUS_ERROR)
        return TASK_STATUS_ERROR;
    std::string states;
    const int32_t count =
        std::min<int32_t>(t->ZibsQuan, static_cast<int32_t>(t->ZibDownLogs.size()));
    // Each connection adds one digit, with 4 and 5 counted as 1; any other value adds nothing. Any
    // '1' means downloading. For a ZibsQuan of 3, "222" is finished and "333" an error, while
    // "223" or a string that is too short is stopped.
    for (int32_t c = 0; c < count; ++c) {
        const int32_t s = GetConnState(t->ZibDownLogs[static_cast<size_t>(c)]);
        if (s == 0 || s == 2 || s == 3)
            states += static_cast<char>('0' + s);
        else if (s == 1 || s == 4 || s == 5)
            states += '1';
    }
    if (states.find('1') != std::string::npos)
        return TASK_STATUS_DOWNLOADING;
    if (count > 0 && states == std::string(static_cast<size_t>(t->ZibsQuan), '2'))
        return TASK_STATUS_FINISHED;
    if (count > 0 && states == std::string(static_cast<size_t>(t->ZibsQuan), '3'))
        return TASK_STATUS_ERROR;
    return TASK_STATUS_STOPPED;
}

void RegisterConnectionKey(int32_t task, int32_t connection, int32_t slot) {
    CoreLockGuard guard(g_TaskLock);
    // A key is made of task, connection and slot, so removing one needs the same three values that
    // registered it.
    g_ConnectionKeys.Add(MakeConnectionKey(task, connection, slot));
}

void UnregisterConnectionKey(int32_t task, int32_t connection, int32_t slot) {
    CoreLockGuard guard(g_TaskLock);
    g_ConnectionKeys.Remove(MakeConnectionKey(task, connection, slot));
}

// Runs when a connection has ended and does something only if no task or recording is queued or
// running. The counters must be settled before the call. Changed data is saved first, so that a
// shutdown asked for below comes after the save.
void RunIdleCheck(const IdleCheckLog& logError) {
    if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan >= 1)
        return;
    // Two connections ending together save once.
    if (!SaveChangedDataFile() && logError)
        logError(LOG_LEVEL_ERROR, Text(TextId::g_String1_85));
    WindowServices& windows = GetWindowServices();
    windows.ShowFloatWinIdle();
    if (g_ShutdownWhenDone == 1)
        windows.PostMainMessage(WM_AUTO_SHUTDOWN, 0, 0);
}

// Closes the task's run; to be called by its last connection, after CountDown. Status, error count
// and running list change together under g_TaskLock. The save and the window calls come after the
// lock is released, so that other threads are not held up by them.
void CloseTaskRun(TVuskThread& thread) {
    DownTaskInfo& task = thread.Task();
    const bool recording = IsRecordingCategory(task.Category);
    g_TaskDataChanged = 1;
    int32_t status = TASK_STATUS_STOPPED;
    {
        CoreLockGuard guard(g_TaskLock);
        // FinishRate and the connection states must be final here, because the summary is computed
        // from them.
        status = task.TaskStatus = TaskStateSummary(thread.TaskIndex);
        SettleRunErrorCount(task);
        LeaveRunningList(thread.TaskIndex, recording);
    }
    // A finished task's file has its final name now: a kill must not bring
    // back the task as unfinished, whose partial file is gone.
    if (status == TASK_STATUS_FINISHED || status == TASK_STATUS_ERROR)
        SaveTaskChange();
    if (recording)
        thread.BroadcastRefresh(false);
    WindowServices& windows = GetWindowServices();
    windows.UpdateStatusCounters();
    // Comes after LeaveRunningList, which has lowered the running count and so made the room this
    // looks for.
    PostStartQueuedTasksWhenRoom();
    windows.RepaintCategoryTree();
    windows.RefreshTaskRow(thread.TaskIndex, thread.TaskSubTaskID);
    windows.UpdateTaskButtons();
}

// --- the thread -------------------------------------------------------------

TVuskThread::TVuskThread() {
    FreeOnTerminate = true;
}

TVuskThread::~TVuskThread() = default;

std::string TVuskThread::TaskRedirectUrl() const {
    std::lock_guard<std::mutex> lock(fields_);
    return taskRedirectUrl_;
}

void TVuskThread::SetTaskRedirectUrl(const std::string& url) {
    std::lock_guard<std::mutex> lock(fields_);
    taskRedirectUrl_ = url;
}

std::string TVuskThread::Stage() const {
    std::lock_guard<std::mutex> lock(fields_);
    return stage_;
}

void TVuskThread::SetStage(const std::string& stage) {
    std::lock_guard<std::mutex> lock(fields_);
    stage_ = stage;
}

void TVuskThread::AttachComponent(ThreadComponent which, std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(fields_);
    // The function is kept until DetachComponent or the thread's end, so a component must be
    // detached before what its function uses goes away.
    wakes_[static_cast<int>(which)] = std::move(wake);
}

void TVuskThread::DetachComponent(ThreadComponent which) {
    std::lock_guard<std::mutex> lock(fields_);
    wakes_[static_cast<int>(which)] = nullptr;
}

bool TVuskThread::HasComponent(ThreadComponent which) const {
    std::lock_guard<std::mutex> lock(fields_);
    return static_cast<bool>(wakes_[static_cast<int>(which)]);
}

bool TVuskThread::WakeComponent(ThreadComponent which) const {
    std::lock_guard<std::mutex> lock(fields_);
    const std::function<void()>& wake = wakes_[static_cast<int>(which)];
    if (!wake)
        return false;
    // Called with fields_ held. DetachComponent therefore waits for a wake in progress, and the
    // component can be destroyed once it returns. For the same reason the function must not call
    // back into this thread's locked members, as the mutex is not recursive.
    wake();
    return true;
}

DownTaskInfo& TVuskThread::Task() const {
    // Task numbers, connection numbers and block numbers all start at 1; the vectors behind them
    // start at 0.
    return g_DownTaskInfo.At(TaskIndex);
}

SaveZibDownLog& TVuskThread::Conn() const {
    // at() throws for a connection number outside the task, which ends in Execute's handler
    // instead of touching foreign memory.
    return Task().ZibDownLogs.at(static_cast<size_t>(ConnIndex - 1));
}

ZibDownRange* TVuskThread::OwnBlock() const {
    DownTaskInfo& task = Task();
    const int32_t b = Conn().RangeIndex;
    // RangeIndex 0 means no block. The index is held against both RangeCount and the vector, since
    // either may be the smaller. The pointer is good only until the vector changes, so callers
    // that share the task need its lock.
    if (b < 1 || b > task.RangeCount || b > static_cast<int32_t>(task.ZibDownRanges.size()))
        return nullptr;
    return &task.ZibDownRanges[static_cast<size_t>(b - 1)];
}

void TVuskThread::AddLog(int32_t level, const std::string& text) const {
    kv::AddLog(TaskIndex - 1, ConnIndex - 1, level, text);
}

void TVuskThread::AddLog(int32_t level, const std::string& text) {
    // The cast picks the const overload; without it this method would call itself without end.
    static_cast<const TVuskThread&>(*this).AddLog(level, text);
}

BlockPlanner TVuskThread::Planner() {
    return BlockPlanner(Task(), TaskIndex, ConnIndex, ProtocolKind, Origin, MinDataBlock, *this);
}

uint32_t TVuskThread::GetNextAllocationSize() {
    return kv::GetNextAllocationSize(Task(), ZipEntryName);
}

bool TVuskThread::CreateLocalFile(int32_t append, const std::string& path, uint32_t size) {
    return kv::CreateLocalFile(TaskIndex, ConnIndex, append != 0, path, size, &FileAllocating);
}

bool TVuskThread::IsThreadRunning(int32_t conn) {
    // The helpers from here on reach another connection of the same task by its number. The
    // pointer they get is kept in a local while in use, and when no such thread runs they do
    // nothing or answer false.
    return RunningThreadOf(TaskIndex, conn) != nullptr;
}

bool TVuskThread::IsWaitingRetry(int32_t conn) {
    auto other = RunningThreadOf(TaskIndex, conn);
    return other && other->WaitingRetry == 1;
}

void TVuskThread::SignalRetryEvent(int32_t conn) {
    if (auto other = RunningThreadOf(TaskIndex, conn))
        other->RetryEvent.Set();
}

void TVuskThread::WakeStreamConnection(int32_t conn) const {
    auto other = RunningThreadOf(TaskIndex, conn);
    if (!other)
        return;
    // A connection waiting to retry has no transfer to wake, so its event is set; otherwise the
    // wake goes to its stream component.
    if (other->WaitingRetry == 1)
        other->RetryEvent.Set();
    else
        other->WakeComponent(ThreadComponent::Stream);
}

void TVuskThread::AbortHttpRequest(int32_t conn) {
    if (auto other = RunningThreadOf(TaskIndex, conn))
        other->WakeComponent(ThreadComponent::Http);
}

void TVuskThread::AbortFtpTransfer(int32_t conn) {
    if (auto other = RunningThreadOf(TaskIndex, conn))
        other->WakeComponent(ThreadComponent::Ftp);
}

void TVuskThread::SetNewRangeAssigned(int32_t conn) {
    if (auto other = RunningThreadOf(TaskIndex, conn))
        other->NewRangeAssigned = 1;
}

int32_t TVuskThread::FindProxyByName(const std::string& name) {
    return kv::FindProxyByName(name);
}

bool TVuskThread::SameHostAndPath(const std::string& url1, const std::string& url2) {
    return kv::SameHostAndPath(url1, url2);
}

void TVuskThread::WaitRetryTime() {
    using Clock = std::chrono::steady_clock;
    // Widened before the multiplication so that a long wait does not overflow 32 bits. With the
    // unit at 1000, a RetryWaitTime of 5 gives 5000 ms; a negative one gives no wait.
    const int64_t ms = static_cast<int64_t>(RetryWaitTime) * g_RetryWaitUnitMs;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
    // The thread's messages are handled meanwhile; only the event (a stop, a
    // take-over), a quit or a stop seen after a message ends the wait early.
    for (;;) {
        // Worked out anew from the fixed deadline after each message, so a busy message queue does
        // not lengthen the wait.
        const int64_t left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        if (plat::MsgWaitForEvent(RetryEvent, static_cast<int>(std::min<int64_t>(
                                                  left, INT32_MAX))) != plat::WaitResult::Message ||
            GetConnState(Conn()) == CONN_STATE_STOPPED)
            return;
    }
}

// Waits before the next attempt and tells whether there should be one. False means the caller must
// end the connection: retries are off, it was stopped, or the attempts are used up.
bool TVuskThread::WaitBeforeRetry(int32_t failedAttempts) {
    if (NoRetry != 0)
        return false;
    SaveZibDownLog& conn = Conn();
    // Not signalled when the wait begins; a stop that comes before the mark
    // is seen by the state check below, one after it sets the event.
    RetryEvent.Reset();
    WaitingRetry = 1;
    AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_20) + " " + std::to_string(RetryWaitTime) + " " +
                               Text(TextId::g_String1_19));
    SetLastTick(conn, plat::GetTickCount());
    if (GetConnState(conn) != CONN_STATE_STOPPED)
        WaitRetryTime();
    WaitingRetry = 0;
    SetLastTick(conn, plat::GetTickCount());
    if (GetConnState(conn) == CONN_STATE_STOPPED)
        return false;
    // Once the blocks are planned, the next attempt goes on as a block connection instead of
    // starting the task over.
    if (BlocksPlanned == 1)
        StartMode = START_MODE_BLOCK;
    // The limit applies only while NoLimitRetryQuan is 1. With MaxReConnQuan at 10, the tenth
    // failure ends the connection; with another value, retries go on.
    if (NoLimitRetryQuan == 1 && failedAttempts >= MaxReConnQuan)
        return false;
    return true;
}

void TVuskThread::Execute() {
    try {
        Run();
    } catch (...) {
        HandleUnexpectedError();
    }
    running_ = false;
    ReleaseResources();
}

void TVuskThread::ReleaseResources() {
    // The table keeps this object for the rest of the run; what it held goes
    // now, so open descriptors follow the running connections.  A thread
    // that still signals the event finds it closed and does nothing.
    RetryEvent.Close();
    Predecessor.reset();
    TaskLock.reset();
    // Taken because another thread may be inside WakeComponent with one of these functions.
    std::lock_guard<std::mutex> lock(fields_);
    for (auto& wake : wakes_)
        wake = nullptr;
}

void TVuskThread::RefreshBaseInfoCount() {
    if (g_DetailInfoKind != 1 || g_SelectedTask != TaskIndex)
        return;
    int32_t running;
    {
        // The lock covers just the read; the window is called after it is released.
        CoreLockGuard guard(*TaskLock);
        running = Task().RunningZibs;
    }
    GetWindowServices().SetTaskBaseInfoText(11, std::to_string(running));
}

void TVuskThread::RepaintRow() {
    const int32_t task = TaskIndex;
    const bool recording = IsRecordingCategory(Task().Category);
    // Row look-ups belong to the user-interface thread.
    Synchronize([task, recording] {
        WindowServices& windows = GetWindowServices();
        TaskRow row = FindTaskNode(task);
        if (row != 0)
            windows.RepaintTaskRow(recording ? TaskListKind::Recordings : TaskListKind::Downloads,
                                   row);
    });
}

// The variant for the end of a recording: it also clears the schedule entry, which
// RefreshBroadcastState leaves alone. Begin therefore calls that one directly.
void TVuskThread::BroadcastRefresh(bool repaint) {
    DownTaskInfo& task = Task();
    if (!IsRecordingCategory(task.Category))
        return;
    task.ScheduleEntryNo = 0;
    RefreshBroadcastState(repaint);
}

void TVuskThread::RefreshBroadcastState(bool repaint) {
    const int32_t id = BroadcastIdOf(Task().Category);
    if (id == 0)
        return;
    Synchronize([id, repaint] {
        // The index is looked up inside the synchronized call, so that it fits the table as it is
        // then; 0 or less means the broadcast no longer exists.
        const int32_t index = FindBroadcastByID(id);
        if (index > 0) {
            CoreLockGuard guard(g_TaskLock);
            g_LiveBroadcastInfo.At(index).State = GetBroadcastRecordState(id);
        }
        if (repaint)
            GetWindowServices().RepaintCategoryTree();
    });
}

void TVuskThread::ReleaseProxy() {
    if (!proxyHeld_)
        return;
    // Cleared first, so that a failure further down does not lead HandleUnexpectedError to lower
    // the use count a second time.
    proxyHeld_ = false;
    const int32_t proxy = Conn().ProxyIndex;
    // PrepareSession sets the index to 0, so a session that went without a proxy lowers nothing.
    if (proxy < 1)
        return;
    CoreLockGuard guard(g_TaskLock);
    if (proxy <= g_ProxyInfo.Count() && g_ProxyInfo.At(proxy).InUseCount > 0)
        --g_ProxyInfo.At(proxy).InUseCount;
}

// Gives back this connection's place in the task, and its place at the site if it has one. Needs
// TaskLock, so it must come before RemoveLock. Repeated calls do nothing, which lets the clean-up
// paths call it freely.
void TVuskThread::CountDown() {
    if (!countHeld_)
        return;
    countHeld_ = false;
    SetLastTick(Conn(), 0);
    {
        CoreLockGuard guard(*TaskLock);
        DownTaskInfo& task = Task();
        if (task.RunningZibs > 0)
            --task.RunningZibs;
        // Decided under the same lock as the decrement. If two connections end together, one
        // leaves 1 and gets 0 here, the other leaves 0 and becomes the last; without the lock both
        // could read 0 and close the task twice.
        LastConnection = task.RunningZibs == 0 ? 1 : 0;
    }
    if (siteHeld_) {
        siteHeld_ = false;
        CountSiteConnection(0, TaskIndex);
    }
    RefreshBaseInfoCount();
}

void TVuskThread::RemoveKey() {
    if (!keyHeld_)
        return;
    keyHeld_ = false;
    UnregisterConnectionKey(TaskIndex, ConnIndex, ThreadSlot);
}

void TVuskThread::RemoveLock() {
    // Only the last connection takes the lock out of the task; the others just drop their own
    // reference. This is why LastConnection must be settled before the call.
    if (LastConnection == 1 && TaskLock) {
        CoreLockGuard guard(g_TaskLock);
        // A new run may have its own lock already; that one stays.
        if (Task().RangeLock == TaskLock)
            Task().RangeLock.reset();
    }
    TaskLock.reset();
}

void TVuskThread::HandleUnexpectedError() {
    // Everything the connection holds is given back once; a second failure
    // here ends the clean-up, never the process.
    try {
        AddLog(LOG_LEVEL_ERROR, "Error occured");
        RemoveKey();
        {
            CoreLockGuard guard(g_TaskLock);
            Task().TaskStatus = TASK_STATUS_STOPPED;
        }
        // Whatever the branch had already given back is skipped through its flag, so this order
        // works wherever the failure came.
        ReleaseProxy();
        CountDown();
        if (LastConnection == 1) {
            // Whether or not the closing got that far, the task leaves its
            // running list once.
            const bool recording = IsRecordingCategory(Task().Category);
            {
                CoreLockGuard guard(g_TaskLock);
                LeaveRunningList(TaskIndex, recording);
            }
            SettleAndShowRunErrorCount(Task());
            PostStartQueuedTasksWhenRoom();
        }
        // Reached with the flag still set when CountDown had nothing to do or failed before its
        // site part.
        if (siteHeld_) {
            siteHeld_ = false;
            CountSiteConnection(0, TaskIndex);
        }
        GetWindowServices().UpdateTaskButtons();
        RunIdleCheck(IdleLog());
        RemoveLock();
    } catch (...) {
    }
}

// Prepares the connection and returns false when it must not run, in which case Run ends without
// entering a branch. The caller has already counted this connection in RunningZibs, so the early
// ends after the first check give that count back.
bool TVuskThread::Begin() {
    DownTaskInfo* task = TaskIndex >= 1 ? g_DownTaskInfo.Find(TaskIndex) : nullptr;
    if (task == nullptr || ConnIndex < 1 ||
        ConnIndex > static_cast<int32_t>(task->ZibDownLogs.size()) || !TaskLock) {
        // CountDown works on the task, the connection record and the lock, so without them there
        // is nothing it could lower.
        return false;
    }
    if (g_AppClosing == 1) {
        // Closing: the count taken for this connection is given back, nothing
        // else changes.
        CountDown();
        RemoveLock();
        return false;
    }
    // Flags of an earlier attempt must not steer this one, so they are cleared before a session
    // can set them.
    BlocksPlanned = 0;
    ProtocolSwitch = PROTO_SWITCH_NONE;
    NoRetry = 0;
    NewRangeAssigned = 0;
    TaskSubTaskID = task->SubTaskID;
    TaskUrl = task->Url;
    SetTaskRedirectUrl(task->RedirectUrl);

    RegisterConnectionKey(TaskIndex, ConnIndex, ThreadSlot);
    // Set after the registration, so that RemoveKey removes only a key that was added.
    keyHeld_ = true;
    SaveZibDownLog& conn = Conn();
    SetLastTick(conn, plat::GetTickCount());

    ClearConnectionLog(TaskIndex, ConnIndex);
    if (g_DetailInfoKind == 2 && g_SelectedTask == TaskIndex && g_SelectedConnection == ConnIndex)
        GetWindowServices().ClearConnectionLogView(TaskIndex - 1, ConnIndex - 1);

    bool tooMany;
    {
        CoreLockGuard guard(*TaskLock);
        // This connection is included in the count, so equality is fine: with a ZibsQuan of 5, the
        // fifth connection sees 5 and runs, while a sixth sees 6 and is refused.
        tooMany = task->RunningZibs > task->ZibsQuan;
    }
    if (tooMany) {
        AddLog(LOG_LEVEL_ERROR, "Internal error");
        CountDown();
        RemoveKey();
        RunIdleCheck(IdleLog());
        RemoveLock();
        return false;
    }
    RefreshBaseInfoCount();
    RepaintRow();
    // The order matters: the split fills in user and password from the URL, and ChooseLogin then
    // replaces them if the task or the site has a login.
    SplitTaskUrl();
    ChooseLogin();
    conn.ConnRecvBytes = 0;
    // A block connection is marked starting by the start handler already, so
    // that a connection running into its block can stop it; that stop stands.
    // A hand-over's connection starts whatever its predecessor left.
    if (StartMode == START_MODE_BLOCK && !handOver_)
        EnterConnStarting(conn);
    else if (StartMode >= START_MODE_FRESH && StartMode <= START_MODE_BLOCK)
        SetConnState(conn, CONN_STATE_STARTING);
    conn.BufferedBytes = 0;
    // The schedule entry that started a recording stays until it ends.
    RefreshBroadcastState(true);
    return true;
}

// Breaks the address into the Url fields and picks ProtocolKind, which selects the branch in Run.
// A stored redirect takes the place of the task's own address, so a later connection goes straight
// to the target.
void TVuskThread::SplitTaskUrl() {
    const std::string redirect = TaskRedirectUrl();
    std::string path;
    SplitUrl(redirect.empty() ? TaskUrl : redirect, UrlProtocol, UrlUser, UrlPassword, UrlHost,
             UrlPort, path);
    UrlPath = path;
    UrlHost = plat::Trim(UrlHost);
    UrlProtocol = plat::UpperCase(UrlProtocol);
    // The starting value also serves protocols not named below: they go through the HTTP branch.
    ProtocolKind = URL_PROTO_HTTP;
    std::string defaultPort;
    if (UrlProtocol == "HTTP") {
        defaultPort = "80";
    } else if (UrlProtocol == "FTP") {
        ProtocolKind = URL_PROTO_FTP;
        defaultPort = "21";
        // Only a missing user makes the login anonymous; a user given in the URL keeps its
        // password as it stands.
        if (UrlUser.empty()) {
            UrlUser = "anonymous";
            UrlPassword = FtpLoginEmail;
        }
    } else if (UrlProtocol == "MMS" || UrlProtocol == "MMSU" || UrlProtocol == "MMST") {
        ProtocolKind = URL_PROTO_MMST;
        defaultPort = std::to_string(MMSServerPort);
    } else if (UrlProtocol == "RTSP") {
        ProtocolKind = URL_PROTO_RTSP;
        defaultPort = std::to_string(RTSPServerPort);
    } else if (UrlProtocol == "PNM") {
        ProtocolKind = URL_PROTO_PNM;
        defaultPort = std::to_string(RTSPServerPort);
    }
    // A port written in the URL wins over the default.
    if (UrlPort.empty())
        UrlPort = defaultPort;
}

void TVuskThread::ChooseLogin() {
    DownTaskInfo& task = Task();
    // The task's own login comes before the site's and replaces what the URL holds, even when its
    // fields are empty.
    if (task.Authentication == 1) {
        UrlUser = task.AuthName;
        UrlPassword = task.AuthPassword;
        return;
    }
    // The site dialog changes entries under g_TaskLock.
    CoreLockGuard guard(g_TaskLock);
    const int32_t site = FindSiteOfTask(TaskIndex);
    if (site < 1 || site > g_SiteManagerInfo.Count())
        return;
    const TSiteManagerInfo& entry = g_SiteManagerInfo.At(site);
    const TSiteGroupInfo* login = nullptr;
    if (task.ProtocolType == URL_PROTO_HTTP && entry.Http.Login == 1)
        login = &entry.Http;
    else if (task.ProtocolType == URL_PROTO_FTP && entry.Ftp.Login == 1)
        login = &entry.Ftp;
    else if (entry.Stream.Login == 1)
        login = &entry.Stream;
    if (login != nullptr) {
        // `login` points into the site table, so both strings are copied while the lock is still
        // held.
        UrlUser = login->User;
        UrlPassword = login->Password;
    }
}

void TVuskThread::Run() {
    if (Predecessor) {
        // The predecessor must have ended before Begin, as both use the same connection record and
        // its late writes would spoil the new state. handOver_ lets Begin mark the connection as
        // starting even if the old one was left stopped.
        Predecessor->WaitFor();
        Predecessor.reset();
        handOver_ = true;
    }
    if (!Begin())
        return;
    switch (ProtocolKind) {
    case URL_PROTO_FTP:
        RunFtpBranch();
        break;
    case URL_PROTO_MMST:
        RunMmsBranch();
        break;
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        RunRealBranch();
        break;
    default:
        RunHttpBranch();
        break;
    }
}

namespace {

// Before every session: no proxy yet; the session picks one, stores it and
// raises its use count.
void PrepareSession(SaveZibDownLog& conn) {
    // An index left from an earlier run would make ReleaseProxy lower the count of a proxy this
    // session never took, so this comes before proxyHeld_ is set.
    conn.ProxyIndex = 0;
}

} // namespace

// Runs plain HTTP and MMS over HTTP. After the session there are three ways out: a protocol
// switch, which hands the task on; a connection that is not the last, which only cleans up after
// itself; and the last one, which settles the progress and closes the task.
void TVuskThread::RunHttpBranch() {
    ConnectionSessions& sessions = GetConnectionSessions();
    DownTaskInfo& task = Task();
    SaveZibDownLog& conn = Conn();
    const int32_t mode = StartMode;
    if (mode == START_MODE_FRESH || mode == START_MODE_RESUME) {
        if (StreamTaskInfo* stream = task.ExistingStream()) {
            stream->AsfAudioStreamCount = 0;
            stream->AsfVideoStreamCount = 0;
        }
        CoreLockGuard guard(g_TaskLock);
        // Also replaces an error from an earlier run, which TaskStateSummary would otherwise
        // report again when the task closes.
        task.TaskStatus = TASK_STATUS_DOWNLOADING;
        if (task.MmsHttpStream == 1)
            task.CanResume = 0;
    }
    PrepareSession(conn);
    proxyHeld_ = true;
    if (mode == START_MODE_FRESH || mode == START_MODE_RESUME) {
        if (task.MmsHttpStream == 1)
            sessions.RunMmshSession(*this);
        else
            sessions.RunHttpSession(*this);
    } else if (task.Size != 0) {
        sessions.RunHttpSession(*this);
    }
    ReleaseProxy();
    if (task.MmsHttpStream == 1)
        sessions.CloseMmshStream(*this);
    // No session is running any more, so any state other than done becomes stopped. Otherwise
    // TaskStateSummary could go on counting this connection as active.
    if (GetConnState(conn) != CONN_STATE_DONE)
        SetConnState(conn, CONN_STATE_STOPPED);
    CountDown();

    if (ProtocolSwitch != PROTO_SWITCH_NONE) {
        // The session asked for a new connection 1 that goes on with the
        // task: no closing work, and the lock stays with the new connection.
        {
            CoreLockGuard guard(*TaskLock);
            task.FileStream.reset();
        }
        RemoveKey();
        // CountDown may have made this the last connection. Set back to 0, so that RemoveLock
        // leaves the task's lock for the connection that follows.
        LastConnection = 0;
        RemoveLock();
        return;
    }
    WindowServices& windows = GetWindowServices();
    if (LastConnection != 1) {
        windows.RefreshTaskRow(TaskIndex, TaskSubTaskID);
        windows.UpdateTaskButtons();
        RemoveKey();
        RunIdleCheck(IdleLog());
        RemoveLock();
        return;
    }
    int32_t rate = 0;
    // A broadcast recorded over MMS over HTTP has its header's length as its
    // size until a packet comes: without one it has recorded nothing.
    const bool emptyBroadcast =
        task.MmsHttpStream == 1 && task.LiveStream == 1 && task.RecvPackets < 1;
    if (!emptyBroadcast && task.Size != 0 && task.Size != 0xFFFFFFFFu) {
        // A zip entry is measured by its own range: from 100 to 299 is 200 bytes, so 50 received
        // give 25. The result is cut, not rounded: 199 of 200 give 99, and a task with a byte
        // missing does not count as complete.
        const double divisor = ZipEntryName.empty()
                                   ? static_cast<double>(task.Size)
                                   : static_cast<double>(task.DownloadTo - task.DownloadFrom + 1);
        rate = divisor > 0 ? static_cast<int32_t>(task.RecvTotalBytes / divisor * 100.0) : 0;
    }
    {
        // A parent's progress reads its children's rates under g_TaskLock;
        // the list's rows read it without.
        CoreLockGuard guard(g_TaskLock);
        std::atomic_ref<int32_t>(task.FinishRate).store(rate, std::memory_order_relaxed);
    }
    // Comes after the new rate is stored, since the parent's progress is built from it.
    if (task.ParentTaskID > 0)
        UpdateParentTaskProgress(TaskIndex);
    if (task.FinishRate != 100) {
        {
            CoreLockGuard guard(*TaskLock);
            task.FileStream.reset();
            // An unfinished task keeps its blocks for a later run, so the file is closed and the
            // ranges are rebuilt under one hold of the lock.
            RebuildBlockRanges(task);
        }
    } else {
        sessions.CompleteHttpTask(*this);
    }
    // FinishRate is stored by now; at 100 the summary reports the task as finished whatever its
    // connections say.
    CloseTaskRun(*this);
    RemoveKey();
    RunIdleCheck(IdleLog());
    RemoveLock();
}

void TVuskThread::RunFtpBranch() {
    char name[64];
    // The name differs for each connection, so two listings do not share a file: task 7,
    // connection 3 gives "tmp1000720003".
    std::snprintf(name, sizeof name, "tmp1%04d2%04d", TaskIndex, ConnIndex);
    FtpListFile = name;
    PrepareSession(Conn());
    proxyHeld_ = true;
    // Closing the task is the session's work here, unlike in the other branches; what follows only
    // gives back what is still held.
    GetConnectionSessions().RunFtpSession(*this);
    ReleaseProxy();
    SetLastTick(Conn(), 0);
    // A session that ended without its count-down gives the count back here.
    CountDown();
    RunIdleCheck(IdleLog());
    RemoveKey();
    if (LastConnection == 1)
        PostStartQueuedTasksWhenRoom();
    RemoveLock();
}

void TVuskThread::RunMmsBranch() {
    ConnectionSessions& sessions = GetConnectionSessions();
    PrepareSession(Conn());
    proxyHeld_ = true;
    sessions.RunMmsSession(*this);
    ReleaseProxy();
    BroadcastRefresh(true);
    // Must precede the LastConnection test, which reads what this call sets.
    CountDown();
    RepaintRow();
    if (LastConnection == 1)
        sessions.CloseMmsTask(*this);
    RunIdleCheck(IdleLog());
    RemoveKey();
    RemoveLock();
}

void TVuskThread::RunRealBranch() {
    ConnectionSessions& sessions = GetConnectionSessions();
    DownTaskInfo& task = Task();
    {
        CoreLockGuard guard(g_TaskLock);
        // Clears an earlier error as well, which would otherwise decide the status when the task
        // closes.
        task.TaskStatus = TASK_STATUS_DOWNLOADING;
    }
    PrepareSession(Conn());
    proxyHeld_ = true;
    sessions.RunRealRtspSession(*this);
    {
        CoreLockGuard guard(*TaskLock);
        const int32_t block = Conn().RangeIndex;
        if (block > 0 && block <= static_cast<int32_t>(task.ZibDownRanges.size())) {
            ZibDownRange& range = task.ZibDownRanges[static_cast<size_t>(block - 1)];
            // A block this connection was still fetching goes back to pending, so that it does not
            // look taken once nobody works on it. Blocks in another state stay as they are.
            if (range.State == RANGE_STATE_FETCHING)
                range.State = RANGE_STATE_PENDING;
        }
    }
    ReleaseProxy();
    BroadcastRefresh(true);
    CountDown();
    RepaintRow();
    // The stage, the file kind and the addresses are still in this object for the closing, which
    // comes before the key and the lock are given up.
    if (LastConnection == 1)
        sessions.CloseRealTask(*this);
    RemoveKey();
    RunIdleCheck(IdleLog());
    RemoveLock();
}

} // namespace kv
