// What the task commands ask of the detail area below the task list: the
// detail area fills these in when it is installed, and until then they do
// nothing.  User-interface thread only.
#pragma once

#include <functional>

namespace kv::ui {

struct TaskDetailLinks {
    // The task list's selection changed: the detail area follows it.
    std::function<void()> selectionChanged;
    // The task the detail area shows is gone: its panes are emptied.
    std::function<void()> clearPanes;
};

TaskDetailLinks& DetailLinks();

// Calls the link when one is set.
void TaskSelectionChanged();
void ClearTaskDetail();

} // namespace kv::ui
