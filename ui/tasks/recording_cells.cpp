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
    if (!task.PlanDownTime.empty())
        return 6;
    switch (ReadShared(task.TaskStatus)) {
    case TASK_STATUS_STOPPED:
        return task.CanResume != 0 ? kRecStoppedResumable : kRecStopped;
    case TASK_STATUS_DOWNLOADING:
    case 8:
    case 9:
        return 5;
    case TASK_STATUS_FINISHED:
        return task.ContinueState == 0   ? kRecFinished
               : task.ContinueState == 1 ? kRecFinishedContinued
                                         : kRecFinishedAtScheduleEnd;
    case TASK_STATUS_ERROR:
        return 4;
    case TASK_STATUS_QUEUED:
    case TASK_STATUS_QUEUED_NEW:
        return 30;
    case TASK_STATUS_MERGING:
        return 14;
    default:
        return -1;
    }
}

int RecordingCellImage(const DownTaskInfo& task, int content, bool expanded) {
    if (content == 0)
        return task.SubTaskType == SUBTASK_NONE ? RecordingStatusImage(task)
                                                : StatusImage(task, expanded);
    if (content == 1)
        return -1;
    return CellImage(task, content, expanded, "!");
}

} // namespace kv::ui
