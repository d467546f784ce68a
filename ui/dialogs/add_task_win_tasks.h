// The task work of the add-task dialog's OK, without windows: a new task
// from the single-URL page, an edit of an existing task and the tasks of the
// URL list.  The table, queues and counters change under g_TaskLock; the
// window work (rows, counters, queue message, connection start) happens
// after it is released.  User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/task_records.h"

namespace kv::dialogs {

// What OK reads from the dialog before any branch.
struct TaskDialogValues {
    std::string Url;      // trimmed (single page)
    std::string Folder;   // trimmed, in its normal form
    std::string FileName; // single page: the typed name
    std::string Referer;  // trimmed (single page)
    std::string Memo;     // single page
    std::string CategoryKey = "DOWNLOADED";
    int32_t Connections = 1;
    uint8_t Authentication = 0;
    std::string AuthName;
    std::string AuthPassword;
    std::string PlanText; // "yyyymmddhhmmss" or empty
    uint8_t RangeFlag = 0;
    int64_t RangeFrom = 0;
    int64_t RangeTo = 0;
    uint8_t SplitFlag = 0;
    int64_t SplitSize = 0;
    std::string ZipPassword;
    uint8_t AutoDownloadUrls = 0;
    uint8_t OnlyDownloadRtspLinks = 0;
    uint8_t MmsHttpStream = 0;
    uint8_t RtspHttpStream = 0;
    uint8_t MmsRTSPStream = 0;
    uint8_t UseProxyServer = 0;
    uint8_t UseMultiProxyServer = 0;
    bool DownloadNow = false;
};

// A new task of the single-URL page: appended, queued when DownloadNow
// (else counted as scheduled when planned), the queue start posted and the
// rows and counters refreshed.  Returns its number; 0 when the table is
// full, or when the data file could not hold its record, which is refused
// as AddDownTask refuses it (ReportTaskTooLong) with nothing added.
int32_t AppendTaskRecord(const TaskDialogValues& values);

// Whether the dialog's values would change the task.
bool EditChangesTask(const DownTaskInfo& task, const TaskDialogValues& values);

// Whether the data file could still hold the task's record with the
// dialog's values written into it (TaskRecordFits).  Under g_TaskLock.
bool TaskEditFits(const DownTaskInfo& task, const TaskDialogValues& values);

// Writes the dialog's values into task `task` (not downloading) and keeps the
// schedule and error counters right; protocolChanged clears the progress of
// an unfinished task so that it starts over.
void ApplyTaskEdit(int32_t task, const TaskDialogValues& values, bool protocolChanged);

// "Download immediately" after an edit: queues the task when MaxDownTaskQuan
// downloads run, else starts its first connection at once.  `part` is the
// row part passed to RefreshTaskRow.
void StartEditedTask(int32_t task, uint8_t part);

// One checked row of the URL list.
struct ListRow {
    std::string Url; // as accepted
    std::string Name;
    std::string ZipEntryName;
};

// Whether the task records of rows, made with the dialog's values, would fit
// the data file (TaskRecordFits); a row whose record would not is refused.
// One record made from the values serves every row.
class ListRowFit {
public:
    explicit ListRowFit(const TaskDialogValues& values);
    bool operator()(const ListRow& row);

private:
    DownTaskInfo draft_;
};

// Outcome of adding the URL list.
struct ListAddResult {
    int32_t Accepted = 0;
    int32_t Added = 0;
    bool RolledBack = false;
};

// Adds one task per row with one growth of the table.  rowDone(i) is called
// after the i-th task is in place (for the gauge and the message loop).  A
// row whose record the data file could not hold is left out (the caller
// refuses such rows before, with ListRowFit, and counts what was not added).  A
// failure while the records are filled cuts the table back to the rows
// completed.  The queue start is posted after the pass.
ListAddResult AddListTasks(const std::vector<ListRow>& rows, const TaskDialogValues& values,
                           const std::function<void(int32_t)>& rowDone);

} // namespace kv::dialogs
