// kv-task-list-bench: the task list over 10,000 tasks with parents and
// children, and the data file of those tasks.
//
//   kv-task-list-bench [--tasks N]
//
// Prints each figure against its target: filling UNFINISH (100 ms),
// painting every visible row, a statistics-tick repaint (every task's speed
// changed, the rows in view whose texts changed painted) and 1,000 row
// refreshes of tasks that received bytes with the paint after them (16 ms
// each repaint), SaveDataFile and LoadDataFile (100 ms each).  Exits 1 when
// a figure misses its target.  The fill grows with the tasks alone: at
// --tasks 100000 it takes at most 11 times what it takes at 10,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/text.h"
#include "ui/tasks/task_list_fill.h"
#include "ui/tasks/task_list_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

double Measure(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle of five runs, after one that warms the caches.
double MeasureSteady(const std::function<void()>& step) {
    step();
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(Measure(step));
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

bool Report(const char* what, double ms, double targetMs) {
    const bool met = ms <= targetMs;
    std::printf("%-40s %9.2f ms  (target %6.1f ms)  %s\n", what, ms, targetMs,
                met ? "ok" : "MISSED");
    return met;
}

// Every fifth task is a folder with four children; the rest are single
// downloads in mixed states.
void MakeTasks(int32_t count) {
    int32_t parent = 0;
    for (int32_t n = 1; n <= count; ++n) {
        kv::DownTaskInfo t;
        t.Url = "http://127.0.0.1:9/files/" + std::to_string(n) + ".zip";
        t.FileName = std::to_string(n) + ".zip";
        t.LocalFile = "/tmp/kv-bench/" + t.FileName;
        t.DownToPath = "c:\\downloads\\";
        t.Category = "UNFINISH";
        t.TaskDate = "2026-05-06 10:00:00";
        t.Size = static_cast<uint32_t>(n) * 4096;
        t.ListOrder = n;
        t.TaskStatus = n % 7 == 0 ? kv::TASK_STATUS_DOWNLOADING : kv::TASK_STATUS_STOPPED;
        t.FinishRate = n % 100;
        if (n % 5 == 1) {
            t.SubTaskType = kv::SUBTASK_CHILDREN;
            t.Size = 4;
            t.Url = "ftp://127.0.0.1/folder" + std::to_string(n) + "/";
            parent = n;
        } else {
            t.ParentTaskID = parent;
        }
        kv::g_DownTaskInfo.Append(std::move(t));
    }
}

} // namespace

int main(int argc, char** argv) {
    int32_t tasks = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--tasks")
            tasks = kv::plat::StrToIntDef(argv[i + 1], tasks);
    if (tasks < 1) {
        std::fprintf(stderr, "usage: kv-task-list-bench [--tasks N]\n");
        return 2;
    }
    kv::ui::TaskListProbe probe(argc, argv, 1280, 800);
    kv::ResetSettings();
    kv::SetBuiltInCategories();
    MakeTasks(tasks);
    std::printf("%d tasks\n", tasks);
    kv::g_CurrentCategoryKey = "UNFINISH";

    bool met = true;
    met &= Report("fill UNFINISH", Measure([&] { probe.Fill("UNFINISH"); }), 100);
    probe.ExpandAll();
    met &= Report("paint the visible rows", MeasureSteady([&] { probe.PaintVisibleRows(); }), 16);
    // Every task's speed changes; the rows of running tasks show it.
    met &= Report("statistics-tick repaint", MeasureSteady([&] {
                      for (int32_t n = 1; n <= tasks; ++n)
                          kv::g_DownTaskInfo.At(n).Speed += 512;
                      probe.RepaintChangedRows();
                  }),
                  16);
    // 1,000 tasks that received bytes, the rows in view among them.
    met &= Report("1,000 RefreshTaskRow and a repaint", Measure([&] {
                      for (int32_t n = 1, done = 0; done < 1000 && n <= tasks; ++n)
                          if (kv::g_DownTaskInfo.At(n).SubTaskType == kv::SUBTASK_NONE) {
                              kv::g_DownTaskInfo.At(n).RecvTotalBytes += 4096;
                              kv::ui::RefreshTaskRow(n, 0);
                              ++done;
                          }
                      probe.PaintPending();
                  }),
                  16);

    const std::string path = "/tmp/kv-task-list-bench.kvt";
    met &= Report("SaveDataFile", Measure([&] { kv::SaveDataFile(path, false); }), 100);
    met &= Report("LoadDataFile", Measure([&] { kv::LoadDataFile(path); }), 100);
    kv::plat::DeleteFile(path);
    return met ? 0 : 1;
}
