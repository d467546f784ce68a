#include "ui/tasks/child_tasks.h"

#include "core/core_lock.h"
#include "core/task_table.h"

namespace kv::ui {

ChildTasks::ChildTasks() {
    // Connection threads re-parent the tasks of a folder under the lock.
    CoreLockGuard lock(g_TaskLock);
    children_.resize(static_cast<size_t>(g_DownTaskInfo.Count()) + 1);
    const auto count = static_cast<int32_t>(children_.size()) - 1;
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t parent = g_DownTaskInfo.At(n).ParentTaskID;
        // A task naming itself is not its own child.
        if (parent > 0 && parent <= count && parent != n)
            children_[static_cast<size_t>(parent)].push_back(n);
    }
}

const std::vector<int32_t>& ChildTasks::Of(int32_t parent) const {
    static const std::vector<int32_t> none;
    return parent > 0 && static_cast<size_t>(parent) < children_.size()
               ? children_[static_cast<size_t>(parent)]
               : none;
}

} // namespace kv::ui
