/*
 * Supplies a view with five text columns from a list of entry numbers. For each cell data() maps
 * the row to its entry and CellText looks that entry up in g_SiteManagerInfo, so no text is cached
 * and a number without an entry gives empty cells. The methods that change rows wrap the change in
 * Qt's begin and end calls, which keep attached views and their selections in step.
 */
#include "ui/dialogs/site_manager_model.h"

#include <algorithm>
#include <functional>

#include "core/site_tables.h"
#include "core/task_table.h"
#include "i18n/text_table.h"

namespace kv::dialogs {

namespace {

// "Limited: n, Using: m" or "Unlimited, Using: m".
std::string ConnectionsText(const TSiteGroupInfo& group) {
    int32_t using_ = 0;
    {
        CoreLockGuard guard(g_TaskLock); // the counts change under it
        // Just the count is copied under the lock; the text is put together after its release, so
        // painting holds up the connections as little as possible.
        using_ = group.ConnectionCount;
    }
    const std::string usingText = Text(TextId::KV33String11) + ": " + std::to_string(using_);
    if (group.LimitFlag == 1)
        return Text(TextId::KV33String10) + ": " + std::to_string(group.MaxConnections) + ", " +
               usingText;
    return Text(TextId::KV33String12) + ", " + usingText;
}

} // namespace

void SiteManagerModel::SetEntries(std::vector<int32_t> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void SiteManagerModel::AppendEntry(int32_t entry) {
    // The new row's number is the size before the append: with three entries the insertion is
    // announced as row 3 to 3.
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(entry);
    endInsertRows();
}

void SiteManagerModel::RemoveRows(std::vector<int> rows) {
    // Removing from the highest row down keeps the remaining numbers valid: {1, 3, 1} becomes {3,
    // 1}. Duplicates have to go, or the second 1 would remove the row that moved up into its
    // place.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(entries_.size()))
            continue;
        beginRemoveRows({}, row, row);
        entries_.erase(entries_.begin() + row);
        endRemoveRows();
    }
}

// Returns 0 for a row out of range, which CellText treats as no entry.
int32_t SiteManagerModel::EntryOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(entries_.size()) ? entries_[static_cast<size_t>(row)]
                                                               : 0;
}

int SiteManagerModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children, so Qt expects 0 here.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int SiteManagerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant SiteManagerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return QString::fromStdString(CellText(EntryOfRow(index.row()), index.column()));
}

QVariant SiteManagerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headers_[section];
}

bool SiteManagerModel::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role) {
    // Accepts the display role alone. Qt's base class defaults this call to the edit role, so a
    // caller has to name the role.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
        return false;
    headers_[section] = value.toString();
    // Tells the views to redraw this header; a changed caption might otherwise not appear until
    // something else repaints it.
    emit headerDataChanged(orientation, section, section);
    return true;
}

std::string SiteManagerModel::CellText(int32_t entry, int column) {
    const TSiteManagerInfo* site = entry > 0 ? g_SiteManagerInfo.Find(entry) : nullptr;
    if (site == nullptr)
        return {};
    switch (column) {
    case 0:
        return site->Host;
    case 1:
        return ConnectionsText(site->Http);
    case 2:
        return ConnectionsText(site->Ftp);
    case 3:
        return ConnectionsText(site->Stream);
    case 4:
        return site->Memo;
    default:
        return {};
    }
}

} // namespace kv::dialogs
