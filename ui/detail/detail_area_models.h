// The models of the detail area's two lists.  Rows hold numbers only; their
// texts and pictures are computed when painted: the detail list's from the
// item table and the connection states, the base information's from
// g_TaskBaseInfo.  User-interface thread only.
#pragma once

#include <QStandardItemModel>

namespace kv::ui {

// Role under which a row keeps its number (an entry of g_DetailInfoItems,
// or a base-information row 1..12).
constexpr int kRowNumberRole = Qt::UserRole + 1;

class DetailItemsModel : public QStandardItemModel {
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;
    QVariant data(const QModelIndex& index, int role) const override;
    // A row for entry `entry` under `parent` (nullptr = top level).
    QStandardItem* AddEntry(QStandardItem* parent, int32_t entry);
};

class BaseInfoModel : public QStandardItemModel {
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;
    QVariant data(const QModelIndex& index, int role) const override;
    // Empties the list and adds the 12 rows 1..12.
    void Refill();
    // Repaints the row carrying `row`; false when no row carries it.
    bool RepaintRow(int32_t row);
};

} // namespace kv::ui
