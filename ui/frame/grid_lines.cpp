/*
 * Puts borders around the items of six named lists through a shared style sheet; switching off
 * sets an empty sheet, which removes whatever sheet the list had.
 */
#include "ui/frame/grid_lines.h"

#include <QString>
#include <QTreeView>

#include "ui/frame/main_frame.h"

namespace kv::ui {

void ApplyGridLines(MainFrame& window, bool on) {
    const char* lists[] = {"DorviskTaskVST",  "LiveBroadcaseVST", "LBRecordsVST",
                           "SearchResultVST", "ProxyVST",         "ZipPreviewVST"};
    const QString style =
        on ? QStringLiteral("QTreeView::item { border: 1px solid #d8d8d8; }") : QString();
    for (const char* name : lists)
        window.Control<QTreeView>(name)->setStyleSheet(style);
}

} // namespace kv::ui
