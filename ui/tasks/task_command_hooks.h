// The task commands (start, stop, stop all, edit) as the task list and the
// category tree reach them.  Each method's body is a plain stand-in
// (task_command_hooks.cpp) until the task commands replace it; tests install
// a subclass to see which commands were asked for.
//
// User-interface thread only.
#pragma once

namespace kv::ui {

// What StopAllTasks stops.
enum class StopMode { Running, Queue, Schedules, All };

class TaskCommandHooks {
public:
    virtual ~TaskCommandHooks() = default;
    // PMKStartDownClick / PMKStopDownClick on the selected rows.
    virtual void StartSelectedTasks() {}
    virtual void StopSelectedTasks() {}
    // TSurnakelmain.OpenEditTaskDialog for the selected task.
    virtual void OpenEditTaskDialog() {}
    virtual void StopAllTasks(StopMode /*mode*/) {}
    // The category dialog in its new-category mode (modal).
    virtual void ShowNewCategoryDialog() {}
    // The dialog that chooses the visible root nodes of the category tree.
    virtual void ShowDefineCategoryTree() {}
    // The columns dialog in mode 0 (unfinished layout), 1 (finished layout)
    // or 2 (recordings list).
    virtual void ShowColumnsDialog(int /*mode*/) {}
};

// The hooks in use (the stand-ins unless a test installed others).
TaskCommandHooks& TaskCommands();
// Installs `hooks` (nullptr = the stand-ins); returns the previous one.
TaskCommandHooks* SetTaskCommands(TaskCommandHooks* hooks);

} // namespace kv::ui
