#include "core/task_data_saves.h"

#include "core/data_file.h"
#include "core/task_table.h"

namespace kv {

bool SaveChangedDataFile() {
    if (g_TaskDataChanged.exchange(0) == 0)
        return true;
    if (!g_DataFileName.empty() && SaveDataFile(g_DataFileName, false))
        return true;
    g_TaskDataChanged = 1;
    return false;
}

void SaveDataFileTimerTick() {
    if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan >= 1)
        SaveChangedDataFile();
}

void SaveTaskChange() {
    g_TaskDataChanged = 1;
    SaveChangedDataFile();
}

} // namespace kv
