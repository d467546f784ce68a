// What the task dialogs ask of the main window, behind one small interface
// that the main window installs at start-up (tests install their own).
// Until something is installed the defaults below serve.  User-interface
// thread only.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace kv::dialogs {

class TaskDialogLinks {
public:
    virtual ~TaskDialogLinks() = default;

    // The window the dialogs are modal to; nullptr: no owner.
    virtual QWidget* MainWindow() { return nullptr; }
    // Moves or inserts a folder at the front of g_RecentFolders.
    virtual void PushRecentFolder(const std::string& folder);
    // Rebuilds the detail area for g_SelectedTask, as a selection change of
    // the task list does.
    virtual void RefreshSelectedTaskDetails() {}
    // Repaints the focused row of the task list.
    virtual void InvalidateFocusedTaskRow() {}
    // The site dialog: edit site-manager entry `entry` (1-based), or add a
    // new entry for `host`.
    virtual void OpenSiteDialogToEdit(int32_t /*entry*/) {}
    virtual void OpenSiteDialogToAdd(const std::string& /*host*/) {}
    // The category dialog, creating a category for the asking page (1 the
    // single-URL page, 2 the URL list).
    virtual void OpenCategoryDialog(int32_t /*askingPage*/) {}
};

TaskDialogLinks& GetTaskDialogLinks();
// Installs `links` (nullptr: the defaults) and returns the previous one.
TaskDialogLinks* SetTaskDialogLinks(TaskDialogLinks* links);

} // namespace kv::dialogs
