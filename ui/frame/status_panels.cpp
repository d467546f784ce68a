/*
 * Finds the status bar's labels by name and creates the missing ones.
 */
#include "ui/frame/status_panels.h"

#include <QLabel>
#include <QStatusBar>

#include "ui/frame/main_frame.h"

namespace kv::ui {

QLabel* StatusPanel(MainFrame& window, int index) {
    const auto name = [](int n) { return QStringLiteral("DorviskStatuBarPanel%1").arg(n); };
    auto* bar = window.Control<QStatusBar>("DorviskStatuBar");
    // Starting at 0 keeps the panels in number order: asking first for 2 adds 0, 1 and 2.
    for (int n = 0; n <= index; ++n) {
        if (bar->findChild<QLabel*>(name(n)) != nullptr)
            continue;
        auto* panel = new QLabel(bar);
        panel->setObjectName(name(n));
        panel->setMinimumWidth(80);
        bar->addWidget(panel);
    }
    return bar->findChild<QLabel*>(name(index));
}

} // namespace kv::ui
