// The model of the Proxy page's list ProxyVST: each row holds one 1-based
// entry number of g_ProxyInfo; cells are made from the entry when they are
// painted.  The first `columns` columns of the page's seventeen are shown
// (the search dialog shows five).  Entries are copied under g_TaskLock
// for each cell.  User-interface thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <cstdint>
#include <vector>

namespace kv::dialogs {

class ProxyListModel : public QAbstractItemModel {
public:
    static constexpr int kColumns = 17;
    static constexpr int kFirstFlagColumn = 5; // Http default
    static constexpr int kLastDefaultColumn = 8;
    static constexpr int kMultiProxyColumn = 9;

    explicit ProxyListModel(int columns, QObject* parent = nullptr);

    // While the flag it points to is not 0, rows are not coloured (the main
    // window's list-resizing flag); null = always coloured.
    const uint8_t* NoColourWhile = nullptr;

    // The rows, top to bottom.
    const std::vector<int32_t>& Entries() const { return entries_; }
    int32_t EntryOf(int row) const;
    // Row of an entry, -1 when no row holds it.
    int RowOf(int32_t entry) const;

    void Clear();
    void Append(int32_t entry);
    void AppendMany(const std::vector<int32_t>& entries);
    // Removes the given rows (any order).
    void RemoveRows(std::vector<int> rows);
    // Repaints one row, or every row.
    void RepaintRow(int row);
    void RepaintAll();

    // The cell text as painted: what tests read and the layout audit sees.
    static QString CellText(int32_t entry, int column);
    // The row colour of an entry; invalid when the row is not coloured.
    QColor RowColour(int32_t entry) const;
    // Index into StateIcon of an entry's state.
    static int StateIconIndex(int32_t state);
    static QIcon StateIcon(int index);
    static QIcon KeyIcon();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

private:
    int columns_;
    std::vector<int32_t> entries_;
    std::vector<QString> headers_;
};

} // namespace kv::dialogs
