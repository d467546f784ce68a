/*
 * Carries out the zip preview's menu commands and turns selected archive entries into pending
 * downloads. Start works on the first selected row, while the other task commands work on
 * g_SelectedTask. Task fields are copied out of g_DownTaskInfo under g_TaskLock, and the lock is
 * released before messages are sent or dialogs open. An entry's task is found by the archive's own
 * fields plus the entry name, so an entry that already has a task is shown instead of being added
 * twice.
 */
#include "ui/main/zip_preview_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <string>

#include "core/message_blocks.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/detail/detail_area.h"
#include "ui/detail/zip_preview_pane.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/frame/action_connections.h"
#include "ui/main/main_window.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

// The archive task's fields that find the tasks of its entries.
struct ArchiveKey {
    std::string Url;
    uint8_t DownloadPart = 0;
    int32_t From = 0, To = 0;
    std::string Category, TaskDate;
};

// Copies the fields, so the key stays usable after the lock is released and even if the task is
// removed later. Returns false and leaves the key as it was when the task number is not found.
bool KeyOf(int32_t task, ArchiveKey& key) {
    CoreLockGuard lock(g_TaskLock);
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return false;
    key = {t->Url,
           t->DownloadPart,
           static_cast<int32_t>(t->DownloadFrom),
           static_cast<int32_t>(t->DownloadTo),
           t->Category,
           t->TaskDate};
    return true;
}

// Callers take 0 as "no such task". An empty entry name asks for the archive's own task, as
// PMKGotoZipfileClick does.
int32_t EntryTask(const ArchiveKey& key, const std::string& entry) {
    return FindTaskByUrl(key.Url, 0, entry, key.DownloadPart, key.From, key.To, key.Category,
                         key.TaskDate);
}

void FocusTaskList() {
    if (MainWindow() != nullptr)
        if (auto* list = MainWindow()->Control<QTreeView>("DorviskTaskVST"))
            list->setFocus();
}

// Key presses on the entry list go to the task list.
class KeysToTaskList final : public QObject {
public:
    using QObject::QObject;

protected:
    // sendEvent delivers the key at once and leaves the event with its present owner, which is why
    // the same event can be passed on. Returning true keeps the entry list from handling the key
    // as well; without a task list it handles the key itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || MainWindow() == nullptr)
            return false;
        auto* list = MainWindow()->Control<QTreeView>("DorviskTaskVST");
        if (list == nullptr)
            return false;
        QCoreApplication::sendEvent(list, event);
        return true;
    }
};

} // namespace

void PMKStartZipPreviewClick() {
    if (g_LBGroupSelected == 1)
        return;
    const std::vector<int32_t> tasks = SelectedTaskNumbers();
    if (tasks.empty())
        return;
    const int32_t task = tasks.front();
    std::string url;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        url = plat::UpperCase(t->Url);
    }
    if (url.rfind("HTTP://", 0) == 0) {
        SendStartZipPreview(task, 0, 1, 0);
    } else if (url.rfind("FTP://", 0) == 0) {
        {
            CoreLockGuard lock(g_TaskLock);
            // The lock was released after the URL was read, so the task may be gone by now and has
            // to be looked up again.
            if (DownTaskInfo* t = g_DownTaskInfo.Find(task))
                t->ZipPreviewState = ZIP_PREVIEW_UNSUPPORTED;
        }
        if (task == g_SelectedTask)
            ShowZipPreviewState(task);
    }
}

void PMKStopZipPreviewClick() {
    if (g_LBGroupSelected == 1 || g_SelectedTask == 0)
        return;
    // The cancel request is only posted, so this returns before the main window has handled it.
    GetWindowServices().PostMainMessage(WM_CANCEL_ZIP_PREVIEW,
                                        static_cast<std::uintptr_t>(g_SelectedTask.load()), 0);
}

void PMKGotoZipfileClick() {
    if (g_LBGroupSelected == 1)
        return;
    ArchiveKey key;
    if (!KeyOf(g_SelectedTask, key))
        return;
    if (const int32_t archive = EntryTask(key, ""))
        GotoTask(archive);
}

void DownloadZipEntries(bool doubleClick) {
    // One copy of the number serves the whole call, so the key and the final dialog refer to the
    // same archive even if the selection changes while a message box is open.
    const int32_t archive = g_SelectedTask;
    ZipPreviewModel* model = ZipPreviewEntries();
    ArchiveKey key;
    if (archive == 0 || model == nullptr || !KeyOf(archive, key))
        return;
    if (!doubleClick && model->rowCount() == 0)
        return;
    ClearPendingUrls();
    std::vector<TDispZipPriview> entries = SelectedZipEntries();
    if (doubleClick && entries.size() > 1)
        entries.resize(1);
    qtp::MessageBoxes& boxes = qtp::Dialogs().boxes;
    std::string last;
    for (const TDispZipPriview& e : entries) {
        // The first entry that already has a task ends the command: the list jumps to that task
        // and the add dialog does not open, even when further entries are selected.
        if (const int32_t existing = EntryTask(key, e.Name)) {
            GotoTask(existing);
            FocusTaskList();
            return;
        }
        // A blank name or one ending in '/', such as "docs/", is not downloadable. It gets a
        // message when it is the only choice and is skipped among several. The blank test must
        // come first, since back() needs a non-empty string.
        if (plat::Trim(e.Name).empty() || e.Name.back() == '/') {
            if (doubleClick || entries.size() == 1) {
                boxes.Show(Text(TextId::KV20String37), "", qtp::MsgButtons::Ok,
                           qtp::MsgIcon::Information);
                return;
            }
            continue;
        }
        if (doubleClick &&
            boxes.Show(Text(TextId::KV20String38) + " \"" + e.Name + "\"", "",
                       qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
            return;
        std::string fileName = e.Name;
        // The entry name keeps its slashes for the lookup in the archive; only the file name
        // changes, from "docs/a.txt" to "docs\a.txt".
        std::replace(fileName.begin(), fileName.end(), '/', '\\');
        AddPendingUrl({key.Url, e.Name, e.Name, fileName});
        last = e.Name;
    }
    dialogs::OpenZipEntriesDialog(archive, last);
}

void PMZipPreviewCopyClick() {
    const std::string text = ZipEntriesCopyText(SelectedZipEntries());
    const int32_t monitor = MonitorClip;
    // Both values are 0 while the text is set, so that code testing them does not react to the
    // program's own copy.
    g_WatchClipboard = 0;
    MonitorClip = 0;
    try {
        qtp::Dialogs().clipboard.SetText(text);
    } catch (...) {
        // A clipboard that refuses the text is no error of the command.
    }
    // Reached even when SetText throws, because the exception is swallowed above. MonitorClip gets
    // its former value back, while g_WatchClipboard becomes 1 whatever it was before.
    MonitorClip = monitor;
    g_WatchClipboard = 1;
}

void InstallZipPreviewCommands(TSurnakelmain& window) {
    OnAction(window, "PMKStartZipPreview", [] { PMKStartZipPreviewClick(); });
    OnAction(window, "PMKStopZipPreview", [] { PMKStopZipPreviewClick(); });
    OnAction(window, "PMKGotoZipfile", [] { PMKGotoZipfileClick(); });
    OnAction(window, "PMZipPreviewDownload", [] { DownloadZipEntries(false); });
    OnAction(window, "PMZipPreviewCopy", [] { PMZipPreviewCopyClick(); });
    auto* view = window.Control<QTreeView>("ZipPreviewVST");
    if (view == nullptr)
        return;
    QObject::connect(view, &QAbstractItemView::doubleClicked, &window,
                     [] { DownloadZipEntries(true); });
    // The view is the filter's parent and deletes it.
    view->installEventFilter(new KeysToTaskList(view));
    if (auto* menu = window.Control<QMenu>("PMenuZipPreview")) {
        QObject::connect(menu, &QMenu::aboutToShow, &window, [&window, view] {
            // Checked at each opening of the menu, as the selection may have changed. A view
            // without a model has no selection model, which counts as no selection.
            if (auto* download = window.Control<QAction>("PMZipPreviewDownload"))
                download->setEnabled(view->selectionModel() != nullptr &&
                                     view->selectionModel()->hasSelection());
        });
    }
}

} // namespace kv::ui
