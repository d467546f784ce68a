/*
 * Runs the commands of the detail list's pop-up menu and the task list's two site commands. A
 * click turns the selected row into an entry of g_DetailInfoItems and, for the connection
 * commands, into a connection number of g_SelectedTask. Starting marks the connection's pending
 * block under the task run lock and then sends a start request. Stopping picks one of three
 * routines by protocol kind. Where they act, they write the connection's new state before they
 * wake the thread, so that it finds that state when it looks.
 */
#include "ui/detail/connection_commands.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <atomic>

#include "core/category_table.h"
#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "engine/connection_threads.h"
#include "engine/connection_watchdog.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/detail/base_info.h"
#include "ui/detail/detail_area.h"
#include "ui/detail/detail_area_models.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

// Two groups, because PMDetailVSTPopup enables them on different conditions: these need a selected
// connection entry, the split items just a selected entry of whatever kind.
constexpr const char* kConnectionItems[] = {"PMStartAThread", "PMStopAThread", "PMRestartAThread"};
constexpr const char* kSplitItems[] = {"PMenuIncresesplitparts", "PMenuDecresesplitparts"};

QTreeView* DetailList() {
    MainFrame* window = MainWindowFrame();
    return window != nullptr ? window->Control<QTreeView>("AllDetailInfoVST") : nullptr;
}

// The entry of the detail list's first selected node; nullptr without one.
const DetailInfoItem* SelectedEntry() {
    QTreeView* list = DetailList();
    // A tree view has no selection model until a model is set on it, so this is checked before the
    // selection is read.
    if (list == nullptr || list->selectionModel() == nullptr)
        return nullptr;
    const QModelIndexList nodes = list->selectionModel()->selectedRows();
    if (nodes.isEmpty())
        return nullptr;
    // The role holds a 1-based entry number. Missing data converts to 0, which the range check
    // rejects. With g_DetailInfoQuan at 5, numbers 1 to 5 pass and entry 5 reads index 4.
    const int entry = nodes.front().data(kRowNumberRole).toInt();
    if (entry < 1 || entry > g_DetailInfoQuan)
        return nullptr;
    return &g_DetailInfoItems[static_cast<size_t>(entry - 1)];
}

// The connection number of the selected connection entry, 0 when none.
int32_t SelectedConnection() {
    const DetailInfoItem* item = SelectedEntry();
    // Entries of another kind carry no connection to act on. They give 0, which the click handlers
    // turn away with their n < 1 test.
    if (g_SelectedTask < 1 || item == nullptr || item->Kind != DetailItemKind::Connection)
        return 0;
    return item->Connection >= 1 ? item->Connection : 0;
}

// Block numbers are 1-based, so a connection with block 0 gets nullptr. The result points into
// ZibDownRanges and is good just while that vector keeps its size; the callers fetch and use it
// inside UnderTaskRunLock.
ZibDownRange* BlockOf(DownTaskInfo& task, int32_t block) {
    if (block < 1 || block > static_cast<int32_t>(task.ZibDownRanges.size()))
        return nullptr;
    return &task.ZibDownRanges[static_cast<size_t>(block - 1)];
}

bool BeginsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
    const std::string upper = plat::UpperCase(text);
    for (const char* prefix : prefixes)
        if (upper.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void LogTimeout(int32_t task, int32_t conn) {
    AddConnectionLog(task, conn, LOG_LEVEL_ERROR, Text(TextId::g_String1_82));
}

// Comes last in a stop, after the state is written; a thread woken earlier could still read the
// old state and go on waiting.
void Quit(TVuskThread& thread) {
    try {
        thread.WakeComponent(ThreadComponent::Stream);
    } catch (const std::exception&) {
        // The new state stays; the watchdog ends the wait.
    }
}

// In the data stage a block that has all its milliseconds ends as done, and an unfinished one as
// stopped without a log line. Before that stage there is no data to judge, so the timeout is
// logged and the connection is stopped.
void StopRealMedia(int32_t taskNo, DownTaskInfo& task, SaveZibDownLog& conn, TVuskThread& thread,
                   int32_t n) {
    if (thread.Stage() == STAGE_DATA) {
        bool finished = false;
        // The finished test and the write of the block's state share one hold of the lock, so that
        // other holders cannot change the block in between. The connection's state is set from the
        // result afterwards.
        UnderTaskRunLock(task, [&] {
            ZibDownRange* block = BlockOf(task, conn.RangeIndex);
            if (block != nullptr &&
                StreamBlockFinished(task, *block, StreamBlockUnits::Milliseconds)) {
                block->State = RANGE_STATE_FINISHED;
                finished = true;
            }
        });
        SetConnState(conn, finished ? CONN_STATE_DONE : CONN_STATE_STOPPED);
    } else {
        LogTimeout(taskNo, n);
        SetConnState(conn, CONN_STATE_STOPPED);
    }
    Quit(thread);
}

// Differs from StopRealMedia in the unfinished case: whatever the stage, the timeout is logged and
// the connection ends as a network error with a fresh tick.
void StopWindowsMedia(int32_t taskNo, DownTaskInfo& task, SaveZibDownLog& conn, TVuskThread& thread,
                      int32_t n) {
    bool finished = false;
    if (thread.Stage() == STAGE_DATA) {
        UnderTaskRunLock(task, [&] {
            ZibDownRange* block = BlockOf(task, conn.RangeIndex);
            if (block != nullptr && StreamBlockFinished(task, *block, StreamBlockUnits::Packets)) {
                // Both ends belong to the block, hence the + 1: Start 100 and End 149 give 50
                // packets.
                block->SessionPackets = static_cast<int32_t>(block->End - block->Start + 1);
                finished = true;
            }
        });
    }
    if (finished) {
        SetConnState(conn, CONN_STATE_DONE);
    } else {
        LogTimeout(taskNo, n);
        SetConnState(conn, CONN_STATE_NET_ERROR);
        // Moves the last tick to now, so that time counted from it begins at this stop and not at
        // the last activity.
        SetLastTick(conn, plat::GetTickCount());
    }
    Quit(thread);
}

void StopOther(int32_t taskNo, DownTaskInfo& task, SaveZibDownLog& conn, TVuskThread& thread,
               int32_t kind, int32_t n) {
    const std::string redirect = plat::Trim(task.RedirectUrl);
    // A redirect address wins over the task's own address. Both are trimmed first, so a redirect
    // of blanks counts as none.
    const std::string url = redirect.empty() ? plat::Trim(task.Url) : redirect;
    // The task's address alone does not decide: a thread that was redirected to FTP or MMS falls
    // through to the test of the kind below. An empty thread redirect matches none of the prefixes
    // and stays in this branch.
    if (BeginsWithAny(url, {"HTTP://"}) &&
        !BeginsWithAny(thread.TaskRedirectUrl(), {"FTP://", "MMS://", "MMST://", "MMSU://"})) {
        if (task.MmsHttpStream == 1) {
            SetConnState(conn, CONN_STATE_DONE);
            // A thread marked as waiting for its retry is released through the event; otherwise
            // the stream component is woken.
            if (thread.WaitingRetry == 1)
                thread.RetryEvent.Set();
            else
                Quit(thread);
        } else {
            SetConnState(conn, CONN_STATE_STOPPED);
            try {
                thread.WakeComponent(ThreadComponent::Http);
            } catch (const std::exception&) {
                // The new state stays.
            }
        }
        // Without this return an HTTP task would reach the next test as well, and its new state
        // would be overwritten by the network error.
        return;
    }
    // Reached by FTP tasks and by HTTP ones whose thread was redirected elsewhere. For other kinds
    // the connection's state stays as it is.
    if (kind == URL_PROTO_HTTP || kind == URL_PROTO_FTP) {
        LogTimeout(taskNo, n);
        SetConnState(conn, CONN_STATE_NET_ERROR);
        thread.WakeComponent(ThreadComponent::Ftp);
    }
}

} // namespace

// The items are added before onAction runs, because it finds each action by its name.
// AllDetailInfoVST, PMDownTask and RkSiteinfomation are used without a test, so they must exist
// before this call.
void InstallConnectionCommands(MainFrame& window) {
    QMenu* menu = layout::PopupMenu(window, "PMDetailVST", {});
    layout::AddItem(menu, "PMStartAThread", "Start");
    layout::AddItem(menu, "PMStopAThread", "Stop");
    layout::AddItem(menu, "PMRestartAThread", "Restart");
    layout::AddItem(menu, "PMenuIncresesplitparts", "Increse split parts");
    layout::AddItem(menu, "PMenuDecresesplitparts", "Decrese split parts");
    auto* list = window.Control<QTreeView>("AllDetailInfoVST");
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, menu,
                     [menu, list](const QPoint& at) {
                         // The items are enabled or disabled before the menu opens, so it shows
                         // the present selection. The position arrives in viewport coordinates,
                         // hence the mapping through the viewport.
                         PMDetailVSTPopup();
                         menu->popup(list->viewport()->mapToGlobal(at));
                     });
    // The window is the context object of each connection, so the connections end when it is
    // destroyed.
    const auto onAction = [&window](const char* name, void (*run)()) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    onAction("PMStartAThread", PMStartAThreadClick);
    onAction("PMStopAThread", PMStopAThreadClick);
    if (window.Control<QAction>("PMAddtoFTPSite") == nullptr)
        layout::AddItem(window.Control<QMenu>("PMDownTask"), "PMAddtoFTPSite", "Add to FTP Site");
    onAction("RkSiteinfomation", RkSiteinfomationClick);
    onAction("PMAddtoFTPSite", PMAddtoFTPSiteClick);
}

void PMDetailVSTPopup() {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr)
        return;
    const auto enable = [window](const char* name, bool on) {
        window->Control<QAction>(name)->setEnabled(on);
    };
    // Without a task neither group has anything to act on, so all items are disabled before the
    // list's selection is looked at.
    if (g_SelectedTask < 1) {
        for (const char* name : kConnectionItems)
            enable(name, false);
        for (const char* name : kSplitItems)
            enable(name, false);
        return;
    }
    const DetailInfoItem* item = SelectedEntry();
    if (item == nullptr)
        return;
    const bool connection = item->Kind == DetailItemKind::Connection;
    for (const char* name : kConnectionItems)
        enable(name, connection);
    for (const char* name : kSplitItems)
        enable(name, true);
}

void PMStartAThreadClick() {
    const int32_t n = SelectedConnection();
    const int32_t taskNo = g_SelectedTask;
    DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (n < 1 || task == nullptr || n > static_cast<int32_t>(task->ZibDownLogs.size()))
        return;
    // Decided under the lock, acted on after it: the request is sent with the task run lock
    // already released.
    bool start = false;
    UnderTaskRunLock(*task, [&] {
        ZibDownRange* block =
            BlockOf(*task, task->ZibDownLogs[static_cast<size_t>(n - 1)].RangeIndex);
        // A block in a state other than pending is left alone, so a second click on a block that
        // is already under way or finished sends nothing.
        if (block != nullptr && block->State == RANGE_STATE_PENDING) {
            // The block is given to this connection before the start request goes out, so the
            // request finds its number there.
            block->ZibNo = n;
            start = true;
        }
    });
    if (start)
        SendStartConnection(taskNo, 0, n, START_MODE_BLOCK, 0, 0);
}

void PMStopAThreadClick() {
    const int32_t n = SelectedConnection();
    const int32_t taskNo = g_SelectedTask;
    DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (n < 1 || task == nullptr || n > static_cast<int32_t>(task->ZibDownLogs.size()))
        return;
    SaveZibDownLog& conn = task->ZibDownLogs[static_cast<size_t>(n - 1)];
    // The slot is a plain integer that is read atomically here, as the connection's thread may
    // change it meanwhile. 0 stands for no thread.
    const int32_t slot = std::atomic_ref<int32_t>(conn.t_RunThrdID).load();
    // The shared pointer keeps the thread object alive until the stop is through, even if its slot
    // is given up in the meantime.
    const std::shared_ptr<TVuskThread> thread = slot != 0 ? ThreadOfSlot(slot) : nullptr;
    // A thread that is still allocating its file is not interrupted; the click then has no effect.
    if (!thread || !thread->IsRunning() || thread->FileAllocating == 1)
        return;
    // A connection that is already done or stopped keeps its state, as stopping it again could
    // turn a finished one into an error.
    const int32_t state = GetConnState(conn);
    if (state != CONN_STATE_RUNNING && state != CONN_STATE_STARTING &&
        state != CONN_STATE_NET_ERROR)
        return;
    const int32_t kind = ProtocolKindOf(*task);
    // The second test is a range, so it relies on the MMS protocol constants lying next to each
    // other, from URL_PROTO_MMST up to URL_PROTO_MMS.
    if (kind == URL_PROTO_RTSP || kind == URL_PROTO_PNM)
        StopRealMedia(taskNo, *task, conn, *thread, n);
    else if (kind >= URL_PROTO_MMST && kind <= URL_PROTO_MMS)
        StopWindowsMedia(taskNo, *task, conn, *thread, n);
    else
        StopOther(taskNo, *task, conn, *thread, kind, n);
}

namespace {

// The task of the task list's first selected row; 0 without one.
int32_t FirstSelectedTask(int* selectedRows = nullptr) {
    // The row count is written when the list exists and is untouched otherwise, so a caller must
    // set its variable beforehand.
    MainFrame* window = MainWindowFrame();
    auto* tasks = window != nullptr ? window->Control<QTreeView>("DorviskTaskVST") : nullptr;
    if (tasks == nullptr || tasks->selectionModel() == nullptr)
        return 0;
    const QModelIndexList rows = tasks->selectionModel()->selectedRows();
    if (selectedRows != nullptr)
        *selectedRows = static_cast<int>(rows.size());
    return rows.isEmpty() ? 0 : TaskOfTaskListRow(rows.front());
}

std::string HostOf(const std::string& url) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    return host;
}

} // namespace

void RkSiteinfomationClick() {
    const int32_t taskNo = FirstSelectedTask();
    const DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (task == nullptr)
        return;
    // A positive number is the site's entry and opens it directly. Otherwise the user is asked
    // first, and on Yes the dialog opens with entry 0 and the host taken from the task's address.
    const int32_t entry = FindSiteOfTask(taskNo);
    if (entry > 0) {
        Openers().ShowSiteInfo(entry, "");
        return;
    }
    if (qtp::Dialogs().boxes.Show(Text(TextId::KV33String8), "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) == qtp::MsgResult::Yes)
        Openers().ShowSiteInfo(0, HostOf(task->Url));
}

void PMAddtoFTPSiteClick() {
    int rows = 0;
    const DownTaskInfo* task = g_DownTaskInfo.Find(FirstSelectedTask(&rows));
    if (task == nullptr || plat::LowerCase(task->Url).rfind("ftp://", 0) != 0)
        return;
    const std::string host = HostOf(task->Url);
    if (FindFtpSiteCategory(host) > 0 && rows == 1)
        qtp::Dialogs().boxes.Show(host + " FTP Site is exists.", "", qtp::MsgButtons::Ok,
                                  qtp::MsgIcon::Information);
}

} // namespace kv::ui
