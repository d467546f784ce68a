/*
 * Keeps one shared set of callbacks, created on first use, and runs each one only if it is filled.
 */
#include "ui/tasks/task_detail_links.h"

namespace kv::ui {

TaskDetailLinks& DetailLinks() {
    static TaskDetailLinks links;
    return links;
}

void TaskSelectionChanged() {
    if (DetailLinks().selectionChanged)
        DetailLinks().selectionChanged();
}

void ClearTaskDetail() {
    if (DetailLinks().clearPanes)
        DetailLinks().clearPanes();
}

} // namespace kv::ui
