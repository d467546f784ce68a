// The task lists' item delegate: it paints each cell as the standard
// delegate does and notes the look (TaskListModel::CellLook) each cell of a
// row was painted with, so that a repaint can leave alone the rows whose
// cells would paint the same again.  Only the rows of the last few screens
// are remembered.
#pragma once

#include <QStyledItemDelegate>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/tasks/task_list_model.h"

namespace kv::ui {

class TaskListPainted : public QStyledItemDelegate {
    Q_OBJECT
public:
    TaskListPainted(TaskListModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Whether the cell of `row` in `column` was painted with `look`.
    bool PaintedAs(TaskRow row, int column, const TaskListModel::CellLook& look) const;
    // Forgets every row but `rows` / every row.
    void KeepOnly(const std::unordered_set<TaskRow>& rows);
    void Forget();

private:
    TaskListModel& model_;
    // Per row, the look of each column once painted.
    using RowLooks = std::vector<std::optional<TaskListModel::CellLook>>;
    mutable std::unordered_map<TaskRow, RowLooks> painted_;
};

} // namespace kv::ui
