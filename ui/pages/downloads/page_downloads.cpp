/*
 * Builds the widgets of the Downloads page and returns its root, with no signal connected here.
 * BuildDownloadsPage sets the category panel beside a vertical splitter that holds the task list
 * above DetailArea. Controls are given their names as they are built, and other code finds them by
 * those strings: the live-broadcast page asks the window for DownTaskTreeByFileTypeVST. A name,
 * odd spelling included, therefore has to change here and in its lookups together.
 */
#include "ui/pages/downloads/page_downloads.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/detail/block_map_view.h"
#include "ui/detail/zip_preview_pane.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_layout.h"

namespace kv::ui::layout {

namespace {

QWidget* CategoryPanel(QWidget* parent) {
    auto* panel = Named<QWidget>(parent, "DownTaskTreeByFileTypePanel");
    auto* box = EdgeBox(panel);
    box->setSpacing(0);
    auto* title = Named<QLabel>(panel, "CategoryTreePanel");
    title->setFrameShape(QFrame::Panel);
    // The caption starts at the left: the title's buttons sit on its right.
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setIndent(4);
    box->addWidget(title);

    auto* split = Named<QSplitter>(panel, "CaregorySplitter");
    split->setOrientation(Qt::Vertical);
    QTreeView* tree = Tree(split, "DownTaskTreeByFileTypeVST", 1);
    tree->setRootIsDecorated(true);
    tree->setHeaderHidden(true);
    split->addWidget(tree);
    auto* info = Named<QWidget>(split, "CategoryInfoPanel");
    auto* infoBox = EdgeBox(info);
    auto* infoTitle = Named<QLabel>(info, "CategoryInfoTitlePanel");
    infoTitle->setFrameShape(QFrame::Panel);
    infoBox->addWidget(infoTitle);
    auto* memo = Named<QPlainTextEdit>(info, "CategoryInfoMemo");
    memo->setReadOnly(true);
    infoBox->addWidget(memo);
    split->addWidget(info);
    // Stretch 1 gives the spare height to the splitter, so the title above keeps its own height.
    box->addWidget(split, 1);
    return panel;
}

QWidget* DetailArea(QWidget* parent) {
    auto* area = Named<QSplitter>(parent, "DetailArea");
    area->setOrientation(Qt::Horizontal);
    QTreeView* items = Tree(area, "AllDetailInfoVST", 1);
    area->addWidget(items);

    // A stacked widget shows its first page until told otherwise, so EmptyPanel at index 0 is what
    // appears at the start. The order of addWidget fixes the indexes: block map 1, ZibsLogVST 2,
    // TaskBaseInfoVST 3, zip preview 4, LinkVST 5. A page put in between shifts those after it.
    auto* panes = Named<QStackedWidget>(area, "DetailPanes");
    auto* empty = Named<QWidget>(panes, "EmptyPanel");
    panes->addWidget(empty);
    panes->addWidget(BuildBlockMapArea(panes, "DispBlockArea", "PaintBox1", "BlockAreaScroll"));
    panes->addWidget(Tree(panes, "ZibsLogVST", 2));
    panes->addWidget(Tree(panes, "TaskBaseInfoVST", 2));
    auto* zip = Named<QWidget>(panes, "ZipPreviewPanel");
    auto* zipBox = EdgeBox(zip);
    zipBox->addWidget(Named<QLabel>(zip, "ZipPreviewStatus"));
    auto* zipSplitter = Named<QSplitter>(zip, "ZipPreviewSplitter");
    zipSplitter->setOrientation(Qt::Vertical);
    QTreeView* entries = Tree(zipSplitter, "ZipPreviewVST", 0);
    // Fetched before setModel, because afterwards the view returns only the new model. Qt does not
    // delete a replaced model, so it is deleted by hand once the view has let go of it. The header
    // takes its sections from the model, so the width of section 2 can be set only after the swap.
    QAbstractItemModel* standIn = entries->model();
    entries->setModel(new ZipPreviewModel(entries));
    delete standIn;
    entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    entries->setAllColumnsShowFocus(true);
    // The date column fits "yyyy-mm-dd hh:mm:ss".
    entries->header()->resizeSection(
        2, entries->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    zipSplitter->addWidget(entries);
    QTreeView* log = Tree(zipSplitter, "ZipPreviewLogVST", 1);
    log->model()->setHeaderData(0, Qt::Horizontal, QStringLiteral("Log"));
    log->header()->setStretchLastSection(true);
    zipSplitter->addWidget(log);
    zipSplitter->setStretchFactor(0, 3);
    zipSplitter->setStretchFactor(1, 1);
    zipBox->addWidget(zipSplitter, 1);
    panes->addWidget(zip);
    panes->addWidget(Tree(panes, "LinkVST", 2));
    area->addWidget(panes);
    area->setStretchFactor(1, 1);
    return area;
}

} // namespace

QWidget* BuildDownloadsPage(MainFrame& window) {
    auto* page = Named<QWidget>(&window, "DownloadsPanel");
    auto* box = EdgeBox(page);
    auto* main = Named<QSplitter>(page, "DownMainSplitter");
    main->addWidget(CategoryPanel(main));

    auto* right = Named<QSplitter>(main, "HelpIPListSplitter");
    right->setOrientation(Qt::Vertical);
    QTreeView* tasks = Tree(right, "DorviskTaskVST", 15);
    tasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tasks->setRootIsDecorated(true);
    right->addWidget(tasks);
    right->addWidget(DetailArea(right));
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    main->addWidget(right);
    // Only the right side has a stretch factor, so it takes the added width when the window grows
    // and the category panel keeps its own.
    main->setStretchFactor(1, 1);
    box->addWidget(main);
    return page;
}

} // namespace kv::ui::layout
