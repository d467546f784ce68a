// The exit sequence: stop the downloads, save the task data file and the
// window layout, and close the window, which ends the program.
//
// The process-wide lists, locks and tables are not freed here: recordings
// (and downloads slow to stop) keep their connection threads running until
// the process ends, and those threads still use them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSplitter>
#include <QThread>

#include "core/data_file.h"
#include "core/proxy_verifier_stop.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_data_saves.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_tray.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {

namespace {

using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

// The wait loop tests with <=, so a pass that starts just under this limit may carry the wait
// slightly past two seconds.
constexpr int kStopWaitMs = 2000;
// Compared with >, so 50 tasks pass false as the second argument of SaveDataFile and 51 pass true.
constexpr int32_t kProgressBoxTaskCount = 50;

// Holds g_TaskLock only while counting. The result can be out of date as soon as it is returned,
// which is enough for a caller that polls.
int32_t RunningDownloads() {
    CoreLockGuard guard(g_TaskLock);
    return g_RunningTasks.Count();
}

} // namespace

// The exchange lets one exit through at a time: a second Exit command that arrives while a
// question is open, or while the wait loop handles events, finds 1 and returns. Once the questions
// are passed the flag stays 1.
void TSurnakelmain::DownButExitClick(bool askQuestions) {
    if (g_ExitRequested.exchange(1) == 1)
        return;
    if (askQuestions) {
        // Both counters go into one question: 2 and 1 make a text that starts with "3 ". With a
        // sum of 0 nothing is asked.
        const int32_t running = g_RunningTaskQuan + g_LBRunningQuan;
        if (running > 0 &&
            Dialogs().boxes.Show(std::to_string(running) + " " + Text(TextId::g_String1_39), "",
                                 MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) {
            // Cleared again because the window stays open; left at 1, it would make each later
            // Exit command return at the first test.
            g_ExitRequested = 0;
            return;
        }
        // Unlike the question above, this one offers no way to go on: while g_SnifferRunning is 1,
        // an exit that asks questions ends here.
        if (g_SnifferRunning == 1) {
            Dialogs().boxes.Show(Text(TextId::KV50String16), "", MsgButtons::Ok, MsgIcon::Warning);
            g_ExitRequested = 0;
            return;
        }
    }
    RunExitSequence();
}

void TSurnakelmain::RunExitSequence() {
    // Both flags are set before WaitForRunningDownloads handles events, so code called from there
    // already sees that the window is closing.
    g_AppClosing = 1;
    closing_ = true;

    // The wait below runs the event loop, in which timers left on would still fire in the middle
    // of the exit.
    SetTimersEnabled(false);
    tray_->Remove();
    StopAllTasks(STOP_MODE_ALL);
    // Limited in time, so the exit goes on even if some downloads have not stopped.
    WaitForRunningDownloads();
    StopAllProxyVerifiers();

    // A background save still writing would be cut off when the process
    // ends; the exit's own save follows it.
    WaitForTaskChangeSaves();
    // A failed save is reported but does not stop the exit; the layout is still written and the
    // window still closes.
    if (!SaveDataFile(g_DataFileName, g_TaskQuan > kProgressBoxTaskCount))
        Dialogs().boxes.Show(Text(TextId::g_String1_85), "", MsgButtons::Ok, MsgIcon::Error);
    // Comes before close() because the sizes are read from the live splitters and the floating
    // window.
    WriteLayoutAtExit();

    close();
    if (options_.OnClosed)
        options_.OnClosed();
}

// Ends when the running list is empty or the time is up. Events are handled in each pass so that
// the window's thread keeps serving them, and the short sleep keeps the loop from spinning when
// there are none.
void TSurnakelmain::WaitForRunningDownloads() {
    QElapsedTimer waited;
    waited.start();
    while (RunningDownloads() > 0 && waited.elapsed() <= kStopWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Writes into an existing kv.ini only; without the file, nothing is stored.
void TSurnakelmain::WriteLayoutAtExit() {
    plat::TIniFile ini(g_InstallDir + "/kv.ini");
    if (!ini.Exists())
        return;
    ini.WriteString("General", "TaskListColumnsID", TaskListColumnsID);
    ini.WriteString("General", "TaskListColumnWidth", TaskListColumnWidth);
    ini.WriteString("General", "DisplayColumns", DisplayColumns);
    ini.WriteString("General", "FinishTaskListColumnsID", FinishTaskListColumnsID);
    ini.WriteString("General", "FinishTaskListColumnWidth", FinishTaskListColumnWidth);
    ini.WriteString("General", "FinishDisplayColumns", FinishDisplayColumns);
    for (size_t i = 0; i < g_RecentUrls.size(); ++i)
        ini.WriteString("RecentDownURL", "URL" + std::to_string(i + 1), g_RecentUrls[i]);

    // Gives 0 for an index the splitter does not have, which the loop below then skips.
    const auto panelSize = [this](const char* splitter, int index) {
        const QList<int> sizes = Control<QSplitter>(splitter)->sizes();
        return index < sizes.size() ? sizes[index] : 0;
    };
    const std::pair<const char*, int> panels[] = {
        {"LiveBroadcastVSTPanelHeight", panelSize("LiveBroadcastSplitter1", 0)},
        {"DownTaskTreeByFileTypePanelWidth",
         qtp::DesignedWidth(panelSize("DownMainSplitter", 0),
                            Control<QWidget>("DownTaskTreeByFileTypeVST")->font())},
        {"DetailAreaHeight", panelSize("HelpIPListSplitter", 1)}};
    for (const auto& [key, size] : panels) {
        // QSplitter reports 0 for a hidden or collapsed pane. Skipping it keeps the size stored
        // earlier instead of replacing it with 0.
        if (size > 0)
            ini.WriteInteger("Panels", key, size);
    }

    // The saved position is the fallback; a position reported by the floating window has its
    // negative parts raised to 0, so (-15, 300) is stored as (0, 300).
    int32_t left = NotifyLeft;
    int32_t top = NotifyTop;
    if (Openers().FloatWinPosition(left, top)) {
        left = left < 1 ? 0 : left;
        top = top < 1 ? 0 : top;
    }
    ini.WriteInteger("Display", "NotifyLeft", left);
    ini.WriteInteger("Display", "NotifyTop", top);
    // Keys count from 1 and stop at Folder10: of twelve folders, the first ten are written.
    for (size_t i = 0; i < g_RecentFolders.size() && i < 10; ++i)
        ini.WriteString("RecentFolder", "Folder" + std::to_string(i + 1), g_RecentFolders[i]);
}

} // namespace kv::ui
