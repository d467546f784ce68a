/*
 * Holds the current set of task command hooks; while none is set, a default-constructed set
 * answers.
 */
#include "ui/main/task_command_hooks.h"

namespace kv::ui {

namespace {
TaskCommandHooks g_StandIns;
TaskCommandHooks* g_Hooks = nullptr;
} // namespace

TaskCommandHooks& TaskCommands() {
    return g_Hooks != nullptr ? *g_Hooks : g_StandIns;
}

// Returns the old pointer so the caller can restore it.
TaskCommandHooks* SetTaskCommands(TaskCommandHooks* hooks) {
    TaskCommandHooks* previous = g_Hooks;
    g_Hooks = hooks;
    return previous;
}

} // namespace kv::ui
