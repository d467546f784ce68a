// The model behind the task list DorviskTaskVST and the recordings list
// LBRecordsVST.  Its rows hold task numbers only; every text, picture,
// colour, weight and hint is computed from the task table when a cell is
// painted (task_list_cells.h).  A row keeps a handle (the window services'
// TaskRow) that stays valid while the row exists and never names another
// row afterwards, and the model keeps the first row of each task number.
#pragma once

#include <QAbstractItemModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/window_services.h"

class QItemSelectionModel;

namespace kv {
struct DownTaskInfo;
}

namespace kv::ui {

inline constexpr const char* kTaskRowsMime = "application/x-kestrovane-task-rows";

class TaskListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Row {
        int32_t Task = 0;
        TaskRow Handle = 0;
        Row* Parent = nullptr;
        std::vector<std::unique_ptr<Row>> Children;
        bool WantExpanded = false; // set by the filling, applied to the view
        // Where the row was last found among its siblings; checked before use.
        mutable int PositionHint = -1;
    };

    TaskListModel(TaskListKind kind, QObject* parent);
    ~TaskListModel() override;

    TaskListKind Kind() const { return kind_; }
    // The key the rows are filled for (upper-cased; set by the filling),
    // which chooses the column layout; the recordings list uses
    // LBListColumnID.
    void SetKey(const std::string& upperKey);
    const std::string& Key() const { return key_; }
    // The view's selection, so that colours follow it.
    void SetSelectionModel(QItemSelectionModel* selection) { selection_ = selection; }

    // --- filling: a model reset around many additions --------------------
    void BeginFill();
    void EndFill();

    // --- rows -----------------------------------------------------------
    void Clear();
    // Adds a row at the end of the top level / of parent's children, or,
    // outside a fill while a sort column is set, at its sorted place.
    Row* AddRow(Row* parent, int32_t task);
    void RemoveRow(Row* row);
    void RemoveChildren(Row* row);
    // A run of adjacent rows under one parent (nullptr: the top level).
    struct RowRun {
        Row* Parent = nullptr;
        int First = 0;
        int Last = 0;
    };
    // The runs of rows holding one of `tasks` (each with its child rows),
    // found in one walk: within a parent the later runs come first, so that
    // removing them in this order leaves the positions of the rest valid.
    std::vector<RowRun> RunsOfTasks(const std::unordered_set<int32_t>& tasks) const;
    // Removes the runs in their order, one model update each.
    void RemoveRuns(const std::vector<RowRun>& runs);
    void SetTask(Row* row, int32_t task);
    void RepaintRow(const Row* row);

    Row* FindTask(int32_t task) const;
    Row* FromHandle(TaskRow handle) const;
    // What a cell shows: the text, picture, colour and weight data() gives
    // it, so that two looks compare equal when the cell paints the same.
    struct CellLook {
        std::string Text;
        int Image = -1;
        uint32_t Colour = 0;
        bool Bold = false;
        bool operator==(const CellLook&) const = default;
    };
    CellLook LookOf(const QModelIndex& index) const;
    Row* RowOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Row* row, int column = 0) const;
    const std::vector<std::unique_ptr<Row>>& TopRows() const { return top_; }
    // The incremental search: the first row from `from` on (wrapping, depth
    // first) whose URL begins with the typed text without regard to case,
    // over the shorter of the two lengths; nullptr when none.
    Row* FindUrlStart(const std::string& typed, const Row* from) const;
    // Every row, depth first.
    void ForEachRow(const std::function<void(Row*)>& fn) const;

    // --- sorting --------------------------------------------------------
    // The sort column (-1 none) and direction; rows are kept in this order.
    void SetSort(int column, Qt::SortOrder order);
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // The content id the column shows under the current layout.
    int ContentOf(int column) const;

    // Whether the view shows a row's children (for the pictures of parents).
    void SetExpandedTest(std::function<bool(const Row*)> test) { expanded_ = std::move(test); }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::vector<std::unique_ptr<Row>>& SiblingsOf(Row* parent);
    const std::vector<std::unique_ptr<Row>>& SiblingsOf(const Row* parent) const;
    void CollectRuns(Row* parent, const std::unordered_set<int32_t>& tasks,
                     std::vector<RowRun>& runs) const;
    int PositionOf(const Row* row) const;
    bool Less(const Row& a, const Row& b, int content) const;
    void SortRows();
    void SortSiblings(std::vector<std::unique_ptr<Row>>& rows, int content);
    void Forget(Row* row); // drops the row and its descendants from the maps
    void ForgetAll();
    bool Selected(const QModelIndex& index) const;
    bool Shows() const; // whether the rows show anything at all
    const DownTaskInfo* TaskOf(const Row* row) const;
    bool Recordings() const;
    // A cell's text and picture (the recordings' cells for a channel's rows).
    std::string TextOf(const DownTaskInfo& task, int content) const;
    int ImageOf(const Row* row, const DownTaskInfo& task, int content) const;
    TaskRow NewHandle(Row* row);
    void IndexTask(Row* row);

    // A handle is a slot number with the slot's generation in the upper
    // half: a slot freed by its row is reused under the next generation.
    struct HandleSlot {
        Row* Owner = nullptr;
        uint32_t Generation = 1;
    };

    TaskListKind kind_;
    std::string key_;
    std::vector<std::unique_ptr<Row>> top_;
    std::vector<HandleSlot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<Row*> byTask_; // by task number
    bool filling_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<QVariant> captions_;
    QItemSelectionModel* selection_ = nullptr;
    std::function<bool(const Row*)> expanded_;
};

} // namespace kv::ui
