// kv-add-task-list (built by bench/CMakeLists.txt): the add-task dialog's URL list with many
// pending URLs, offscreen.  The list page is shown with every URL as a row, then OK adds one task
// per row and saves the data file.
//
//   kv-add-task-list --rows N
//
// Prints the time to show the list, the time OK took, and the peak memory
// the run added per row.  bench/add-task-list runs it for 10,000 and
// 100,000 rows and checks the targets.
#include <sys/resource.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/process_memory.h"
#include "core/category_table.h"
#include "core/data_file.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/add_task_win.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Resident memory now, in KiB.
using kv::bench::PeakKiB;
using kv::bench::ResidentKiB;

} // namespace

int main(int argc, char** argv) {
    int rows = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--rows")
            rows = kv::plat::StrToIntDef(argv[i + 1], rows);
    if (rows < 2) {
        std::fprintf(stderr, "usage: kv-add-task-list --rows N (N >= 2)\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    kv::test::TempDir install{"kvaddlistbench"};
    kv::test::TempDir dest{"kvaddlistdest"};
    kv::g_InstallDir = install.path();
    kv::plat::SetInstallFolder(kv::g_InstallDir);
    kv::SetBuiltInCategories();
    kv::DefaultDownToPath = dest.path() + "/";
    kv::g_DataFileName = install.File("bench.kvt");
    kv::dialogs::AddDownTaskWin(); // created before the baseline
    for (int i = 0; i < rows; ++i)
        kv::AddPendingUrl(
            {"http://127.0.0.1:9/files/part" + std::to_string(i) + ".bin", {}, {}, {}});
    const long baseline = ResidentKiB();

    long listed = 0;
    Clock::time_point shown;
    Clock::time_point okDone;
    const Clock::time_point start = Clock::now();
    QTimer::singleShot(0, [&] {
        shown = Clock::now();
        listed = ResidentKiB() - baseline;
        kv::dialogs::AddDownTaskWin().findChild<QPushButton*>("ButtOK")->click();
        okDone = Clock::now();
    });
    kv::dialogs::OpenPendingUrlsDialog();
    const long added = PeakKiB() - baseline;
    const bool allAdded = kv::g_TaskQuan == rows;
    std::printf("rows %d: list shown in %.3f s (+%ld KiB, %.2f KiB per row), OK in %.3f s, "
                "total %.3f s, peak +%ld KiB (%.2f KiB per row), %d tasks%s\n",
                rows, Seconds(start, shown), listed, static_cast<double>(listed) / rows,
                Seconds(shown, okDone), Seconds(start, okDone), added,
                static_cast<double>(added) / rows, kv::g_TaskQuan.load(),
                allAdded ? "" : " (NOT ALL ADDED)");
    return allAdded ? 0 : 1;
}
