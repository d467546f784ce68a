/*
 * Holds the interface through which the task dialogs reach the main window: an installed object if
 * there is one, otherwise a built-in default.
 */
#include "ui/dialogs/add_task_win_links.h"

#include <algorithm>

#include "core/settings.h"

namespace kv::dialogs {

namespace {

TaskDialogLinks g_defaultLinks;
TaskDialogLinks* g_links = nullptr;

} // namespace

void TaskDialogLinks::PushRecentFolder(const std::string& folder) {
    const auto it = std::find(g_RecentFolders.begin(), g_RecentFolders.end(), folder);
    // The comparison is exact, so spellings that differ in case stay separate entries.
    if (it != g_RecentFolders.end())
        g_RecentFolders.erase(it);
    g_RecentFolders.insert(g_RecentFolders.begin(), folder);
}

TaskDialogLinks& GetTaskDialogLinks() {
    return g_links != nullptr ? *g_links : g_defaultLinks;
}

TaskDialogLinks* SetTaskDialogLinks(TaskDialogLinks* links) {
    TaskDialogLinks* previous = g_links;
    g_links = links;
    return previous;
}

} // namespace kv::dialogs
