// The zip-preview pane of the Downloads page's detail area: the entry list
// ZipPreviewVST over a copy of the selected task's entries (texts made when
// painted), the log list ZipPreviewLogVST under it and the status bar
// ZipPreviewStatus.  User-interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QVariant>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/task_records.h"

class QTreeView;

namespace kv::ui {

class MainFrame;

// A name as the pane shows and copies it: a control character becomes
// U+FFFD.
QString ZipEntryDisplayName(const std::string& name);

// The picture of an entry by the TaskStatus of its task; -1 for none.
int ZipEntryImage(uint8_t taskState);

// The list's columns: Name, Type, Modified, Size, Ratio, Packed.
class ZipPreviewModel final : public QAbstractTableModel {
public:
    static constexpr int kColumns = 6;
    explicit ZipPreviewModel(QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    void Reset(std::vector<TDispZipPriview> entries);
    void Append(TDispZipPriview entry);
    // nullptr outside the rows.
    const TDispZipPriview* At(int row) const;

private:
    std::vector<TDispZipPriview> entries_;
    std::array<QVariant, kColumns> headers_;
};

// The model of ZipPreviewVST (nullptr without the window).
ZipPreviewModel* ZipPreviewEntries();
// The selected entries in list order.
std::vector<TDispZipPriview> SelectedZipEntries();
// "Copy file info" of the selected entries.
std::string ZipEntriesCopyText(const std::vector<TDispZipPriview>& entries);

// A line of a task's preview log: shown when the pane shows that task.
void ZipPreviewLogLineAdded(int32_t task, const std::string& line);

} // namespace kv::ui
