/*
 * Carries out the URL commands of the task window. ConnectUrlListCommands ties actions, a menu and
 * a button to the functions above it, which find their tasks by number in g_DownTaskInfo and reach
 * message boxes, file choosers and the clipboard through qtp::Dialogs(). Numbers the table no
 * longer knows are passed over. Several functions also read or change globals shared with the rest
 * of the program, such as the clipboard watch, the recent folders and the current category.
 */
#include "ui/tasks/url_list_commands.h"

#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "engine/rm_segment_merge.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/outside_programs.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {
namespace {

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// The length is checked first, so a text shorter than `start` is simply no match.
bool StartsWithNoCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && plat::SameText(text.substr(0, start.size()), start);
}

} // namespace

void ExportUrlList() {
    if (g_AppClosing == 1)
        return;
    const std::optional<std::string> chosen = qtp::Dialogs().files.SaveFile(
        Text(TextId::g_String1_95), "", "", Text(TextId::g_String1_96) + "|*.TXT");
    // A cancelled chooser gives no value; an empty name is treated the same way.
    if (!chosen || chosen->empty())
        return;
    // An existing file is replaced only after a clear Yes; any other answer leaves it untouched.
    if (plat::FileExists(*chosen) &&
        qtp::Dialogs().boxes.Show("<" + *chosen + "> " + Text(TextId::g_String1_97), "",
                                  qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;
    std::string text;
    // Task numbers run from 1 up to and including Count().
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
        if (const DownTaskInfo& task = g_DownTaskInfo.At(n); task.TaskStatus != TASK_STATUS_DELETED)
            text += plat::Trim(task.Url) + "\r\n";
    if (!plat::WriteFileBytes(*chosen, text))
        Tell(Text(TextId::g_String1_98));
}

void ImportUrlList() {
    const std::optional<std::string> chosen = qtp::Dialogs().files.OpenFile(
        Text(TextId::g_String1_99), "", Text(TextId::g_String1_96) + " (*.txt)|*.txt");
    if (!chosen || chosen->empty())
        return;
    std::vector<std::string> lines;
    plat::ReadTextLines(*chosen, lines);
    std::vector<NotifyWinInfo> entries;
    for (std::string& line : lines) {
        NotifyWinInfo entry;
        entry.Url = std::move(line);
        entries.push_back(std::move(entry));
    }
    SetPendingUrls(std::move(entries));
    // The count is taken from the global after SetPendingUrls has run; `entries` has been moved
    // from by then.
    if (g_PendingUrlQuan > 0)
        Openers().ShowPendingUrls();
}

std::string UrlWithoutPassword(const DownTaskInfo& task) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(task.Url, protocol, user, password, host, port, path);
    if (task.Authentication != 0)
        user = task.AuthName;
    else if (password.empty())
        return task.Url;
    return protocol + "://" + user + "@" + host + (port.empty() ? "" : ":" + port) + path;
}

void CopyUrls(const std::vector<int32_t>& tasks) {
    const int32_t monitor = MonitorClip;
    // Both switches are off before SetText, so the program's own copy is not picked up as a newly
    // copied URL. MonitorClip gets its earlier value back afterwards.
    g_WatchClipboard = 0;
    MonitorClip = 0;
    std::string text;
    for (const int32_t number : tasks)
        if (const DownTaskInfo* task = g_DownTaskInfo.Find(number))
            text += UrlWithoutPassword(*task) + "\r\n";
    qtp::Dialogs().clipboard.SetText(text);
    MonitorClip = monitor;
    g_WatchClipboard = 1;
}

// With A, B, C in the list, pushing C gives C, A, B. Names are compared exactly, so another
// spelling counts as another folder. `folder` must not refer to an element of g_RecentFolders,
// because the erase comes before the insert.
void PushRecentFolder(const std::string& folder) {
    const auto found = std::find(g_RecentFolders.begin(), g_RecentFolders.end(), folder);
    if (found != g_RecentFolders.end())
        g_RecentFolders.erase(found);
    g_RecentFolders.insert(g_RecentFolders.begin(), folder);
}

void JumpToRecentUrl(MainFrame& window, const std::string& hint) {
    std::string url = plat::Trim(hint);
    std::string zipEntry;
    if (const size_t open = url.find('('); open != std::string::npos) {
        zipEntry = url.substr(open + 1, url.size() - open - 2);
        url.resize(open);
    }
    const int32_t number = FindTaskByUrl(url, 0, zipEntry, 0, 0, 0, "UNFINISH", "");
    const DownTaskInfo* task = g_DownTaskInfo.Find(number);
    if (task == nullptr)
        return;
    // A task below 100 percent is looked for under "UNFINISH", whatever its own category says.
    const std::string key = task->FinishRate < 100 ? "UNFINISH" : task->Category;
    // The category is switched before the row is looked up, since the row is searched in the
    // list's model as it stands after the switch. When the category is already current, it is not
    // selected again.
    if (key != g_CurrentCategoryKey) {
        SelectCategoryKey(window, key);
        g_CurrentCategoryKey = key;
    }
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    const TaskList::Row* row = list != nullptr ? list->Model().FindTask(number) : nullptr;
    if (row == nullptr)
        return;
    // Clears the earlier selection so that the row jumped to is the only one selected.
    list->ClearSelection();
    list->SelectRow(row, true);
    list->FocusRow(row);
    window.Control<QTreeView>("DorviskTaskVST")->setFocus();
}

void MergeSegmentsOfFirstRtspTask(const std::vector<int32_t>& tasks, const SegmentMerge& merge) {
    for (const int32_t number : tasks) {
        const DownTaskInfo* task = g_DownTaskInfo.Find(number);
        if (task == nullptr || !StartsWithNoCase(task->Url, "rtsp://"))
            continue;
        std::vector<std::string> lines;
        // The suffix is added to the full name: "a.rm" has its lines in "a.rm.lfi".
        const std::string orderFile = task->LocalFile + ".lfi";
        if (plat::FileExists(orderFile))
            plat::ReadTextLines(orderFile, lines);
        // Called even when there is no such file, with no lines then; the return after it leaves
        // later RTSP tasks alone.
        merge(number, lines);
        return;
    }
}

void ConnectUrlListCommands(MainFrame& window) {
    // The handlers hold the window by reference, so it must outlive the actions connected here.
    const auto on = [&window](const char* name, auto&& run) { OnAction(window, name, run); };
    // Shared by two actions; the export runs only while g_LBGroupSelected is 0, which is tested at
    // each trigger.
    const auto exportList = [] {
        if (g_LBGroupSelected == 0)
            ExportUrlList();
    };
    on("ExportUtlList", exportList);
    on("PMKExportUtlList", exportList);
    on("ImportUtlList", [] { ImportUrlList(); });
    // The selection is read when the action fires, not when it is connected.
    on("CopyURL", [] { CopyUrls(SelectedTasks()); });
    on("AllSelectTask", [&window] { window.Control<QTreeView>("DorviskTaskVST")->selectAll(); });
    on("RTSP2", [] {
        MergeSegmentsOfFirstRtspTask(SelectedTasks(), [](int32_t task, const auto& lines) {
            MergeRealSegments(task, lines);
        });
    });
    // The hint comes from the item's tool tip, not its caption. With the window as context object,
    // Qt drops the connection when the window is destroyed.
    QObject::connect(window.Control<QMenu>("MenuRecentDownUrl"), &QMenu::triggered, &window,
                     [&window](QAction* item) { JumpToRecentUrl(window, item->toolTip().toStdString()); });
    // One handler for the tool button and two menu actions, so all three open the same dialog.
    const auto batch = [] { Openers().ShowAddPatchTasks(); };
    QObject::connect(window.Control<QToolButton>("DownButAddBatchTask"), &QToolButton::clicked, &window,
                     batch);
    on("MenuAddPatchTask", batch);
    on("PMenuGenerateURLs", batch);
    on("PMenuInputURLs", [] { Openers().ShowAddMultiUrls(); });
    on("RkBatchupdate", [] {
        if (g_LBGroupSelected == 0)
            Openers().ShowBatchUpdate(SelectedTasks());
    });
}

} // namespace kv::ui
