// The stream tools page: the stream files opened for analysis or cutting
// and the report of the last tool run.
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui::layout {

QWidget* BuildStreamToolsPage(TSurnakelmain& window) {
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
