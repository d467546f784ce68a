/*
 * Keeps the two log lists in step with the log rings and carries out their menu commands. A report
 * of a new or emptied log may come from any thread; it is moved to the user-interface thread, its
 * numbers are raised from 0-based to 1-based, and the task's category picks the list. Rows are
 * added when that list shows the reported connection; for others FillConnectionLogTree reads the
 * whole log once they are shown. Copying and saving a list go through its model's rows, while
 * SaveAllLogtofile1Click reads the rings directly.
 */
#include "ui/detail/connection_log_view.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/connection_log.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "platform/ui_queue.h"
#include "ui/detail/connection_log_model.h"
#include "ui/frame/list_flags.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui {

namespace {

constexpr uint32_t kSelectionColour = 9733484; // $0094856C
constexpr const char* kFourBlanks = "    ";

const char* ListName(LogList list) {
    return list == LogList::Downloads ? "ZibsLogVST" : "RecordBroadcastVST";
}

QTreeView* LogView(LogList list) {
    MainFrame* window = MainWindowFrame();
    return window != nullptr ? window->Control<QTreeView>(ListName(list)) : nullptr;
}

// The model calls this through its lambda each time it needs a text, so a changed selection takes
// effect on the existing rows at once, before they are refilled.
ShownConnection ShownOn(LogList list) {
    if (list == LogList::Downloads)
        return {g_SelectedTask.load(), g_SelectedConnection.load()};
    return {g_SelectedLBTask.load(), g_SelectedLBConnection.load()};
}

// The list of a task's page: recordings log on the Live Broadcast page.
LogList ListOfTask(int32_t task) {
    // A task that is no longer in the table counts as a download.
    const DownTaskInfo* record = g_DownTaskInfo.Find(task);
    return record != nullptr && IsRecordingCategory(record->Category) ? LogList::LiveBroadcast
                                                                      : LogList::Downloads;
}

bool Shows(LogList list, int32_t task, int32_t connection) {
    const ShownConnection shown = ShownOn(list);
    return shown.Task == task && shown.Connection == connection;
}

void ScrollToEnd(LogList list) {
    if (QTreeView* view = LogView(list))
        view->scrollToBottom();
}

// Runs `fn` on the user-interface thread: at once when called there, else
// queued behind the lines queued before it.
template <class Fn> void OnUiThreadLater(Fn&& fn) {
    // The function may run after the caller has returned, so it must own what it uses; the callers
    // here capture by value.
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (queue.IsUiThread()) {
        fn();
        return;
    }
    queue.PostCall(std::forward<Fn>(fn));
}

void SetUpLogView(QTreeView* view, LogList list) {
    // The view is the model's parent and deletes it. The list is captured by value because the
    // lambda outlives this call.
    auto* model = new ConnectionLogModel([list] { return ShownOn(list); }, view);
    QAbstractItemModel* placeholder = view->model();
    view->setModel(model);
    // Setting a model does not delete the one before it. It is deleted here if the view owns it,
    // while a model with another owner is left alone.
    if (placeholder != nullptr && placeholder->parent() == view)
        delete placeholder;
    view->setRootIsDecorated(false);
    // Lets the view measure one row for all, which holds because the model gives every row the
    // same height.
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    qtp::SetColumnWidth(*view->header(), 0, 180);
    qtp::SetColumnWidth(*view->header(), 1, 500);
    QPalette palette = view->palette();
    const QColor selection = qtp::ToQColor(kSelectionColour);
    // The results are used without a test, so both names must be ones that ColourFromText knows.
    const QColor window = qtp::ToQColor(*qtp::ColourFromText("clWindow"));
    const QColor windowText = qtp::ToQColor(*qtp::ColourFromText("clWindowText"));
    // The inactive group gets the same colours, so the selection looks no different when the list
    // loses the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, window);
        palette.setColor(group, QPalette::Text, windowText);
    }
    view->setPalette(palette);
}

// The list of the page in front, or none.
std::optional<LogList> ListInFront() {
    if (g_CurrentView == 0)
        return LogList::Downloads;
    if (g_CurrentView == 9)
        return LogList::LiveBroadcast;
    return std::nullopt;
}

// The rows to copy or save, in list order; `selectedOnly` keeps the
// selected rows.
std::vector<int> RowsOf(LogList list, bool selectedOnly) {
    std::vector<int> rows;
    QTreeView* view = LogView(list);
    ConnectionLogModel* model = LogModel(list);
    if (view == nullptr || model == nullptr)
        return rows;
    if (!selectedOnly) {
        for (int r = 0; r < model->rowCount(); ++r)
            rows.push_back(r);
        return rows;
    }
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model gives the rows in no promised order, so they are sorted to match the
    // list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string EntryText(const ConnectionLogModel& model, int row, bool withStamp) {
    const LogRow& data = model.Rows()[static_cast<size_t>(row)];
    const ShownConnection shown = model.Shown();
    // Gives an empty text once no connection is shown, and callers can tell this from an empty
    // message, which still has its line end. The row itself is not checked and must lie within
    // Rows().
    if (data.Line < 1 || shown.Task < 1 || shown.Connection < 1)
        return {};
    const std::string message = model.MessageOf(row) + "\r\n";
    return withStamp ? model.StampOf(row) + kFourBlanks + message : message;
}

void CopySelection(bool withStamp) {
    std::string text;
    if (const auto list = ListInFront()) {
        if (ConnectionLogModel* model = LogModel(*list)) {
            for (int row : RowsOf(*list, true))
                text += EntryText(*model, row, withStamp);
        }
    }
    // Clipboard watching is off while the program writes there itself, so its own text is not
    // taken for a new one. Every exception is caught below, so that the watching is switched on
    // again in all cases.
    g_WatchClipboard = 0;
    try {
        qtp::Dialogs().clipboard.SetText(text);
    } catch (...) {
        // A clipboard that refuses the text is no error of the command.
    }
    g_WatchClipboard = 1;
}

void ShowBox(const std::string& text, qtp::MsgIcon icon) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, icon);
}

} // namespace

ConnectionLogModel* LogModel(LogList list) {
    QTreeView* view = LogView(list);
    // The cast gives nullptr while the view still has a different model, so a line reported before
    // SetUpLogView is dropped without harm.
    return view != nullptr ? qobject_cast<ConnectionLogModel*>(view->model()) : nullptr;
}

void InstallConnectionLogViews(MainFrame& window) {
    // Both lists share one menu. This works because its commands ask ListInFront which list is
    // meant instead of remembering where the menu was opened.
    auto* popup = window.Control<QMenu>("PMLog");
    for (LogList list : {LogList::Downloads, LogList::LiveBroadcast}) {
        QTreeView* view = window.Control<QTreeView>(ListName(list));
        SetUpLogView(view, list);
        layout::AttachPopupMenu(view, popup);
    }
    const auto onAction = [&window](const char* name, void (*run)()) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    onAction("PMSelectAll", PMSelectAllClick);
    onAction("PMCopyToClip", PMCopyToClipClick);
    onAction("PMCopyToClip2", PMCopyToClip2Click);
    onAction("PMSavetofile", PMSavetofileClick);
    // The task menu's item is hidden: it is never shown.
    QAction* saveAll = layout::AddItem(window.Control<QMenu>("PMDownTask"), "SaveAllLogToFile1",
                                       "Save All Log To File");
    saveAll->setVisible(false);
    onAction("SaveAllLogToFile1", SaveAllLogtofile1Click);
}

void FillConnectionLogTree(int32_t task, int32_t connection, LogList list) {
    ConnectionLogModel* model = LogModel(list);
    if (model == nullptr || task < 1 || connection < 1)
        return;
    try {
        model->Fill(task, connection);
        // Follows the fill, as the end of the list is known just when the rows are in.
        ScrollToEnd(list);
    } catch (...) {
        // A row that cannot be listed stays out.
    }
}

void ConnectionLogLineAdded(std::int32_t task, std::int32_t connection, const std::string& line,
                            bool restarted) {
    // The line comes by reference but is copied into the lambda, since the writer's string may be
    // gone when the queued call runs.
    OnUiThreadLater([task, connection, line, restarted] {
        const int32_t taskNo = task + 1;
        const LogList list = ListOfTask(taskNo);
        ConnectionLogModel* model = LogModel(list);
        if (model == nullptr)
            return;
        if (!Shows(list, taskNo, connection + 1)) {
            if (restarted)
                model->Clear();
            return;
        }
        model->AppendWritten(line, restarted);
        ScrollToEnd(list);
    });
}

void ClearConnectionLogView(std::int32_t task, std::int32_t connection) {
    OnUiThreadLater([task, connection] {
        const LogList list = ListOfTask(task + 1);
        ConnectionLogModel* model = LogModel(list);
        // The list is emptied just when it shows this very connection; the log of another one can
        // be cleared without touching the rows on view.
        if (model == nullptr || !Shows(list, task + 1, connection + 1))
            return;
        // While this is 1 the model returns no data, so a paint set off by the reset does not read
        // lines from the emptied ring.
        g_LogViewClearing = 1;
        model->Clear();
        g_LogViewClearing = 0;
    });
}

void PMSelectAllClick() {
    if (const auto list = ListInFront()) {
        if (QTreeView* view = LogView(*list))
            view->selectAll();
    }
}

void PMCopyToClipClick() {
    CopySelection(true);
}

void PMCopyToClip2Click() {
    CopySelection(false);
}

void PMSavetofileClick() {
    const auto list = ListInFront();
    // The model is nullptr when no list is in front, so the test below also covers the later use
    // of *list.
    ConnectionLogModel* model = list ? LogModel(*list) : nullptr;
    if (model == nullptr)
        return;
    const std::string caption = Text(TextId::KV117String27);
    const std::optional<std::string> file = qtp::Dialogs().files.SaveFile(caption, "", "", "");
    if (!file || file->empty())
        return;
    if (plat::FileExists(*file) &&
        qtp::Dialogs().boxes.Show("<" + *file + "> " + Text(TextId::g_String1_97), "",
                                  qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes) {
        return;
    }
    std::string text;
    for (int row : RowsOf(*list, false)) {
        const std::string entry = EntryText(*model, row, true);
        // The entry already ends in a line break, so the added one makes the empty line between
        // entries. Empty entries are skipped so that they leave no stray blank lines.
        if (!entry.empty())
            text += entry + "\r\n";
    }
    // Cleared first, so that an error left by an earlier call is not reported as the cause. If the
    // write fails without setting errno, the message uses EIO.
    errno = 0;
    if (!plat::WriteFileBytes(*file, text)) {
        const int error = errno != 0 ? errno : EIO;
        ShowBox("Can not write " + *file + ": " + std::strerror(error), qtp::MsgIcon::Error);
    }
}

void SaveAllLogtofile1Click() {
    const DownTaskInfo* task = g_DownTaskInfo.Find(g_SelectedTask);
    if (task == nullptr)
        return;
    const int32_t count = static_cast<int32_t>(task->ZibDownLogs.size());
    for (int32_t c = 1; c <= count; ++c) {
        // A connection with an empty log is passed over and gets no file, so the file numbers can
        // have gaps.
        const std::vector<std::string> lines = CurrentLogLines(g_SelectedTask, c);
        if (lines.empty())
            continue;
        std::string text;
        // The lines go out as stored, with their level digit and including those without a bar,
        // unlike the text that PMSavetofileClick writes.
        for (const std::string& line : lines)
            text += line + "\r\n";
        // The number is the 1-based connection: for LocalFile "a.zip", connection 2 is saved as
        // "a.zip.log_2.txt".
        const std::string file = task->LocalFile + ".log_" + std::to_string(c) + ".txt";
        // The first failure ends the whole command, and files written for earlier connections stay
        // on the disk.
        if (!plat::WriteFileBytes(file, text)) {
            ShowBox("save log failed", qtp::MsgIcon::Error);
            return;
        }
    }
    ShowBox("save OK!!!", qtp::MsgIcon::Information);
}

} // namespace kv::ui
