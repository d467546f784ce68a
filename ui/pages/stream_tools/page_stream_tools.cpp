#include "ui/pages/stream_tools/page_stream_tools.h"

#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

QWidget* BuildStreamToolsPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "MmsToolsPanel");
    auto* box = EdgeBox(page);
    auto* split = Named<QSplitter>(page, "MmsToolsSplitter");
    split->setOrientation(Qt::Vertical);
    split->addWidget(Tree(split, "MMSFilesVST", 4));
    split->addWidget(Named<QPlainTextEdit>(split, "MmsToolsMemo"));
    box->addWidget(split, 1);
    return page;
}

} // namespace kv::ui::layout
