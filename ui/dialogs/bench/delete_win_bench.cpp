// kv-delete-bench (built by bench/CMakeLists.txt): empties a recycle bin of
// 1,000 and of 10,000 finished tasks with the delete dialog, offscreen, with
// "Also move downloaded file?" checked; every task's (empty) file is
// removed.  Prints the time of each pass and its milliseconds per task
// (the dialog waits 2 ms after every task).  Exits 1 when a pass takes more
// than 3 ms per task or leaves a task or a file behind.
//
//   kv-delete-bench [--tasks 1000,10000]
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/task_table.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/delete_win.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTargetMsPerTask = 3.0;

// Fills the table with `count` finished recycle-bin tasks, each with an
// empty file in `folder`.
void FillBin(const std::string& folder, int count) {
    kv::ResetTaskTable();
    for (int n = 1; n <= count; ++n) {
        kv::DownTaskInfo t;
        const std::string name = "file" + std::to_string(n) + ".zip";
        t.Url = "http://127.0.0.1/" + name;
        t.TaskStatus = kv::TASK_STATUS_FINISHED;
        t.FinishRate = 100;
        t.Category = "DELETED";
        t.OldCategory = "Downloaded";
        t.DownToPath = folder + "/";
        const int32_t task = kv::g_DownTaskInfo.Append(t);
        kv::g_DownTaskInfo.SetLocalFile(task, folder + "/" + name);
        std::FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
        if (f != nullptr)
            std::fclose(f);
    }
    kv::g_RecycledTaskQuan = count;
}

// Runs one pass; false when something stayed behind.
bool Pass(int count, double& milliseconds) {
    kv::test::TempDir folder("kvdeletebench");
    FillBin(folder.path(), count);
    kv::dialogs::TDeleteWin dialog(1, {});
    dialog.show();
    QApplication::processEvents();
    dialog.findChild<QCheckBox*>(QStringLiteral("chkDeleteFile"))->setChecked(true);
    const auto start = std::chrono::steady_clock::now();
    dialog.findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
    const auto end = std::chrono::steady_clock::now();
    milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    bool clean = fs::is_empty(folder.path()) && kv::g_RecycledTaskQuan == 0;
    for (int n = 1; n <= count; ++n)
        clean = clean && kv::g_DownTaskInfo.At(n).TaskStatus == kv::TASK_STATUS_DELETED;
    return clean;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::vector<int> sizes{1000, 10000};
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--tasks") {
            sizes.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::atoi(item.c_str()));
        }
    bool ok = true;
    for (int count : sizes) {
        if (count <= 0)
            continue;
        double ms = 0;
        const bool clean = Pass(count, ms);
        const double perTask = ms / count;
        std::printf("delete: %d tasks %.0f ms, %.3f ms per task (target %.1f)%s\n", count, ms,
                    perTask, kTargetMsPerTask, clean ? "" : ", tasks or files left behind");
        ok = ok && clean && perTask <= kTargetMsPerTask;
    }
    return ok ? 0 : 1;
}
