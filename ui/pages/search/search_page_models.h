// The Search Engine page's two lists as models over the search tables: the
// result list (one row per result number, texts and icons read from
// g_SearchResults on every call) and the engine list (one row per node of
// g_SearchEngineNodes, with its tick).  User-interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kv::ui {

// The page's own pictures: 1 searching, 2 found, 3 nothing found, 5 Start,
// 6 Stop; a null icon for any other index.
QIcon SearchEngineImages(int index);

inline constexpr int kResultColumns = 11;
inline constexpr int kEngineColumns = 4;

// The ImageList2 index of a result's state icon (column 0), -1 for none.
int ResultStateImage(int32_t state);
// The ImageList2 index of a file name's kind icon (column 6), -1 for none.
int FileKindImage(const std::string& fileName);

class SearchResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;
    // Columns 1, 2, 3, 4, 7 and 9 by their texts without regard to case;
    // column 5 by size, ascending putting the largest first.
    void sort(int column, Qt::SortOrder order) override;

    void AppendNumber(int32_t number);
    void RepaintNumber(int32_t number);
    void RepaintAll();
    // Removes the rows (sorted ascending, no duplicates).
    void RemoveRows(const std::vector<int>& rows);
    void Clear();
    int32_t NumberAt(int row) const;
    const std::vector<int32_t>& Numbers() const { return numbers_; }

private:
    QString Text(int32_t number, int column) const;
    void Reindex();

    std::vector<int32_t> numbers_;
    std::unordered_map<int32_t, int> rowOf_;
    std::vector<QVariant> headers_ = std::vector<QVariant>(kResultColumns);
};

class SearchEngineListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Called when the user ticks or unticks a row.
    std::function<void(int row, bool ticked)> OnChecked;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // The nodes were changed: every row again.
    void Reload();
    void RepaintEngine(int32_t engineId);

private:
    std::vector<QVariant> headers_ = std::vector<QVariant>(kEngineColumns);
};

} // namespace kv::ui
