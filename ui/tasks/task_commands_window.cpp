// The window side of the task commands: the enabled states, the task
// popup, and the buttons, menu items and requests that run the commands.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/text.h"
#include "platform/ui_queue.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/category_dialogs.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_command_hooks.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_commands_sides.h"
#include "ui/tasks/task_list_commands.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

// Each name is tried as an action first and then as a widget, so one list can mix menu items and
// buttons. A name that is neither is ignored.
void SetEnabled(MainFrame& window, std::initializer_list<const char*> names, bool on) {
    for (const char* name : names) {
        if (auto* action = window.Control<QAction>(name))
            action->setEnabled(on);
        else if (auto* widget = window.Control<QWidget>(name))
            widget->setEnabled(on);
    }
}

// The task list's and the category tree's requests for the commands.
class TaskCommandRequests : public TaskCommandHooks {
public:
    void StartSelectedTasks() override { StartTasks(SelectedTaskNumbers()); }
    void StopSelectedTasks() override { StopTasks(SelectedTaskNumbers()); }
    // Goes through ChangeTask, so a recording or an empty selection opens no dialog.
    void OpenEditTaskDialog() override { ChangeTask(SelectedTaskNumbers()); }
    void ShowColumnsDialog(int mode) override { ShowColumnsDialogOn(mode); }
    // The two sets of codes are numbered differently, so a cast would not do: StopMode::Running is
    // 0, which is STOP_MODE_ALL. The ui:: prefix is needed because the plain name finds this
    // method instead of the free function.
    void StopAllTasks(StopMode mode) override {
        switch (mode) {
        case StopMode::Running:
            ui::StopAllTasks(STOP_MODE_RUNNING);
            break;
        case StopMode::Queue:
            ui::StopAllTasks(STOP_MODE_QUEUE);
            break;
        case StopMode::Schedules:
            ui::StopAllTasks(STOP_MODE_SCHEDULES);
            break;
        case StopMode::All:
            ui::StopAllTasks(STOP_MODE_ALL);
            break;
        }
    }
    void ShowNewCategoryDialog() override { OpenCategoryDialog(0, 0, 0); }
    void ShowDefineCategoryTree() override { Openers().ShowCategoryTreeDialog(); }
};

// A label "Viewer" with the path "C:/v.exe" becomes "Viewer(C:/v.exe)"; an empty path is replaced
// by a fixed text from the text table.
std::string ProgramCaption(const std::string& label, const std::string& path) {
    return label + "(" + (path.empty() ? Text(TextId::KV20String40) : path) + ")";
}

// The prefix must be given in capitals, because only the text is converted. A text shorter than
// the prefix simply does not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return plat::UpperCase(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

} // namespace

TaskCommandHooks& TaskCommandsOfTheWindow() {
    // Created at the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static TaskCommandRequests requests;
    return requests;
}

void UpdateTaskButtons() {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr)
        return;
    const std::vector<int32_t> tasks = SelectedTaskNumbers();
    // With nothing selected the commands keep the state they had.
    if (tasks.empty())
        return;
    int startable = 0;
    int running = 0;
    int finished = 0;
    for (int32_t n : tasks) {
        const DownTaskInfo* t = g_DownTaskInfo.Find(n);
        if (t == nullptr)
            continue;
        const int32_t status = t->TaskStatus;
        if (status == TASK_STATUS_STOPPED || status == TASK_STATUS_ERROR ||
            status == TASK_STATUS_QUEUED || status == TASK_STATUS_QUEUED_NEW)
            ++startable;
        else if (IsRunningStatus(status))
            ++running;
        else if (status == TASK_STATUS_FINISHED)
            ++finished;
    }
    // The calls below build on each other and the last one to name a control wins, so their order
    // matters. With two stopped tasks and one running, start and stop are both enabled, while
    // delete is first enabled here and then disabled by the running count.
    SetEnabled(*window,
               {"DownButStart", "DownButDelTask", "MenuDelTask", "MenuStartDown", "MenuRestartDown",
                "PMKStartDown", "PMKRestartDown"},
               startable > 0);
    SetEnabled(*window, {"DownButStop", "MenuStopDown", "PMKStopDown"}, running > 0);
    // Enables delete for tasks that none of the three counts cover: one with the deleted status
    // leaves start and restart disabled but can still be deleted.
    SetEnabled(*window, {"DownButDelTask", "MenuDelTask"}, running == 0);
    // A finished task cannot be started or stopped but can be restarted or deleted. This block
    // comes last because startable is 0 for a lone finished task, which has just disabled restart.
    if (finished > 0) {
        SetEnabled(*window,
                   {"DownButStart", "DownButStop", "MenuStartDown", "MenuStopDown", "PMKStartDown",
                    "PMKStopDown"},
                   false);
        SetEnabled(*window, {"DownButDelTask", "MenuDelTask", "MenuRestartDown", "PMKRestartDown"},
                   true);
    }
}

void TaskPopupShowing(MainFrame& window) {
    if (g_LBGroupSelected == 1)
        return;
    const bool inBin = InRecycleBin(g_CurrentCategoryKey);
    // Outside the bin these three keep the state UpdateTaskButtons gave them; here they are only
    // ever disabled.
    if (inBin)
        SetEnabled(window, {"PMKStartDown", "PMKRestartDown", "PMKStopDown"}, false);
    SetEnabled(window, {"RkRestore"}, inBin);

    // The captions are built at each opening of the popup, so a program path changed in the
    // settings shows the next time.
    const std::pair<const char*, std::string> programs[] = {
        {"RkUseViausScan", ProgramCaption(Text(TextId::KV1171String2), ScanProgram.Get())},
        {"RkUseViewer", ProgramCaption(Text(TextId::KV20String8), Viewerprogram)},
        {"RkUseMMSPlayer", ProgramCaption(Text(TextId::KV20String11), Mmsplayerprogram)},
        {"RkUseRealPlayer", ProgramCaption(Text(TextId::KV20String17), Realplayerprogram)},
        {"RkUsePictureViewer", ProgramCaption(Text(TextId::KV20String14), Pictureviewerprogram)}};
    // All five actions must exist in the window, as the pointer is used without a test.
    for (const auto& [name, caption] : programs)
        window.Control<QAction>(name)->setText(QString::fromStdString(caption));

    const std::vector<int32_t> tasks = SelectedTaskNumbers();
    // The zip commands need exactly one selected task; none, several, or a number without a table
    // entry disables all three.
    const DownTaskInfo* t = tasks.size() == 1 ? g_DownTaskInfo.Find(tasks.front()) : nullptr;
    if (t == nullptr) {
        SetEnabled(window, {"PMKGotoZipfile", "PMKStartZipPreview", "PMKStopZipPreview"}, false);
        return;
    }
    SetEnabled(window, {"PMKGotoZipfile"}, !t->ZipEntryName.empty());
    // A preview is offered only for a matching address and a task without a zip entry name, so
    // going to the zip file and previewing are never enabled together.
    const bool previewable =
        (StartsWithNoCase(t->Url, "HTTP://") || StartsWithNoCase(t->Url, "FTP://")) &&
        t->ZipEntryName.empty();
    const bool reading = t->ZipPreviewState == ZIP_PREVIEW_READING;
    // The reading state decides between the two, so at most one of start and stop is enabled at a
    // time.
    SetEnabled(window, {"PMKStartZipPreview"}, previewable && !reading);
    SetEnabled(window, {"PMKStopZipPreview"}, previewable && reading);
}

void InstallTaskCommands(MainFrame& window) {

    // The window is the context object of each connection, so Qt drops the connection when the
    // window is destroyed and the captured reference is not used after that. The named control
    // must exist.
    const auto onAction = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    const auto onButton = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QToolButton>(name), &QToolButton::clicked, &window, run);
    };
    // Called inside each handler, so the selection is read at the click and not when the commands
    // are installed.
    const auto selected = [] { return SelectedTaskNumbers(); };

    for (const char* name : {"RkAddTask", "MenuAddTask", "PMAddNewTask"})
        onAction(name, [] { OpenAddTaskDialog(); });
    onButton("DownButAddTask", [] { OpenAddTaskDialog(); });
    onAction("MenuChangeTask", [selected] {
        const std::vector<int32_t> tasks = selected();
        if (!tasks.empty())
            OpenEditTaskDialog(tasks.front());
    });
    onAction("RkChanTask", [selected] { ChangeTask(selected()); });
    onButton("DownButProperties", [selected] { ChangeTask(selected()); });
    for (const char* name : {"PMKStartDown", "MenuStartDown"})
        onAction(name, [selected] { StartTasks(selected()); });
    onButton("DownButStart", [selected] { StartTasks(selected()); });
    for (const char* name : {"PMKStopDown", "MenuStopDown"})
        onAction(name, [selected] { StopTasks(selected()); });
    onButton("DownButStop", [selected] { StopTasks(selected()); });
    for (const char* name : {"PMKRestartDown", "MenuRestartDown"})
        onAction(name, [selected] { RestartTasks(selected()); });
    for (const char* name : {"PMKAllDown", "MenuAllDown", "PMStartAll"})
        onAction(name, [] { StartAllTasks(); });
    for (const char* name : {"PMKAllStop", "MenuAllStop", "PMStopAll"})
        onAction(name, [] { StopAllTasks(STOP_MODE_ALL); });

    for (const char* name : {"RkDelTask", "MenuDelTask"})
        onAction(name, [selected] { DeleteTasks(selected()); });
    onButton("DownButDelTask", [selected] { DeleteTasks(selected()); });
    for (const char* name : {"RkRestore", "PMRestore"})
        onAction(name, [selected] { RestoreTasks(selected()); });
    onAction("PMClearAll", [] { EmptyRecycleBin(); });
    onButton("DownButAddPriority", [] { PriorityUp(); });
    onButton("DownButDetractPriority", [] { PriorityDown(); });
    onAction("PMCateInfo", [&window] {
        auto* tree = window.Control<QTreeView>("DownTaskTreeByFileTypeVST");
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        // Without a selected row the tree's current index is used. NodeOf may still give null for
        // it, and then nothing is shown.
        const QModelIndex at = rows.isEmpty() ? tree->currentIndex() : rows.front();
        if (const CategoryNode* node =
                CategoryModel() != nullptr ? CategoryModel()->NodeOf(at) : nullptr)
            ShowCategoryProperties(*node);
    });
    onAction("MenuOpenDownLog", [] { OpenDownloadLog(); });
    onAction("MenuClearDownLog", [] { ClearDownloadLog(); });
    // Both log actions stay connected but are hidden from the menus.
    for (const char* name : {"MenuOpenDownLog", "MenuClearDownLog"})
        window.Control<QAction>(name)->setVisible(false);

    QMenu* popup = window.Control<QMenu>("PMDownTask");
    // aboutToShow is emitted before the menu appears, so the states and captions are in place when
    // the user sees it.
    QObject::connect(popup, &QMenu::aboutToShow, &window, [&window] { TaskPopupShowing(window); });
}

} // namespace kv::ui
