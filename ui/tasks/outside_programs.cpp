/*
 * Passes task files, folders, the help file and web pages to programs outside this one. For the
 * "Open with" items, SelectedTasks reads the list when the item is used, EntryOf finds the
 * configured program, FileToOpen picks the finished or partial file, and one process is started
 * per task. Tasks without a fitting file are passed over silently. Folders, help and pages go
 * through the shell service instead, with page addresses read from kv.ini on each use.
 */
#include "ui/tasks/outside_programs.h"

#include <set>

#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/qt/dialog_services.h"
#include "ui/dialogs/check_newest_ver_win.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {
namespace {

struct ProgramEntry {
    std::string path;
    int32_t optionsEntry;
};

// Pairs the configured path with the number ShowOptions needs to open at that program's entry, so
// the two must be kept matched. A value outside the enum gives an empty path, which
// OpenWithProgram treats as a program that is not there.
ProgramEntry EntryOf(OutsideProgram program) {
    switch (program) {
    case OutsideProgram::VirusScanner: return {ScanProgram.Get(), 25};
    case OutsideProgram::Viewer: return {Viewerprogram, 21};
    case OutsideProgram::MmsPlayer: return {Mmsplayerprogram, 22};
    case OutsideProgram::RealPlayer: return {Realplayerprogram, 23};
    case OutsideProgram::PictureViewer: return {Pictureviewerprogram, 24};
    }
    return {};
}

// The file of `task` the program gets, or "" when it has none on disk.
std::string FileToOpen(OutsideProgram program, const DownTaskInfo& task) {
    // A task at 40 percent with LocalFile "a.zip" gives "a.zip.@@@", and at 100 percent "a.zip".
    // For RealPlayer a task with LiveStream 1 gives LocalFile at any rate.
    const bool finished =
        task.FinishRate == 100 || (program == OutsideProgram::RealPlayer && task.LiveStream == 1);
    const std::string file = finished ? task.LocalFile : task.LocalFile + ".@@@";
    return plat::FileExists(file) ? file : std::string();
}

std::string WebPage(const char* key, const char* fallback) {
    return plat::TIniFile(g_InstallDir + "\\kv.ini").ReadString("WebPages", key, fallback);
}

} // namespace

void OpenWithProgram(OutsideProgram program, const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected != 0)
        return;
    const ProgramEntry entry = EntryOf(program);
    // Checked once before the loop, so the question appears a single time however many tasks are
    // selected. Nothing is started after it, even when the user goes on to choose a program.
    if (entry.path.empty() || !plat::FileExists(entry.path)) {
        if (qtp::Dialogs().boxes.Show(Text(TextId::KV20String39), "", qtp::MsgButtons::YesNo,
                                      qtp::MsgIcon::Question) == qtp::MsgResult::Yes)
            Openers().ShowOptions(entry.optionsEntry);
        return;
    }
    for (const int32_t number : tasks) {
        const DownTaskInfo* task = g_DownTaskInfo.Find(number);
        if (task == nullptr)
            continue;
        // The extension is taken from LocalFile, not from the file handed over, because a partial
        // file ends in ".@@@" and would hide its real type.
        if (program == OutsideProgram::VirusScanner &&
            !IsVirusCheckExtension(plat::ExtractFileExt(task->LocalFile)))
            continue;
        const std::string file = FileToOpen(program, *task);
        if (file.empty())
            continue;
        // Each element is one argument, so a path with spaces needs no quoting.
        std::vector<std::string> argv{entry.path, plat::ToPosixPath(file)};
        // The scanner's own parameters are split into separate arguments and must follow the file
        // path.
        if (program == OutsideProgram::VirusScanner)
            for (std::string& parameter : plat::SplitParameters(ScanParameters.Get()))
                argv.push_back(std::move(parameter));
        plat::StartProcess(argv);
    }
}

void OpenContainingFolder() {
    if (g_LBGroupSelected != 0)
        return;
    const DownTaskInfo* task = g_DownTaskInfo.Find(g_SelectedTask);
    // No selected task leaves the folder empty, which leads to the home folder just as a folder
    // that no longer exists does.
    const std::string folder = task != nullptr ? plat::ExtractFileDir(task->LocalFile) : "";
    if (!folder.empty() && plat::DirectoryExists(folder))
        qtp::Dialogs().shell.OpenFolder(folder);
    else
        qtp::Dialogs().shell.OpenFolder(plat::HomeFolder());
}

void OpenHelpFile() {
    const std::string help = g_InstallDir + "\\Kestrovane.chm";
    if (plat::FileExists(help))
        qtp::Dialogs().shell.OpenFile(help);
    else
        qtp::Dialogs().boxes.Show(help + " is not exist", "", qtp::MsgButtons::Ok,
                                  qtp::MsgIcon::Information);
}

void OpenDownloadPage() {
    qtp::Dialogs().shell.OpenWebAddress(
        WebPage("DownloadPage", "http://www.kestrovane.com/download.htm"));
}

void OpenSupportPage() {
    qtp::Dialogs().shell.OpenWebAddress(
        WebPage("SupportPage", "http://www.kestrovane.com/support/support.htm"));
}

void OpenBroadcastPackPage() {
    constexpr uint8_t kSimplifiedChinese = 1;
    qtp::Dialogs().shell.OpenWebAddress(
        g_LocaleLanguage == kSimplifiedChinese
            ? WebPage("BroadcastPackPageChinese", "http://www.kestrovane.com/cn/radio.htm")
            : WebPage("BroadcastPackPage", "http://www.kestrovane.com/radio.htm"));
}

std::vector<int32_t> SelectedTasks() {
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (list == nullptr)
        return {};
    const std::vector<TaskList::Row*> selected = list->SelectedRows();
    // The selection serves only as a membership test; walking the model's rows is what puts the
    // result in list order. With rows A, B, C and a selection reported as C, A, the tasks come out
    // as A, C.
    const std::set<const TaskList::Row*> chosen(selected.begin(), selected.end());
    std::vector<int32_t> tasks;
    list->Model().ForEachRow([&](TaskList::Row* row) {
        if (chosen.count(row) != 0)
            tasks.push_back(row->Task);
    });
    return tasks;
}

void ConnectOutsidePrograms(MainFrame& window) {
    const auto on = [&window](const char* name, auto&& run) { OnAction(window, name, run); };
    const auto openWith = [](OutsideProgram program) {
        // The program is captured by value because the lambda outlives this call, and
        // SelectedTasks runs when the action fires, not when it is connected.
        return [program] { OpenWithProgram(program, SelectedTasks()); };
    };
    on("RkUseViausScan", openWith(OutsideProgram::VirusScanner));
    on("RkUseViewer", openWith(OutsideProgram::Viewer));
    on("RkUseMMSPlayer", openWith(OutsideProgram::MmsPlayer));
    on("RkUseRealPlayer", openWith(OutsideProgram::RealPlayer));
    on("RkUsePictureViewer", openWith(OutsideProgram::PictureViewer));
    on("RkOpenContainingFolder", [] { OpenContainingFolder(); });
    on("MM_Help", [] { OpenHelpFile(); });
    on("PMHelp", [] { OpenHelpFile(); });
    on("MoreLanguageSelect1", [] { OpenDownloadPage(); });
    on("MM_LanguageSelect", [] { OpenDownloadPage(); });
    on("MM_OnlineSupport", [] { OpenSupportPage(); });
    // The version dialog reaches the download page through this static hook, so it opens the same
    // address as the menu items.
    TCheckNewestVerWin::OpenDownloadPage = [] { OpenDownloadPage(); };
    on("ipoftheday1", [] { Openers().ShowTipsWin(); });
}

} // namespace kv::ui
