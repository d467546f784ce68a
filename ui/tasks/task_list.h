// Room ui/tasks: the task lists, the task and category commands, the
// category tree and the recycle bin.
//
// One task list of the main window: the named QTreeView (DorviskTaskVST or
// LBRecordsVST) over its TaskListModel, with what the list keeps besides its
// rows: the header's sort column and direction, which columns take clicks,
// the expansion of parent rows (remembered in DownTaskInfo.Expanded) and the
// selection in the order it was made.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/column_layouts.h"
#include "core/window_services.h"
#include "ui/tasks/task_list_model.h"
#include "ui/tasks/task_list_painted.h"

class QTreeView;
class QLabel;

namespace kv::ui {

class TaskList : public QObject {
    Q_OBJECT
public:
    using Row = TaskListModel::Row;

    TaskList(QTreeView* view, TaskListKind kind);
    ~TaskList() override;

    QTreeView* View() const { return view_; }
    TaskListModel& Model() const { return *model_; }
    TaskListKind Kind() const { return model_->Kind(); }

    // The header for a key: sort column and direction (unchanged when
    // `keepOrder`), and whether columns 1 and up, or all, take clicks.
    enum class Clicks { None, FromColumnOne, All };
    void SetHeader(int sortColumn, Qt::SortOrder order, bool keepOrder, Clicks clicks);
    bool Clickable(int column) const;
    // A click on a header column: the current sort column toggles its
    // direction, another becomes the sort column ascending; column 0 and
    // columns that take no clicks do nothing.
    void HeaderClick(int column);

    // Expands the rows the filling marked, without recording it.
    void ApplyWantedExpansion();
    bool IsExpanded(const Row* row) const;
    void SetExpanded(const Row* row, bool expanded);
    // Every descendant of a row, depth first.
    void ExpandChildRows(const Row* row);

    // Selection, in the order it was made.
    std::vector<Row*> SelectedRows() const;
    void SelectRow(const Row* row, bool selected);
    void ClearSelection();
    void FocusRow(const Row* row);
    // Repaints the visible rows whose cells would paint otherwise than they
    // were painted, at the next turn of the event loop: one pass however
    // often it is asked for before then.
    void Repaint();
    // The same pass at once.
    void RepaintChangedRows();

    // Removes every row of `tasks` with its child rows: they leave the
    // selection in one change and the list in one update per run of
    // adjacent rows, whatever their number.
    void RemoveTaskRows(const std::unordered_set<int32_t>& tasks);

    // Status-bar panel 1 of the Downloads page shows "Sel:" and the count.
    void SetSelectionPanel(QLabel* panel) { selectionPanel_ = panel; }
    void ShowSelectionCount();

    // The layout in force for the key the rows were filled for, and the
    // headings and widths of columns 0 to 13 from it, so that each heading
    // names the content its cells show.
    ColumnListKind LayoutKind() const;
    void LayOutColumns();

    // Columns 1 to 13 shown by a 13-character mask ("1" shows), column 14
    // hidden.
    void ApplyColumnMask(const std::string& mask);

    // The incremental search on the URL (typing on the list).
    void KeyboardSearch(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RowExpanded(const QModelIndex& index, bool expanded);
    // The rows in view, top to bottom, with the viewport area of each.
    std::vector<std::pair<const Row*, QRect>> VisibleRows() const;

    QTreeView* view_;
    TaskListModel* model_;
    TaskListPainted* painted_;
    // The view's viewport, whose paints the list watches; compared by
    // address only, as it still sends events while the view is destroyed.
    const QObject* viewport_ = nullptr;
    bool repaintAsked_ = false;
    Clicks clicks_ = Clicks::None;
    bool applying_ = false;
    QLabel* selectionPanel_ = nullptr;
    QString typed_;
    QElapsedTimer sinceTyped_;
};

// The lists of the main window while it exists (nullptr otherwise).
TaskList* TaskListOf(TaskListKind kind);
void SetTaskList(TaskListKind kind, TaskList* list);

} // namespace kv::ui
