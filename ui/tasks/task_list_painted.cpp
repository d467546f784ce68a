#include "ui/tasks/task_list_painted.h"

#include <QPainter>

#include "ui/tasks/task_list_cells.h"

namespace kv::ui {

namespace {
// More remembered rows than a few screens hold are dropped all at once; the
// next repaint then paints the visible rows once more.
constexpr size_t kMostRows = 1024;
} // namespace

TaskListPainted::TaskListPainted(TaskListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void TaskListPainted::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (const TaskListModel::Row* row = model_.RowOf(index);
        row != nullptr && index.column() >= 0 && index.column() < kTaskListColumns) {
        if (painted_.size() >= kMostRows && painted_.find(row->Handle) == painted_.end())
            painted_.clear();
        auto& looks = painted_[row->Handle];
        looks.resize(kTaskListColumns);
        looks[static_cast<size_t>(index.column())] = model_.LookOf(index);
    }
    QStyledItemDelegate::paint(painter, option, index);
}

bool TaskListPainted::PaintedAs(TaskRow row, int column,
                                const TaskListModel::CellLook& look) const {
    auto found = painted_.find(row);
    if (found == painted_.end() || column < 0 || column >= kTaskListColumns)
        return false;
    const auto& painted = found->second[static_cast<size_t>(column)];
    return painted.has_value() && *painted == look;
}

void TaskListPainted::KeepOnly(const std::unordered_set<TaskRow>& rows) {
    for (auto it = painted_.begin(); it != painted_.end();)
        it = rows.count(it->first) != 0 ? std::next(it) : painted_.erase(it);
}

void TaskListPainted::Forget() {
    painted_.clear();
}

} // namespace kv::ui
