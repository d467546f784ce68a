// kv-notify-list-bench: fills the notification window's list from 1,000
// and from 10,000 notices (offscreen unless QT_QPA_PLATFORM says otherwise)
// and prints the time of each showing.  Exits 1 when the larger list takes
// more than 12 times as long as the smaller.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/core_lock.h"
#include "core/task_table.h"
#include "ui/dialogs/notify_win.h"

namespace {

double ShowMilliseconds(kv::ui::TNotifyWin& win, int notices) {
    {
        kv::CoreLockGuard lock(kv::g_TaskLock);
        kv::g_NotifyInfo.clear();
        for (int n = 0; n < notices; ++n)
            kv::g_NotifyInfo.push_back({"12:00:00", "complete download",
                                        "http://127.0.0.1/file" + std::to_string(n) + ".zip", "",
                                        "NORMAL", 1});
        kv::g_NotifyQuan = notices;
    }
    // The best of three showings.
    double best = 1e12;
    for (int round = 0; round < 3; ++round) {
        win.hide();
        const auto start = std::chrono::steady_clock::now();
        win.show();
        QApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    kv::ui::TNotifyWin win;
    const double small = ShowMilliseconds(win, 1000);
    const double large = ShowMilliseconds(win, 10000);
    std::printf("notification list: 1000 notices %.1f ms, 10000 notices %.1f ms (x%.1f)\n", small,
                large, large / small);
    win.hide();
    return large <= 12 * small ? 0 : 1;
}
