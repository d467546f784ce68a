// The children of every task (the tasks whose ParentTaskID names it), in
// table order, from one pass over the task table, for the commands that walk
// the children of many parents.  A snapshot: tasks added or re-parented
// afterwards are not in it.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::ui {

class ChildTasks {
public:
    ChildTasks();
    // Empty for a task without children and for a number outside the table.
    const std::vector<int32_t>& Of(int32_t parent) const;

private:
    std::vector<std::vector<int32_t>> children_;
};

} // namespace kv::ui
