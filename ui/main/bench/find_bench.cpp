// kv-find-bench (built by bench/CMakeLists.txt): the find dialog over a
// small and a large task table in the whole main window, offscreen.
//
//   kv-find-bench [--small N] [--large N]
//
// Every task is a stopped download; every tenth holds the searched text in
// its URL, every tenth after that in its folder and every tenth after that
// in its comment, so a tenth of the table matches each checked field.  The
// search runs with all three fields checked, rows and progress included.
// Prints the time of each search and per task against the targets (at most
// 10 us per task, the large table at most 12 times the small one); exits 1
// when one is missed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/text.h"
#include "ui/dialogs/find_win.h"
#include "ui/main/bench/bench_installation.h"
#include "ui/main/main_window.h"

namespace {

constexpr double kTargetUsPerTask = 10;
constexpr double kMostGrowth = 12;

// Fills the table; returns how many tasks hold the needle.
size_t MakeTasks(int32_t count) {
    kv::ResetTaskTable();
    size_t needles = 0;
    for (int32_t n = 1; n <= count; ++n) {
        kv::DownTaskInfo t;
        const std::string name = std::to_string(n) + ".zip";
        t.Url = "http://127.0.0.1:9/files/" + std::string(n % 10 == 1 ? "needle/" : "") + name;
        t.FileName = name;
        t.LocalFile = "/nonexistent/kv-bench/" + name;
        t.DownToPath = n % 10 == 2 ? "c:\\Needle\\" : "c:\\downloads\\";
        t.Memo = n % 10 == 3 ? "a NEEDLE here" : "nothing to see";
        t.Category = "DOWNLOADED";
        t.TaskDate = "2026-05-06 10:00:00";
        t.ListOrder = n;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        kv::g_DownTaskInfo.Append(std::move(t));
        needles += n % 10 >= 1 && n % 10 <= 3 ? 1 : 0;
    }
    kv::g_TaskTotalQuan = count;
    return needles;
}

class Bench {
public:
    Bench() {
        window_ = std::make_unique<kv::ui::TSurnakelmain>();
        window_->resize(1280, 800);
        window_->show();
        QApplication::processEvents();
    }

    // Milliseconds of one search for the needle; `found` gets the rows.
    double Search(size_t& found) {
        kv::dialogs::TFindWin& find = kv::dialogs::FindWin();
        find.show();
        QApplication::processEvents();
        for (const char* field : {"RButURL", "RButFileName", "RButMemo"})
            find.findChild<QCheckBox*>(field)->setChecked(true);
        find.findChild<QComboBox*>("SearchKVTaskBy")->setEditText(QStringLiteral("needle"));
        const auto start = std::chrono::steady_clock::now();
        find.findChild<QPushButton*>("ButtOK")->click();
        QApplication::processEvents();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        found = find.Results().size();
        find.hide();
        return ms;
    }

private:
    kv::test::BenchInstallation installation_{"kvfind"};
    std::unique_ptr<kv::ui::TSurnakelmain> window_;
};

} // namespace

int main(int argc, char** argv) {
    int32_t small = 10000;
    int32_t large = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--small")
            small = kv::plat::StrToIntDef(argv[i + 1], small);
        else if (option == "--large")
            large = kv::plat::StrToIntDef(argv[i + 1], large);
    }
    if (small < 1 || large < small) {
        std::fprintf(stderr, "usage: kv-find-bench [--small N] [--large N]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Bench bench;
    bool met = true;
    double times[2] = {0, 0};
    const int32_t sizes[2] = {small, large};
    for (int k = 0; k < 2; ++k) {
        const size_t needles = MakeTasks(sizes[k]);
        size_t found = 0;
        times[k] = bench.Search(found);
        const double perTask = times[k] * 1000.0 / sizes[k];
        const bool ok = perTask <= kTargetUsPerTask && found == needles;
        std::printf(
            "find over %7d tasks %9.1f ms  %6.2f us/task (target %4.1f)  %zu of %zu rows  %s\n",
            sizes[k], times[k], perTask, kTargetUsPerTask, found, needles, ok ? "ok" : "MISSED");
        met &= ok;
    }
    const double growth = times[0] > 0 ? times[1] / times[0] : 0;
    const bool grew = growth <= kMostGrowth;
    std::printf("large / small %27.1f x      (target %4.1f x)  %s\n", growth, kMostGrowth,
                grew ? "ok" : "MISSED");
    return met && grew ? 0 : 1;
}
