/*
 * Joins a tree view to the model of its rows and the delegate that paints them, and turns header
 * clicks, expansion, selection and typing into calls on the model. The constructor does the wiring
 * and enters the list in a two-slot table read through TaskListOf. Expanding or collapsing a row
 * passes through RowExpanded, which may record it in the task. Repaint requests are gathered into
 * one queued pass that compares visible cells with what was last painted. Rows about to be removed
 * are deselected first, while their positions still hold.
 */
#include "ui/tasks/task_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QTreeView>

#include "core/column_layouts.h"
#include "core/task_table.h"
#include "platform/qt/designed_widths.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {
// Plain pointers that own nothing: the TaskList constructor fills a slot and its destructor
// empties it.
TaskList* g_Lists[2] = {nullptr, nullptr};
size_t Slot(TaskListKind kind) {
    return kind == TaskListKind::Downloads ? 0 : 1;
}

// The rows below `row`, each level of children as one range.
void AddDescendants(const TaskListModel& model, const TaskList::Row* row, QItemSelection& rows) {
    // Without children the last row below would be -1, which is no valid index.
    if (row->Children.empty())
        return;
    const QModelIndex parent = model.IndexOf(row);
    rows.select(model.index(0, 0, parent),
                model.index(static_cast<int>(row->Children.size()) - 1, 0, parent));
    // A selection range has a single parent, so each deeper level needs a range of its own.
    for (const auto& child : row->Children)
        AddDescendants(model, child.get(), rows);
}
} // namespace

TaskList* TaskListOf(TaskListKind kind) {
    return g_Lists[Slot(kind)];
}
void SetTaskList(TaskListKind kind, TaskList* list) {
    g_Lists[Slot(kind)] = list;
}

TaskList::TaskList(QTreeView* view, TaskListKind kind)
    : QObject(view), view_(view), model_(new TaskListModel(kind, view)),
      painted_(new TaskListPainted(*model_, this)) {
    // The language list sets the captions when the window is first shown.
    QAbstractItemModel* old = view->model();
    // Fetched before setModel, which gives the view a new selection model and leaves the old one
    // undeleted.
    QItemSelectionModel* oldSelection = view->selectionModel();
    view->setModel(model_);
    // A model with another parent may still be in use elsewhere, so only one the view owns is
    // deleted.
    if (old != nullptr && old->parent() == view)
        old->deleteLater();
    if (oldSelection != nullptr)
        oldSelection->deleteLater();
    // Must follow setModel: the selection model handed over here is the one setModel has just
    // created. The selectionChanged connection further down depends on the same order.
    model_->SetSelectionModel(view->selectionModel());
    model_->SetExpandedTest([this](const Row* row) { return IsExpanded(row); });
    view->setItemDelegate(painted_);
    connect(model_, &QAbstractItemModel::modelReset, painted_, &TaskListPainted::Forget);
    // Every row is one line high: the view needs no row's size to scroll.
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(true);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(true);
    // The sort arrow's room is in the captions' widths from the start: the
    // columns are sized before the first fill shows the arrow.
    view->header()->setSortIndicatorShown(true);
    // Section -1 means no column carries the arrow until SetHeader or a click names one.
    view->header()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setColumnHidden(kListOrderColumn, true);
    connect(view->header(), &QHeaderView::sectionClicked, this, &TaskList::HeaderClick);
    connect(view, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { RowExpanded(index, true); });
    connect(view, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { RowExpanded(index, false); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowSelectionCount(); });
    view->installEventFilter(this);
    viewport_ = view->viewport();
    view->viewport()->installEventFilter(this);
    SetTaskList(kind, this);
}

TaskList::~TaskList() {
    // The slot is emptied only if it still holds this list, so destroying an old list does not
    // unregister one that has taken its place.
    if (TaskListOf(Kind()) == this)
        SetTaskList(Kind(), nullptr);
}

void TaskList::SetHeader(int sortColumn, Qt::SortOrder order, bool keepOrder, Clicks clicks) {
    clicks_ = clicks;
    // With keepOrder only the direction is kept; the sort column is still replaced by sortColumn.
    // The model and the header arrow get the same pair, so the arrow matches the sort.
    const Qt::SortOrder shown = keepOrder ? model_->SortOrder() : order;
    model_->SetSort(sortColumn, shown);
    view_->header()->setSortIndicatorShown(true);
    view_->header()->setSortIndicator(sortColumn, shown);
}

bool TaskList::Clickable(int column) const {
    if (column == 0)
        return clicks_ == Clicks::All;
    return clicks_ != Clicks::None;
}

void TaskList::HeaderClick(int column) {
    if (column == 0 || !Clickable(column))
        return;
    // A new column starts ascending. With column 3 unsorted, a first click sorts it ascending, a
    // second finds it is the sort column and makes it descending.
    Qt::SortOrder order = Qt::AscendingOrder;
    if (column == model_->SortColumn())
        order =
            model_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    model_->SetSort(column, order);
    view_->header()->setSortIndicator(column, order);
}

void TaskList::ApplyWantedExpansion() {
    // setExpanded emits the view's expanded signal before it returns, so RowExpanded runs inside
    // this loop. The flag makes it leave at once, and the tasks' Expanded values stay as they
    // were.
    applying_ = true;
    model_->ForEachRow([this](Row* row) {
        if (row->WantExpanded && !row->Children.empty())
            view_->setExpanded(model_->IndexOf(row), true);
    });
    applying_ = false;
}

bool TaskList::IsExpanded(const Row* row) const {
    return row != nullptr && view_->isExpanded(model_->IndexOf(row));
}

void TaskList::SetExpanded(const Row* row, bool expanded) {
    if (row != nullptr)
        view_->setExpanded(model_->IndexOf(row), expanded);
}

void TaskList::ExpandChildRows(const Row* row) {
    if (row == nullptr)
        return;
    // The row itself keeps its state. Each child is opened before its own children are visited,
    // and these calls do not set applying_, so RowExpanded handles them like a user's click.
    for (const auto& child : row->Children) {
        SetExpanded(child.get(), true);
        if (!child->Children.empty())
            ExpandChildRows(child.get());
    }
}

void TaskList::RowExpanded(const QModelIndex& index, bool expanded) {
    // Expansion made by ApplyWantedExpansion, or while either global flag is 1, is neither
    // recorded nor allowed to move the selection.
    if (applying_ || g_TaskTreeBusy == 1 || g_LBGroupSelected == 1)
        return;
    const Row* row = model_->RowOf(index);
    // The task is looked up by its number and may be gone, hence the null test. Tasks without
    // subtasks have no expansion to remember.
    DownTaskInfo* task = row != nullptr ? g_DownTaskInfo.Find(row->Task) : nullptr;
    if (task != nullptr && task->SubTaskType != SUBTASK_NONE)
        task->Expanded = expanded ? 1 : 0;
    // Collapsing hides the child rows, some of which may be selected. The selection is reduced to
    // the collapsed row, so later commands do not act on rows out of sight.
    if (!expanded) {
        ClearSelection();
        SelectRow(row, true);
    }
    view_->viewport()->update();
}

std::vector<TaskList::Row*> TaskList::SelectedRows() const {
    std::vector<Row*> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        if (Row* row = model_->RowOf(index))
            rows.push_back(row);
    return rows;
}

void TaskList::SelectRow(const Row* row, bool selected) {
    if (row == nullptr)
        return;
    // Adds or removes this row alone and leaves the rest of the selection as it is; callers
    // wanting a single row call ClearSelection first, as RowExpanded does.
    view_->selectionModel()->select(
        model_->IndexOf(row),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
            QItemSelectionModel::Rows);
}

void TaskList::ClearSelection() {
    view_->selectionModel()->clearSelection();
}

void TaskList::FocusRow(const Row* row) {
    if (row == nullptr)
        return;
    const QModelIndex index = model_->IndexOf(row);
    // NoUpdate moves the current row without touching the selection, so focusing a row does not
    // select it.
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view_->scrollTo(index);
    view_->setFocus();
}

void TaskList::KeyboardSearch(const QString& typed) {
    if (g_ListResizing == 1 || g_LBGroupSelected == 1 || typed.isEmpty())
        return;
    // The current row is passed along with the text; it may be null when the view has no current
    // index. If nothing matches, selection and scroll position stay unchanged.
    const Row* current = model_->RowOf(view_->currentIndex());
    if (const Row* found = model_->FindUrlStart(typed.toStdString(), current)) {
        const QModelIndex at = model_->IndexOf(found);
        view_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        view_->scrollTo(at);
    }
}

bool TaskList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_) {
        // The region is handed over before the view handles the paint event, so the delegate has
        // it when the cells are drawn. Returning false lets the view go on to paint.
        if (event->type() == QEvent::Paint)
            painted_->SetPaintRegion(static_cast<QPaintEvent*>(event)->region(),
                                     static_cast<QWidget*>(watched)->rect());
        return false;
    }
    if (watched != view_ || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys without printable text, such as arrows, and Ctrl or Alt combinations go on to the view
    // as usual.
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Keys typed close together build one search text: "h" then "t" searches for "h" and then
    // "ht". After a pause longer than the system's keyboard interval the text starts again.
    if (!sinceTyped_.isValid() || sinceTyped_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    typed_ += text;
    sinceTyped_.restart();
    KeyboardSearch(typed_);
    // The key is consumed, which keeps the view's own keyboard search from moving the current row
    // as well.
    return true;
}

void TaskList::Repaint() {
    if (repaintAsked_)
        return;
    // Stays set until RepaintChangedRows starts, so further requests before then queue nothing.
    // The pass clears it first, so a request made during the pass queues another.
    repaintAsked_ = true;
    QMetaObject::invokeMethod(
        this, [this] { RepaintChangedRows(); }, Qt::QueuedConnection);
}

std::vector<std::pair<const TaskList::Row*, QRect>> TaskList::VisibleRows() const {
    std::vector<std::pair<const Row*, QRect>> rows;
    const QRect area = view_->viewport()->rect();
    // The walk starts at the row under the top left corner and follows indexBelow, which steps
    // into expanded children and over collapsed ones.
    QModelIndex index = view_->indexAt(QPoint(0, 0));
    if (index.isValid())
        index = index.siblingAtColumn(0);
    while (index.isValid()) {
        // QRect::bottom() is top + height - 1, hence the + 1: in a viewport 100 pixels high
        // bottom() is 99, and a row starting at 100 ends the walk.
        const QRect cell = view_->visualRect(index);
        // A narrow first column leaves an indented row's cell no width.
        if (cell.height() <= 0 || cell.top() >= area.bottom() + 1)
            break;
        if (const Row* row = model_->RowOf(index))
            rows.emplace_back(row, QRect(area.left(), cell.top(), area.width(), cell.height()));
        index = view_->indexBelow(index);
    }
    return rows;
}

void TaskList::RepaintChangedRows() {
    repaintAsked_ = false;
    if (!view_->isVisible())
        return;
    // The columns that show in the viewport.
    std::vector<int> columns;
    const QHeaderView* header = view_->header();
    const int width = view_->viewport()->width();
    for (int c = 0; c < kTaskListColumns; ++c) {
        // A column counts when any part of it is inside the viewport. Scrolled to left = -30 with
        // a size of 40, its right edge is at 10 and it is included.
        const int left = header->sectionViewportPosition(c);
        if (!header->isSectionHidden(c) && left < width && left + header->sectionSize(c) > 0)
            columns.push_back(c);
    }
    std::unordered_set<TaskRow> shown;
    for (const auto& [row, area] : VisibleRows()) {
        shown.insert(row->Handle);
        // One differing cell is enough: the whole row's area is marked for painting and its other
        // columns need no check.
        for (const int c : columns)
            if (!painted_->PaintedAs(row->Handle, c, model_->LookOf(model_->IndexOf(row, c)))) {
                view_->viewport()->update(area);
                break;
            }
    }
    painted_->KeepOnly(shown);
}

void TaskList::RemoveTaskRows(const std::unordered_set<int32_t>& tasks) {
    // The runs hold row positions, so no row may be added, moved or removed between here and
    // RemoveRuns, including by listeners that the deselection below calls.
    const std::vector<TaskListModel::RowRun> runs = model_->RunsOfTasks(tasks);
    // Deselected first, the rows are not taken out of the selection (and its
    // listeners called) once per removal.
    QItemSelection leaving;
    for (const TaskListModel::RowRun& run : runs) {
        const QModelIndex parent =
            run.Parent != nullptr ? model_->IndexOf(run.Parent) : QModelIndex();
        // First and Last are both inclusive. The child rows are added separately, because a range
        // covers only the rows under its own parent.
        leaving.select(model_->index(run.First, 0, parent), model_->index(run.Last, 0, parent));
        const auto& siblings = run.Parent != nullptr ? run.Parent->Children : model_->TopRows();
        for (int i = run.First; i <= run.Last; ++i)
            AddDescendants(*model_, siblings[static_cast<size_t>(i)].get(), leaving);
    }
    if (!leaving.isEmpty())
        view_->selectionModel()->select(leaving,
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    model_->RemoveRuns(runs);
    ShowSelectionCount();
}

void TaskList::ShowSelectionCount() {
    if (selectionPanel_ != nullptr)
        selectionPanel_->setText(QStringLiteral("Sel:") +
                                 QString::number(view_->selectionModel()->selectedRows().size()));
}

ColumnListKind TaskList::LayoutKind() const {
    // The recording test comes first, so a Downloads list filled for a recording category also
    // gets the recordings layout.
    if (Kind() == TaskListKind::Recordings || IsRecordingCategory(model_->Key()))
        return ColumnListKind::Recordings;
    return UsesUnfinishedLayout(model_->Key()) ? ColumnListKind::Unfinished
                                               : ColumnListKind::Finished;
}

void TaskList::LayOutColumns() {
    const ColumnLayout layout = ColumnLayoutOf(LayoutKind());
    for (int c = 0; c < kLayoutColumns; ++c) {
        model_->setHeaderData(c, Qt::Horizontal,
                              QString::fromStdString(ColumnHeading(model_->ContentOf(c))),
                              Qt::DisplayRole);
        qtp::SetColumnWidth(*view_->header(), c, LayoutWidth(layout.Widths, c));
    }
}

void TaskList::ApplyColumnMask(const std::string& mask) {
    // Character c - 1 governs column c, and columns beyond the mask's end are hidden: "101" shows
    // columns 1 and 3 and hides 2 and 4 to 13. Column 0 is left alone.
    for (int c = 1; c <= 13; ++c)
        view_->setColumnHidden(
            c, !(static_cast<size_t>(c) <= mask.size() && mask[static_cast<size_t>(c) - 1] == '1'));
    view_->setColumnHidden(kListOrderColumn, true);
}

} // namespace kv::ui
