/*
 * Overrides the shared task-list cells where a recording differs, by column number: column 1 shows
 * the file name without a picture, column 9 stays empty, and column 0 has its own status pictures.
 * Other columns fall through to CellText and CellImage.
 */
#include "ui/tasks/recording_cells.h"

#include "platform/paths.h"
#include "ui/tasks/task_list_cells.h"

namespace kv::ui {

std::string RecordingCellText(const DownTaskInfo& task, int content) {
    switch (content) {
    case 1:
        return task.SubTaskType == SUBTASK_CHILDREN ? std::string()
                                                    : plat::ExtractFileName(task.LocalFile);
    case 9:
        return {};
    default:
        return CellText(task, content);
    }
}

int RecordingStatusImage(const DownTaskInfo& task) {
    const int stopped = task.CanResume != 0 ? kRecStoppedResumable : kRecStopped;
    // ContinueState 0 gives picture 8, 1 gives 21, and any other value 22.
    const int finished = task.ContinueState == 0   ? kRecFinished
                         : task.ContinueState == 1 ? kRecFinishedContinued
                                                   : kRecFinishedAtScheduleEnd;
    return ChildlessStatusImage(task, stopped, finished);
}

int RecordingCellImage(const DownTaskInfo& task, int content, bool expanded) {
    // Only tasks without subtasks get the recording pictures; the rest use the ordinary
    // StatusImage, which also takes the expanded state.
    if (content == 0)
        return task.SubTaskType == SUBTASK_NONE ? RecordingStatusImage(task)
                                                : StatusImage(task, expanded);
    if (content == 1)
        return -1;
    return CellImage(task, content, expanded, "!");
}

} // namespace kv::ui
