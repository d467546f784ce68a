// The task lists' item delegate: it paints each cell as the standard
// delegate does and notes the look (TaskListModel::CellLook) each cell of a
// row was painted with, so that a repaint can leave alone the rows whose
// cells would paint the same again.  Only the rows of the last few screens
// are remembered.  A cell of one plain line keeps its text laid out (elided
// to the column's width) while the text, width and font stay the same.
#pragma once

#include <QFont>
#include <QHash>
#include <QRegion>
#include <QStaticText>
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
    // The area the viewport's coming paint redraws (`region`, within
    // `viewport`): a cell counts as painted with its look only when that
    // area covers all of its visible part.
    void SetPaintRegion(const QRegion& region, const QRect& viewport);

    struct TextKey {
        QString Text;
        int Width = 0;
        bool Bold = false;
        Qt::TextElideMode Elide = Qt::ElideRight;
        bool operator==(const TextKey&) const = default;
    };

private:
    struct LaidOutText {
        QStaticText Shown;
        int Height = 0;
    };
    void DrawText(QPainter* painter, const QStyleOptionViewItem& opt, const QString& text,
                  const QRect& area) const;

    TaskListModel& model_;
    QRegion paintRegion_;
    QRect viewport_;
    mutable QFont textFont_;
    mutable QHash<TextKey, LaidOutText> texts_;
    // Per row, the look of each column once painted.
    using RowLooks = std::vector<std::optional<TaskListModel::CellLook>>;
    mutable std::unordered_map<TaskRow, RowLooks> painted_;
};

size_t qHash(const TaskListPainted::TextKey& key, size_t seed = 0);

} // namespace kv::ui
