/*
 * Hands callers the installed hooks or, while none are set, the window's own commands, so that a
 * replacement can be swapped in and undone.
 */
#include "ui/tasks/task_command_hooks.h"

#include "ui/tasks/task_commands.h"

namespace kv::ui {

namespace {
TaskCommandHooks* g_Hooks = nullptr;
} // namespace

TaskCommandHooks& TaskCommands() {
    return g_Hooks != nullptr ? *g_Hooks : TaskCommandsOfTheWindow();
}

TaskCommandHooks* SetTaskCommands(TaskCommandHooks* hooks) {
    TaskCommandHooks* previous = g_Hooks;
    g_Hooks = hooks;
    return previous;
}

} // namespace kv::ui
