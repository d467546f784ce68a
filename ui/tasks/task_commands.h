// The task commands of the Downloads page: start, stop, restart, start all,
// stop all (StopAllTasks and its modes), change, add, and the enabled state
// of the commands.
//
// The commands on tasks take the task numbers of the selected rows in list
// order (SelectedTaskNumbers); queue and counter changes are made under
// g_TaskLock, as the engine makes them when a task ends, and every window
// call is made after the lock is released.  A command over many tasks looks
// each task up once (the children of parents through one pass over the
// table), repaints the category tree and sets the commands' states once at
// its end, and shows the progress box once it runs past half a second
// (command_progress.h).  Other parts of the program (the watchdog, the
// scheduler, URLs from outside, the exit) call StartAllTasks and
// StopAllTasks directly.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::ui {

class MainFrame;

// Stop modes of StopAllTasks.
constexpr uint8_t STOP_MODE_ALL = 0;           // empty the download queue, stop every download
constexpr uint8_t STOP_MODE_RUNNING = 1;       // stop every running download
constexpr uint8_t STOP_MODE_QUEUE = 2;         // empty the download queue
constexpr uint8_t STOP_MODE_SCHEDULES = 3;     // clear every task's schedule
constexpr uint8_t STOP_MODE_SCHEDULER_END = 4; // as ALL; recordings in the queue keep their status

// The task numbers of the task list's selected rows, in list order (depth
// first); empty without a window.
std::vector<int32_t> SelectedTaskNumbers();

// Puts a task on the queue of its kind with `status` (5 start or resume, 6
// start from zero); a failed task leaves the error count.
void EnqueueTask(int32_t task, int32_t status);

// PMKStartDownClick, PMKStopDownClick, PMKRestartDownClick on `tasks`.
void StartTasks(const std::vector<int32_t>& tasks);
void StopTasks(const std::vector<int32_t>& tasks);
void RestartTasks(const std::vector<int32_t>& tasks);
// PMKAllDownClick: every stopped or failed download of the table.
void StartAllTasks();
// One of the STOP_MODE_ codes.
void StopAllTasks(uint8_t mode);

// RkChanTaskClick: the first of `tasks` unless it is a recording.
void ChangeTask(const std::vector<int32_t>& tasks);
// The add-task dialog for a new task / on task `task` (nothing below 1).
void OpenAddTaskDialog();
void OpenEditTaskDialog(int32_t task);

// The start, stop, restart and delete commands by the selected tasks.
void UpdateTaskButtons();
// The task popup's enabled states and "Open with" captions (OnPopup).
void TaskPopupShowing(MainFrame& window);

// The task commands as the task list and the category tree request them
// (the hooks in use unless a test installed others).
class TaskCommandHooks;
TaskCommandHooks& TaskCommandsOfTheWindow();

// Connects the commands to their buttons and menu items and serves the task
// list's and the category tree's requests for them.
void InstallTaskCommands(MainFrame& window);

} // namespace kv::ui
