// kv-live-broadcast-page-bench (built by bench/CMakeLists.txt): the Live
// Broadcast page over a large broadcast table in the whole main window,
// offscreen.
//
//   kv-live-broadcast-page-bench [--channels N]
//
// The table holds N channels in 100 groups, every name holding the searched
// text.  Measures the tree's fill, a search where every entry is a hit (to
// its end, the window's loop served between its slices), and one repaint of
// the tree's visible rows, against 100 ms, 1 s and 16 ms; exits 1 when one
// is missed.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/text.h"
#include "ui/main/bench/bench_installation.h"
#include "ui/main/main_window.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void MakeBroadcasts(int32_t channels) {
    std::vector<int32_t> groups;
    for (int g = 0; g < 100; ++g) {
        kv::TLiveBroadcaseInfo e;
        e.Kind = kv::LB_KIND_GROUP;
        e.ParentID = kv::LB_ID_LIVE_BROADCAST;
        e.Name = "Group " + std::to_string(g);
        groups.push_back(kv::g_LiveBroadcastInfo.At(kv::AppendBroadcastEntry(e)).ID);
    }
    for (int32_t n = 0; n < channels; ++n) {
        kv::TLiveBroadcaseInfo e;
        e.Kind = kv::LB_KIND_CHANNEL;
        e.ParentID = groups[static_cast<size_t>(n % 100)];
        e.Name = "Radio station " + std::to_string(n);
        e.Location = "mms://127.0.0.1:9/live" + std::to_string(n);
        e.Memo = "music and news";
        kv::AppendBroadcastEntry(e);
    }
}

} // namespace

int main(int argc, char** argv) {
    int32_t channels = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--channels")
            channels = kv::plat::StrToIntDef(argv[i + 1], channels);
    if (channels < 1) {
        std::fprintf(stderr, "usage: kv-live-broadcast-page-bench [--channels N]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    kv::test::BenchInstallation installation{"kvlbpage"};
    bool met = true;
    {
        auto window = std::make_unique<kv::ui::TSurnakelmain>();
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        window->findChild<QToolButton*>("KVFunctionLiveBroadcast")->click();
        MakeBroadcasts(channels);
        kv::ui::LiveBroadcastPage& page = *kv::ui::LiveBroadcastPageOf();
        QTreeView* tree = window->findChild<QTreeView*>("LiveBroadcaseVST");

        auto start = Clock::now();
        page.RefillTree();
        tree->expandAll();
        QApplication::processEvents();
        const double fill = MsSince(start);

        window->findChild<QLineEdit*>("FindBroadcastName")->setText("Radio");
        start = Clock::now();
        // The search runs in slices on the window's loop: served until Start
        // is enabled again.
        QPushButton* startSearch = window->findChild<QPushButton*>("ButtStartSearchLB");
        startSearch->click();
        while (!startSearch->isEnabled())
            QApplication::processEvents();
        const double search = MsSince(start);
        const int hits = window->findChild<QTreeView*>("FindBroadcastVST")->model()->rowCount();

        start = Clock::now();
        tree->viewport()->repaint();
        const double repaint = MsSince(start);

        const auto line = [&met](const char* what, double ms, double target, bool extra) {
            const bool ok = ms <= target && extra;
            std::printf("%-38s %9.1f ms (target %6.0f ms)  %s\n", what, ms, target,
                        ok ? "ok" : "MISSED");
            met &= ok;
        };
        std::printf("%d channels in 100 groups\n", channels);
        line("tree fill (expanded)", fill, 100, true);
        line("search, every channel a hit", search, 1000, hits == channels);
        line("repaint of the visible rows", repaint, 16, true);
        window.reset();
    }
    return met ? 0 : 1;
}
