/*
 * Holds the task lists' shared state; one call puts it, along with g_ListResizing, back to zero or
 * empty.
 */
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

int32_t g_LBGroupSelected = 0;
int32_t g_TaskTreeBusy = 0;
std::string g_SelectedLBKey;
int32_t g_LBRecordsViewMode = 0;

void ResetTaskListGlobals() {
    g_LBGroupSelected = 0;
    g_TaskTreeBusy = 0;
    g_ListResizing = 0;
    g_SelectedLBKey.clear();
    g_LBRecordsViewMode = 0;
}

} // namespace kv::ui
