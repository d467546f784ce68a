// The window services of the detail area and the task commands: connection
// threads write rows of the base information and lines of the connection
// logs, a finished download repaints the block map, a finished task shown
// gets the detail items of a finished task and the task buttons follow the
// selection, all on the user-interface thread.
#include <string>

#include "core/task_table.h"
#include "platform/ui_queue.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/detail/connection_log_view.h"
#include "ui/detail/detail_area.h"
#include "ui/detail/zip_preview_pane.h"
#include "ui/main/main_window_services.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {

void MainWindowServices::SetTaskBaseInfoText(std::int32_t row, const std::string& text) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (queue.IsUiThread())
        ui::SetTaskBaseInfoText(row, text);
    else
        queue.PostCall([row, text] { ui::SetTaskBaseInfoText(row, text); });
}

void MainWindowServices::RepaintBlockMap() {
    g_BlockMapRefreshRequested = 1;
    WakeBlockMapPainter();
}

void MainWindowServices::ResetDetailPaneForFinishedTask() {
    // Callers ask for the task shown at the moment of the call; by the time
    // the user-interface thread takes it another task may be shown.
    const std::int32_t task = g_SelectedTask;
    const auto reset = [task] {
        if (task > 0 && g_SelectedTask == task)
            ui::ShowFinishedTaskDetailItems();
    };
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (queue.IsUiThread())
        reset();
    else
        queue.PostCall(reset);
}

void MainWindowServices::ConnectionLogLineAdded(std::int32_t task, std::int32_t connection,
                                                const std::string& line, bool restarted) {
    ui::ConnectionLogLineAdded(task, connection, line, restarted);
}

void MainWindowServices::ClearConnectionLogView(std::int32_t task, std::int32_t connection) {
    ui::ClearConnectionLogView(task, connection);
}

void MainWindowServices::ShowZipPreviewState(std::int32_t task) {
    plat::UiQueue::Instance().PostCall([task] {
        if (task == g_SelectedTask)
            ui::ShowZipPreviewState(task);
    });
}

void MainWindowServices::FillZipPreview(std::int32_t task) {
    plat::UiQueue::Instance().PostCall([task] { ui::FillZipPreview(task, 0); });
}

void MainWindowServices::ZipPreviewLogLineAdded(std::int32_t task, const std::string& line) {
    plat::UiQueue::Instance().PostCall([task, line] { ui::ZipPreviewLogLineAdded(task, line); });
}

void MainWindowServices::UpdateTaskButtons() {
    plat::OnUiThread([] { ui::UpdateTaskButtons(); });
}

} // namespace kv::ui
