// kv-task-commands-bench (built by bench/CMakeLists.txt): the task commands
// over every row of a large list in the whole main window, offscreen.
//
//   kv-task-commands-bench [--tasks N]
//
// In "downloaded" (finished tasks, every 25th a folder with the next four as
// its children) Ctrl+A and Delete move every task to the recycle bin, and
// there Ctrl+A and Restore bring them back; then over as many stopped
// downloads in "unfinish" (every tenth with bytes but no partial file, which
// start all marks failed) start all queues them, stop all empties the queue,
// and Ctrl+A with Start and with Stop does the same for the selected rows.
// Prints the time of each command, its window updates included, against its
// target (1 s); exits 1 when one misses it.
#include <QApplication>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/text.h"
#include "ui/main/bench/bench_installation.h"
#include "ui/main/main_window.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"

namespace {

constexpr double kTargetMs = 1000;

double Measure(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Runs the command, then prints its time and what it left.
bool Report(const char* what, const std::function<void()>& command,
            const std::function<std::string()>& outcome) {
    const double ms = Measure(command);
    const bool met = ms <= kTargetMs;
    std::printf("%-30s %9.1f ms  (target %6.0f ms)  %-6s %s\n", what, ms, kTargetMs,
                met ? "ok" : "MISSED", outcome().c_str());
    return met;
}

kv::DownTaskInfo Download(int32_t n) {
    kv::DownTaskInfo t;
    t.Url = "http://127.0.0.1:9/files/" + std::to_string(n) + ".zip";
    t.FileName = std::to_string(n) + ".zip";
    t.LocalFile = "/nonexistent/kv-bench/" + t.FileName;
    t.DownToPath = "c:\\downloads\\";
    t.Category = "DOWNLOADED";
    t.TaskDate = "2026-05-06 10:00:00";
    t.ListOrder = n;
    t.ZibsQuan = 1;
    t.ZibDownLogs.resize(1);
    return t;
}

// Finished tasks; every 25th is a folder with the next four as children.
void MakeFinishedTasks(int32_t count) {
    int32_t parent = 0;
    for (int32_t n = 1; n <= count; ++n) {
        kv::DownTaskInfo t = Download(n);
        t.TaskStatus = kv::TASK_STATUS_FINISHED;
        t.FinishRate = 100;
        t.Size = static_cast<uint32_t>(n) * 4096;
        t.RecvTotalBytes = t.Size;
        if (n % 25 == 1) {
            t.SubTaskType = kv::SUBTASK_CHILDREN;
            t.Url = "ftp://127.0.0.1/folder" + std::to_string(n) + "/";
            parent = n;
        } else if (n % 25 <= 5) {
            t.ParentTaskID = parent;
        }
        kv::g_DownTaskInfo.Append(std::move(t));
    }
    kv::g_TaskTotalQuan = count;
}

void MakeStoppedTasks(int32_t count) {
    for (int32_t n = 1; n <= count; ++n) {
        kv::DownTaskInfo t = Download(n);
        t.TaskStatus = kv::TASK_STATUS_STOPPED;
        t.CanResume = 1;
        if (n % 10 == 0)
            t.RecvTotalBytes = 4096;
        kv::g_DownTaskInfo.Append(std::move(t));
    }
    kv::g_TaskTotalQuan = count;
}

class Bench {
public:
    Bench() {
        // Queued tasks stay queued: nothing connects.
        kv::MaxDownTaskQuan = 0;
        window_ = std::make_unique<kv::ui::TSurnakelmain>();
        window_->resize(1280, 800);
        window_->show();
        QApplication::processEvents();
    }

    // The category's rows, all selected as Ctrl+A selects them.
    void ShowAllSelected(const std::string& key) {
        kv::ui::SelectCategoryKey(*window_, key);
        QApplication::processEvents();
        window_->Control<QTreeView>("DorviskTaskVST")->selectAll();
        QApplication::processEvents();
    }

private:
    kv::test::BenchInstallation installation_{"kvcommands"};
    std::unique_ptr<kv::ui::TSurnakelmain> window_;
};

std::string Count(const char* what, int32_t value) {
    return std::string(what) + " " + std::to_string(value);
}

std::string InTheBin() {
    return Count("in the bin", kv::g_RecycledTaskQuan);
}

} // namespace

int main(int argc, char** argv) {
    int32_t tasks = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--tasks")
            tasks = kv::plat::StrToIntDef(argv[i + 1], tasks);
    if (tasks < 1) {
        std::fprintf(stderr, "usage: kv-task-commands-bench [--tasks N]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Bench bench;
    std::printf("%d tasks\n", tasks);
    bool met = true;

    MakeFinishedTasks(tasks);
    bench.ShowAllSelected("DOWNLOADED");
    met &= Report(
        "recycle (Ctrl+A, Delete)", [] { kv::ui::DeleteTasks(kv::ui::SelectedTaskNumbers()); },
        InTheBin);
    bench.ShowAllSelected("DELETED");
    met &= Report(
        "restore (Ctrl+A, Restore)", [] { kv::ui::RestoreTasks(kv::ui::SelectedTaskNumbers()); },
        InTheBin);

    kv::ResetTaskTable();
    MakeStoppedTasks(tasks);
    bench.ShowAllSelected("UNFINISH");
    met &= Report(
        "start all", [] { kv::ui::StartAllTasks(); },
        [] {
            return Count("queued", kv::g_QueuedTaskQuan) + ", " +
                   Count("failed", kv::g_ErrorTaskQuan);
        });
    met &= Report(
        "stop all", [] { kv::ui::StopAllTasks(kv::ui::STOP_MODE_ALL); },
        [] { return Count("queued", kv::g_QueuedTaskQuan); });
    bench.ShowAllSelected("UNFINISH");
    met &= Report(
        "start (Ctrl+A, Start)", [] { kv::ui::StartTasks(kv::ui::SelectedTaskNumbers()); },
        [] { return Count("queued", kv::g_QueuedTaskQuan); });
    met &= Report(
        "stop (Ctrl+A, Stop)", [] { kv::ui::StopTasks(kv::ui::SelectedTaskNumbers()); },
        [] { return Count("queued", kv::g_QueuedTaskQuan); });
    return met ? 0 : 1;
}
