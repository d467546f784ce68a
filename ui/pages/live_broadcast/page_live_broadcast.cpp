/*
 * Puts together the widgets of one page and returns the root; it connects no signals and loads no
 * data. Controls are made under fixed names through Named and Tree, with the frame as the
 * outermost parent. An outer vertical splitter holds two parts: the find panel beside the
 * broadcast tree above, and a tool bar, the recordings list and the detail panes below. The two
 * helpers build a side part and hand it back for BuildLiveBroadcastPage to place in a splitter.
 */
#include "ui/pages/live_broadcast/page_live_broadcast.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/detail/block_map_view.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

namespace {

QWidget* FindPanel(QWidget* parent) {
    auto* panel = Named<QWidget>(parent, "FindBroadcastPanel");
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(2, 2, 2, 2);
    auto* form = new QFormLayout;
    form->addRow(Named<QLabel>(panel, "LabelSearchLiveBroadcastName"),
                 Named<QLineEdit>(panel, "FindBroadcastName"));
    form->addRow(Named<QLabel>(panel, "LabelSearchMemo"),
                 Named<QLineEdit>(panel, "BroadcastComment"));
    form->addRow(Named<QLabel>(panel, "LabelSearchURL"), Named<QLineEdit>(panel, "BroadcastURL"));
    form->addRow(Named<QLabel>(panel, "LabelSearchCountry"),
                 Named<QLineEdit>(panel, "BroadcastCountry"));
    box->addLayout(form);
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"ButtStartSearchLB", "ButtStopSearchLB", "ButtClear"})
        buttons->addWidget(Named<QPushButton>(panel, name));
    // The stretch gives the count the width the three buttons leave over.
    buttons->addWidget(Named<QLabel>(panel, "FindBroadcastResultCount"), 1);
    box->addLayout(buttons);
    box->addWidget(Tree(panel, "FindBroadcastVST", 7), 1);
    return panel;
}

// The order in which panes are added fixes their indexes, from 0 for the empty panel to 3 for
// LBBaseInfoVST. A stacked widget shows its first page until told otherwise, so the empty panel
// comes first.
QWidget* RecordingDetails(QWidget* parent) {
    auto* area = Named<QWidget>(parent, "LBRecordMemoPanel");
    auto* box = EdgeBox(area);
    box->addWidget(Named<QTabBar>(area, "LBTabSet"));
    auto* panes = Named<QStackedWidget>(area, "LBDetailPanes");
    panes->addWidget(Named<QWidget>(panes, "LBEmptyPanel"));
    panes->addWidget(
        BuildBlockMapArea(panes, "LBDispBlockArea", "LBPaintBox1", "LBBlockAreaScroll"));
    panes->addWidget(Tree(panes, "RecordBroadcastVST", 2));
    panes->addWidget(Tree(panes, "LBBaseInfoVST", 2));
    box->addWidget(panes, 1);
    return area;
}

} // namespace

QWidget* BuildLiveBroadcastPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "LiveBroadcastPanel");
    auto* box = EdgeBox(page);
    auto* outer = Named<QSplitter>(page, "LiveBroadcastSplitter1");
    outer->setOrientation(Qt::Vertical);

    auto* treePanel = Named<QWidget>(outer, "LiveBroadcastVSTPanel");
    auto* treeBox = new QHBoxLayout(treePanel);
    treeBox->setContentsMargins(0, 0, 0, 0);
    auto* treeSplit = Named<QSplitter>(treePanel, "LBSplitter1");
    // Made before the find panel but added after it: addWidget moves a widget the splitter already
    // has to the end, so the tree ends at index 1, on the right.
    QTreeView* tree = Tree(treeSplit, "LiveBroadcaseVST", 9);
    tree->setRootIsDecorated(true);
    treeSplit->addWidget(FindPanel(treeSplit));
    treeSplit->addWidget(tree);
    // The find panel keeps stretch 0, so a wider window goes to the tree.
    treeSplit->setStretchFactor(1, 1);
    treeBox->addWidget(treeSplit);
    outer->addWidget(treePanel);

    auto* records = Named<QWidget>(outer, "LBRecordsPanel");
    auto* recordsBox = new QHBoxLayout(records);
    recordsBox->setContentsMargins(0, 0, 0, 0);
    recordsBox->setSpacing(0);
    QToolBar* bar = ToolBar(records, "LBRecordedFilesToolBar");
    bar->setOrientation(Qt::Vertical);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const char* name :
         {"TButtLBResume", "TButtLBStop", "TButtDeleteRecordedFile", "TButtUpdateRecordedFileMemo"})
        ToolButton(bar, name)->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButton(bar, "TButCheckLBMemo", true)->setToolButtonStyle(Qt::ToolButtonIconOnly);
    recordsBox->addWidget(bar);
    auto* recordsSplit = Named<QSplitter>(records, "LiveBroadcastSplitter2");
    QTreeView* list = Tree(recordsSplit, "LBRecordsVST", 15);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    recordsSplit->addWidget(list);
    recordsSplit->addWidget(RecordingDetails(recordsSplit));
    // The list is favoured 3 to 2. Qt multiplies these weights by the initial sizes, so the result
    // need not be an exact 60 to 40 share.
    recordsSplit->setStretchFactor(0, 3);
    recordsSplit->setStretchFactor(1, 2);
    recordsBox->addWidget(recordsSplit, 1);
    outer->addWidget(records);
    box->addWidget(outer);
    return page;
}

} // namespace kv::ui::layout
