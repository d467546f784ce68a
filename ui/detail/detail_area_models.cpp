/*
 * Supplies the texts and pictures of the two detail lists on demand. A view asks data(), which
 * reads the row's stored number and looks it up in g_DetailInfoItems or g_TaskBaseInfo, so a
 * changed value shows after a repaint without touching the rows. Numbers start at 1, and a row
 * whose number is out of range paints empty. AddEntry and Refill are what give rows their numbers.
 */
#include "ui/detail/detail_area_models.h"

#include "core/task_table.h"
#include "engine/vusk_thread.h"
#include "i18n/text_table.h"
#include "ui/detail/base_info.h"
#include "ui/detail/detail_area.h"
#include "ui/frame/image_list.h"

namespace kv::ui {

namespace {

// "KV n - " and the text of the connection's state.
QString ConnectionText(int32_t connection) {
    const DownTaskInfo* task = g_DownTaskInfo.Find(g_SelectedTask);
    const QString prefix = QStringLiteral("KV %1 - ").arg(connection);
    // A connection beyond the logs held so far counts as ready: with two logs, connection 3 gives
    // "KV 3 - Ready".
    if (task == nullptr || connection > static_cast<int32_t>(task->ZibDownLogs.size()))
        return prefix + QStringLiteral("Ready");
    TextId id;
    switch (GetConnState(task->ZibDownLogs[static_cast<size_t>(connection - 1)])) {
    case 0:
        id = TextId::KV52String1;
        break;
    case 1:
        id = TextId::Z003;
        break;
    case 2:
        id = TextId::KV52String2;
        break;
    case 3:
        id = TextId::Z006;
        break;
    case 4:
    case 5:
        id = TextId::g_String5_18;
        break;
    default:
        return prefix + QStringLiteral("Ready");
    }
    return prefix + QString::fromStdString(Text(id));
}

// Null, and so a blank row, while no task is selected. The number is checked against the table's
// size, not against g_DetailInfoQuan.
const DetailInfoItem* EntryOf(const QModelIndex& index) {
    const int entry = index.data(kRowNumberRole).toInt();
    if (g_SelectedTask < 1 || entry < 1 || entry > kDetailInfoItems)
        return nullptr;
    return &g_DetailInfoItems[static_cast<size_t>(entry - 1)];
}

} // namespace

QVariant DetailItemsModel::data(const QModelIndex& index, int role) const {
    // Requests for kRowNumberRole must go to the base class: EntryOf asks for that role through
    // this same method and would otherwise recurse.
    if (index.column() != 0 || (role != Qt::DisplayRole && role != Qt::DecorationRole))
        return QStandardItemModel::data(index, role);
    const DetailInfoItem* item = EntryOf(index);
    if (item == nullptr)
        return {};
    if (role == Qt::DecorationRole) {
        switch (item->Kind) {
        case DetailItemKind::Connection:
            return ImageList2(33);
        case DetailItemKind::Block:
            return ImageList2(16);
        case DetailItemKind::Info:
            return ImageList2(2);
        case DetailItemKind::ZipPreview:
            return ImageList2(24);
        }
        return {};
    }
    switch (item->Kind) {
    case DetailItemKind::Connection:
        return item->Connection >= 1 ? ConnectionText(item->Connection) : QVariant();
    case DetailItemKind::Block:
        return QString::fromStdString(Text(TextId::ATC001));
    case DetailItemKind::Info:
        return QString::fromStdString(Text(TextId::ATC002));
    case DetailItemKind::ZipPreview:
        return QString::fromStdString(Text(TextId::KV20String1));
    }
    return {};
}

QStandardItem* DetailItemsModel::AddEntry(QStandardItem* parent, int32_t entry) {
    auto* row = new QStandardItem;
    row->setEditable(false);
    // The number is set before the row is appended, so the view never meets a row without one. The
    // model owns the item afterwards.
    row->setData(entry, kRowNumberRole);
    (parent != nullptr ? parent : invisibleRootItem())->appendRow(row);
    return row;
}

QVariant BaseInfoModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole)
        return QStandardItemModel::data(index, role);
    // Just the first cell of a row carries the number, so the value column has to look it up
    // there.
    const int row = index.siblingAtColumn(0).data(kRowNumberRole).toInt();
    if (row < 1 || row > kBaseInfoRows)
        return {};
    const TTaskBaseInfo& info = g_TaskBaseInfo[static_cast<size_t>(row - 1)];
    return QString::fromStdString(index.column() == 0 ? info.Caption : info.Value);
}

void BaseInfoModel::Refill() {
    // Removing the rows keeps the header labels, which clear() would drop.
    removeRows(0, rowCount());
    for (int32_t n = 1; n <= kBaseInfoRows; ++n) {
        QList<QStandardItem*> cells;
        // At least one cell is made, because cells.front() below needs it.
        for (int c = 0; c < std::max(1, columnCount()); ++c) {
            auto* cell = new QStandardItem;
            cell->setEditable(false);
            cells.append(cell);
        }
        cells.front()->setData(n, kRowNumberRole);
        appendRow(cells);
    }
}

bool BaseInfoModel::RepaintRow(int32_t row) {
    for (int r = 0; r < rowCount(); ++r) {
        // Rows are matched by their stored number, not by position.
        if (index(r, 0).data(kRowNumberRole).toInt() != row)
            continue;
        emit dataChanged(index(r, 0), index(r, columnCount() - 1), {Qt::DisplayRole});
        return true;
    }
    return false;
}

} // namespace kv::ui
