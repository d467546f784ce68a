/*
 * Builds the controls of the search page and nests them in layouts, leaving their models and
 * signals to other code, which finds each control by the object name given here.
 */
#include "ui/pages/search/page_search.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

QWidget* BuildSearchPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "SearchPanel");
    auto* box = EdgeBox(page);
    auto* words = new QHBoxLayout;
    auto* typed = Named<QComboBox>(page, "SearchWords");
    typed->setEditable(true);
    // Without this an editable combo box adds the typed text to its own list when Enter is
    // pressed.
    typed->setInsertPolicy(QComboBox::NoInsert);
    words->addWidget(typed, 1);
    words->addWidget(Named<QComboBox>(page, "SearchType"));
    box->addLayout(words);

    auto* split = Named<QSplitter>(page, "SearchSplitter");
    QTreeView* results = Tree(split, "SearchResultVST", 11);
    results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    split->addWidget(results);
    auto* logPanel = Named<QWidget>(split, "SearchLogPanel");
    auto* logBox = EdgeBox(logPanel);
    logBox->addWidget(Tree(logPanel, "SearchEngineListVST", 4), 1);
    logBox->addWidget(Tree(logPanel, "FilesSearchLogList", 2), 1);
    split->addWidget(logPanel);
    // Index 0 is the result list, the first widget added, so the order of the addWidget calls
    // counts. It takes the extra room when the page grows, while the log panel keeps its size.
    split->setStretchFactor(0, 1);
    box->addWidget(split, 1);

    auto* tabs = Named<QWidget>(page, "SearchTabSetPanel");
    auto* tabBox = new QHBoxLayout(tabs);
    tabBox->setContentsMargins(0, 0, 0, 0);
    tabBox->addWidget(Named<QTabBar>(tabs, "SearchTabSet"), 1);
    tabBox->addWidget(Named<QToolButton>(tabs, "SearchTabSetButton"));
    box->addWidget(tabs);
    box->addWidget(Named<QLabel>(page, "SearchEngineStatus"));
    return page;
}

} // namespace kv::ui::layout
