/*
 * Lays out a row for the test host and port above a vertical splitter with the proxy list over the
 * memo, and returns the root widget. InstallProxyPage finds the list and the memo by the names
 * given here, so it has to run afterwards.
 */
#include "ui/pages/proxy/page_proxy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

QWidget* BuildProxyPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "ProxyPanel");
    auto* box = EdgeBox(page);
    auto* test = new QHBoxLayout;
    test->addWidget(Named<QLabel>(page, "LabeTestHost"));
    test->addWidget(Named<QLineEdit>(page, "TestHost"), 1);
    test->addWidget(Named<QLabel>(page, "LabeTestPort"));
    test->addWidget(Named<QLineEdit>(page, "TestPort"));
    box->addLayout(test);

    auto* split = Named<QSplitter>(page, "ProxyMemoSplitter");
    split->setOrientation(Qt::Vertical);
    QTreeView* list = Tree(split, "ProxyVST", 17);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    split->addWidget(list);
    auto* memoPanel = Named<QWidget>(split, "ProxyMemoPanel");
    auto* memoBox = EdgeBox(memoPanel);
    memoBox->addWidget(Named<QPlainTextEdit>(memoPanel, "ProxyMemo"));
    split->addWidget(memoPanel);
    // The stretch hands spare height to the splitter; the host row keeps its own.
    box->addWidget(split, 1);
    return page;
}

} // namespace kv::ui::layout
