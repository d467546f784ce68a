/*
 * Replaces, saves and copies the task data file and brings the window into line with the result.
 * Opening stops the proxy verifiers, saves pending changes, clears counters and list, loads, and
 * then shows the tables; a failure to save ends it before anything is cleared. Open, new and
 * save-to first go through RefusedWhileBusy, while a plain save may run beside active downloads.
 * g_DataFileName names the current file and is copied to kv.ini after open and save-to.
 */
#include "ui/tasks/data_file_commands.h"

#include "core/data_file.h"
#include "core/proxy_verifier_stop.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::ui {
namespace {

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

bool Confirmed(const std::string& text) {
    return qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) ==
           qtp::MsgResult::Yes;
}

void WriteDataFileName() {
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    // The name is stored only in a kv.ini that is already there; otherwise nothing is written.
    if (ini.Exists())
        ini.WriteString("General", "DataFilename", g_DataFileName);
}

void ZeroTaskCounters() {
    for (std::atomic<int32_t>* counter :
         {&g_TaskTotalQuan, &g_RunningTaskQuan, &g_LBRunningQuan, &g_QueuedTaskQuan,
          &g_LBQueuedQuan, &g_ErrorTaskQuan, &g_LBErrorQuan, &g_ScheduledTaskQuan,
          &g_LBScheduledQuan, &g_RecycledTaskQuan, &g_LBRecycledQuan})
        *counter = 0;
}

void EmptyTaskList() {
    if (TaskList* list = TaskListOf(TaskListKind::Downloads))
        list->Model().Clear();
}

// The category tree and the task list (key "UNFINISH") of the tables now
// loaded, and the status-bar counters.
void ShowLoadedTables() {
    // The tree is rebuilt first, because SelectCategoryKey below has to find its node among the
    // categories now loaded.
    if (CategoryTreeModel* model = CategoryModel())
        model->Rebuild();
    EmptyTaskList();
    // Set directly as well, so the key is right even when there is no main window to select the
    // node in.
    g_CurrentCategoryKey = "UNFINISH";
    if (MainFrame* window = MainWindowFrame())
        SelectCategoryKey(*window, "UNFINISH");
    UpdateStatusCounters();
}

// Saves a changed table before it is replaced; false (after the save
// error) when that fails.
bool ChangesSaved() {
    if (g_TaskDataChanged == 0)
        return true;
    if (!SaveDataFile(g_DataFileName, false)) {
        Tell(Text(TextId::g_String1_85));
        return false;
    }
    g_TaskDataChanged = 0;
    return true;
}

} // namespace

bool RefusedWhileBusy() {
    // Downloads and recordings count together: 2 and 1 give a message starting with "3". On true
    // the user has already been told, so callers just return.
    const int32_t running = g_RunningTaskQuan + g_LBRunningQuan;
    if (running < 1)
        return false;
    Tell(std::to_string(running) + " " + Text(TextId::KV117String33));
    return true;
}

void OpenDataFileCommand() {
    if (RefusedWhileBusy())
        return;
    const std::optional<std::string> chosen = qtp::Dialogs().files.OpenFile(
        Text(TextId::KV117String9), g_InstallDir,
        "Kestrovane " + Text(TextId::KV117String36) + " (*.kvt)|*.kvt");
    if (!chosen || chosen->empty())
        return;
    // Verifiers would write into the table that is about to be replaced.
    StopAllProxyVerifiers();
    if (!ChangesSaved())
        return;
    ZeroTaskCounters();
    EmptyTaskList();
    // The current name changes only after a successful load. On failure it still names the earlier
    // file, which is loaded again because the tables and counters were already being replaced.
    if (LoadDataFile(*chosen)) {
        g_DataFileName = *chosen;
    } else {
        Tell("Error occured when read data file <" + *chosen + ">");
        LoadDataFile(g_DataFileName);
    }
    // Runs on both paths, since the failed one has reloaded tables too.
    ShowLoadedTables();
    GetWindowServices().RefillProxyList();
    WriteDataFileName();
}

void NewDataFileCommand() {
    if (RefusedWhileBusy())
        return;
    Openers().ShowDataFileMaintenance();
    EmptyTaskList();
    UpdateStatusCounters();
}

bool SaveDataFileCommand() {
    // The mark is cleared before saving, so a change another thread marks during a successful save
    // stays marked for the next one. Clearing it afterwards would lose that change.
    const int32_t changed = g_TaskDataChanged.exchange(0);
    if (!SaveDataFile(g_DataFileName, false)) {
        // A failed save must leave the tables marked as changed: the old count comes back, and a
        // count of 0 becomes 1.
        g_TaskDataChanged = changed != 0 ? changed : 1;
        Tell(Text(TextId::g_String1_85));
        return false;
    }
    Tell(Text(TextId::KV117String27) + ": " + Text(TextId::KV117String32));
    return true;
}

void SaveToDataFileCommand() {
    if (RefusedWhileBusy())
        return;
    const std::optional<std::string> chosen = qtp::Dialogs().files.SaveFile(
        Text(TextId::KV117String27), g_InstallDir, "",
        "Kestrovane " + Text(TextId::KV117String36) + " (*.kvt)|*.kvt");
    if (!chosen || chosen->empty())
        return;
    if (plat::FileExists(*chosen) && !Confirmed(Text(TextId::g_String1_97)))
        return;
    // The bytes come from the file on disk, not from the tables in memory. The name is switched
    // only after the copy succeeded, so a failure keeps the current file in use.
    if (!plat::CopyFileBytes(plat::ResolveProgramFile(g_DataFileName), *chosen)) {
        Tell(Text(TextId::KV117String38) + ": " + *chosen);
        return;
    }
    g_DataFileName = *chosen;
    WriteDataFileName();
}

void ConnectDataFileCommands(MainFrame& window) {
    const auto on = [&window](const char* name, auto&& run) { OnAction(window, name, run); };
    on("MenuOpenDataFile", [] { OpenDataFileCommand(); });
    on("MenuNewDatabase", [] { NewDataFileCommand(); });
    on("N47", [] { NewDataFileCommand(); });
    on("MenuSaveDataFile", [] { SaveDataFileCommand(); });
    on("MenuSaveToDataFile", [] { SaveToDataFileCommand(); });
}

} // namespace kv::ui
