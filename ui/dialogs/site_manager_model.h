// The rows of the options dialog's site list: each row holds the 1-based
// number of a site-manager entry; its texts are read from the table whenever
// a row is painted, so the "Using" figures show the live connection counts.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::dialogs {

class SiteManagerModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // One row per entry number, in order (an empty list empties the list).
    void SetEntries(std::vector<int32_t> entries);
    void AppendEntry(int32_t entry);
    // Removes the rows (0-based, any order).
    void RemoveRows(std::vector<int> rows);
    int32_t EntryOfRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // A column's text for an entry, as painted.
    static std::string CellText(int32_t entry, int column);

private:
    std::vector<int32_t> entries_;
    QString headers_[5] = {"Host", "HTTP Connections", "FTP Connections", "MMS/RTSP Connections",
                           "Memo"};
};

} // namespace kv::dialogs
