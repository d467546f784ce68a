// The add-task dialog's one instance, its openers and the openings that wait while it is in use.
#include "ui/dialogs/add_task_win.h"

#include <QPointer>

#include <deque>
#include <functional>

#include "core/pending_urls.h"
#include "core/task_table.h"
#include "ui/dialogs/add_task_win_links.h"

namespace kv::dialogs {

namespace {

// Openings that wait until the dialog has closed.
std::deque<std::function<void()>>& WaitingOpenings() {
    static std::deque<std::function<void()>> waiting;
    return waiting;
}

} // namespace

TAddDownTaskWin& AddDownTaskWin() {
    static QPointer<TAddDownTaskWin> instance;
    if (instance.isNull())
        instance = new TAddDownTaskWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

namespace {

// Shows the dialog for `setUp`, or, while it is in use, keeps the opening
// until it has closed.  The pending list an opening was given goes with it.
void Open(const std::function<void(TAddDownTaskWin&)>& setUp) {
    TAddDownTaskWin& win = AddDownTaskWin();
    if (win.Busy()) {
        WaitingOpenings().push_back([setUp, pending = g_PendingUrls] {
            SetPendingUrls(pending);
            Open(setUp);
        });
        return;
    }
    setUp(win);
    win.ShowModal();
    while (!WaitingOpenings().empty() && !win.Busy()) {
        auto next = std::move(WaitingOpenings().front());
        WaitingOpenings().pop_front();
        next();
    }
}

void ClearKeys(TAddDownTaskWin& w) {
    w.KeySubTaskID = 0;
    w.KeyDownloadPart = 0;
    w.KeyDownloadFrom = 0;
    w.KeyDownloadTo = 0;
    w.KeyCategory.clear();
    w.KeyTaskDate.clear();
}

} // namespace

void OpenNewTaskDialog() {
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.ZipPreviewMode = 0;
        w.PresetZipEntryName.clear();
        w.PresetZipPassword.clear();
        ClearKeys(w);
        w.Modified = 0;
    });
}

void OpenEditTaskDialog(int32_t task) {
    if (task < 1)
        return;
    Open([task](TAddDownTaskWin& w) {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        w.EditMode = 1;
        w.DialogMode = 0;
        w.EditTaskIndex = task;
        w.PresetUrl = t->Url;
        w.KeySubTaskID = t->SubTaskID;
        w.ZipPreviewMode = 0;
        w.PresetZipEntryName = t->ZipEntryName;
        w.KeyDownloadPart = t->DownloadPart;
        w.KeyDownloadFrom = static_cast<int32_t>(t->DownloadFrom);
        w.KeyDownloadTo = static_cast<int32_t>(t->DownloadTo);
        w.KeyCategory = t->Category;
        w.KeyTaskDate = t->TaskDate;
    });
}

void OpenAddTaskWithUrl(const std::string& url, const std::string& memo) {
    Open([url, memo](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.NoClipboardPreset = 1;
        w.PresetUrl = url;
        w.PresetMemo = memo;
        w.ZipPreviewMode = 0;
    });
}

void OpenAddTaskForOutsideUrl(const std::string& url, const std::string& referrer) {
    SetPendingUrls({NotifyWinInfo{url, "", referrer, ""}});
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.ZipPreviewMode = 0;
    });
}

void OpenPendingUrlsDialog() {
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 2;
        w.ZipPreviewMode = 0;
        // Without an archive the zip fields of an earlier zip opening mean
        // nothing; left, they would keep one pending URL off the single page.
        w.PresetZipEntryName.clear();
        w.PresetZipPassword.clear();
    });
}

void OpenZipEntriesDialog(int32_t archiveTask, const std::string& lastEntry) {
    Open([archiveTask, lastEntry](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 2;
        w.ZipPreviewMode = 1;
        w.PresetZipEntryName = lastEntry;
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(archiveTask);
        if (t == nullptr)
            return;
        w.PresetZipPassword = t->ZipPassword;
        w.KeySubTaskID = t->SubTaskID;
        w.KeyDownloadPart = t->DownloadPart;
        w.KeyDownloadFrom = static_cast<int32_t>(t->DownloadFrom);
        w.KeyDownloadTo = static_cast<int32_t>(t->DownloadTo);
        w.KeyCategory = t->Category;
        w.KeyTaskDate = t->TaskDate;
    });
}

} // namespace kv::dialogs
