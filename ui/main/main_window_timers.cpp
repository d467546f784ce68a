// The main window's timers (their handlers belong to the features that own
// them) and the controls that lie behind the pages.
#include <QPlainTextEdit>
#include <QTimer>

#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui::layout {

void BuildTimersAndHiddenControls(TSurnakelmain& window) {
    struct TimerSpec {
        const char* Name;
        int IntervalMs;
    };
    for (const TimerSpec& spec :
         {TimerSpec{"StatTimer", 1000}, TimerSpec{"DrawChartTimer", 1000},
          TimerSpec{"CheckTimeoutThreadID", 5000}, TimerSpec{"SchedulerTimer", 1000},
          TimerSpec{"AutoCheckTimer", 8000}, TimerSpec{"SaveDataFileTimer", 30000}}) {
        auto* timer = new QTimer(&window);
        timer->setObjectName(QString::fromLatin1(spec.Name));
        timer->setInterval(spec.IntervalMs);
    }
    // The local addresses, behind the detail panes; never brought forward.
    auto* memo = Named<QPlainTextEdit>(&window, "Memo1");
    memo->setReadOnly(true);
    memo->hide();
}

} // namespace kv::ui::layout
