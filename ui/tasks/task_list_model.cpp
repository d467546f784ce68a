/*
 * Keeps a tree of rows that each hold a task number, and works out cell contents from
 * g_DownTaskInfo whenever the view asks. Parents own their children, while byTask_ and slots_ hold
 * plain pointers that Forget or ForgetAll must drop before a row is destroyed. Row changes between
 * BeginFill and EndFill run under one model reset and send no signals of their own; outside a
 * fill, insertions and removals are announced around the change. A QModelIndex carries the Row
 * pointer, which is how RowOf, IndexOf and parent() pass between Qt's view and the tree.
 */
#include "ui/tasks/task_list_model.h"

#include <QFont>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStringList>
#include <algorithm>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/designed_widths.h"
#include "platform/text.h"
#include "ui/frame/image_list.h"
#include "ui/tasks/recording_cells.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

// captions_ gets its full size here, so headerData and setHeaderData may index it once the section
// is checked.
TaskListModel::TaskListModel(TaskListKind kind, QObject* parent)
    : QAbstractItemModel(parent), kind_(kind), captions_(kTaskListColumns) {}

TaskListModel::~TaskListModel() = default;

// Stores the key without any signal. ContentOf reads it, so it has to be set before EndFill sorts,
// or the rows are ordered by the previous layout's content.
void TaskListModel::SetKey(const std::string& upperKey) {
    key_ = upperKey;
}

void TaskListModel::BeginFill() {
    if (filling_)
        return;
    beginResetModel();
    filling_ = true;
}

// Sorts while the reset is still open, so the view first reads the rows in their final order.
// Without an open fill the call does nothing.
void TaskListModel::EndFill() {
    if (!filling_)
        return;
    SortRows();
    filling_ = false;
    endResetModel();
}

void TaskListModel::Clear() {
    // Inside a fill the reset is already open and covers the clearing; a second one must not be
    // nested in it.
    const bool bracket = !filling_;
    if (bracket)
        beginResetModel();
    ForgetAll();
    top_.clear();
    if (bracket)
        endResetModel();
}

// A null parent stands for the top level, here and in the functions that take a parent row.
std::vector<std::unique_ptr<TaskListModel::Row>>& TaskListModel::SiblingsOf(Row* parent) {
    return parent != nullptr ? parent->Children : top_;
}

const std::vector<std::unique_ptr<TaskListModel::Row>>&
TaskListModel::SiblingsOf(const Row* parent) const {
    return parent != nullptr ? parent->Children : top_;
}

int TaskListModel::PositionOf(const Row* row) const {
    const auto& siblings = SiblingsOf(row->Parent);
    // The hint may be stale after insertions, removals or sorting, so it counts only if that very
    // row is found at the position.
    const auto hint = static_cast<size_t>(row->PositionHint);
    if (row->PositionHint >= 0 && hint < siblings.size() && siblings[hint].get() == row)
        return row->PositionHint;
    // The siblings moved: one walk notes where each of them is now, so that
    // the next look-ups of any of them take no walk.
    int position = -1;
    for (size_t i = 0; i < siblings.size(); ++i) {
        siblings[i]->PositionHint = static_cast<int>(i);
        if (siblings[i].get() == row)
            position = static_cast<int>(i);
    }
    return position;
}

// The returned pointer stays good when the siblings vector grows or is sorted, because the row
// itself lives on the heap and only its unique_ptr moves.
TaskListModel::Row* TaskListModel::AddRow(Row* parent, int32_t task) {
    auto row = std::make_unique<Row>();
    row->Task = task;
    row->Parent = parent;
    Row* added = row.get();
    added->Handle = NewHandle(added);
    IndexTask(added);
    auto& siblings = SiblingsOf(parent);
    // During a fill rows are simply appended; EndFill sorts all levels once, which saves a search
    // for each addition.
    if (filling_) {
        siblings.push_back(std::move(row));
        return added;
    }
    auto at = siblings.end();
    if (sortColumn_ >= 0) {
        const int content = ContentOf(sortColumn_);
        // upper_bound places the new row behind those that compare equal, the same order a stable
        // sort gives to a row that was appended.
        at = std::upper_bound(
            siblings.begin(), siblings.end(), row,
            [this, content](const auto& a, const auto& b) { return Less(*a, *b, content); });
    }
    const int position = static_cast<int>(at - siblings.begin());
    beginInsertRows(parent != nullptr ? IndexOf(parent) : QModelIndex(), position, position);
    siblings.insert(at, std::move(row));
    endInsertRows();
    return added;
}

TaskRow TaskListModel::NewHandle(Row* row) {
    uint32_t slot = 0;
    // The slot freed last is taken first. Slot 3 at generation 2, for example, gives the handle
    // 0x0000000200000003.
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[slot].Owner = row;
    return static_cast<TaskRow>((static_cast<uint64_t>(slots_[slot].Generation) << 32) | slot);
}

// Keeps the first row of a task.
void TaskListModel::IndexTask(Row* row) {
    if (row->Task < 0)
        return;
    const auto at = static_cast<size_t>(row->Task);
    // Growing to at least double the size keeps rising task numbers from resizing each time: with
    // 60 entries, task 100 gives max(101, 120) = 120.
    if (at >= byTask_.size())
        byTask_.resize(std::max(at + 1, byTask_.size() * 2), nullptr);
    if (byTask_[at] == nullptr)
        byTask_[at] = row;
}

// Must run while the row is still alive, since it reads the handle, the task number and the
// children. It destroys nothing; the caller erases the row afterwards.
void TaskListModel::Forget(Row* row) {
    for (auto& child : row->Children)
        Forget(child.get());
    const auto slot = static_cast<uint32_t>(static_cast<uint64_t>(row->Handle) & 0xFFFFFFFFu);
    if (slot < slots_.size() && slots_[slot].Owner == row) {
        // Raising the generation is what makes handles already given out fail in FromHandle, even
        // after the slot has a new owner.
        HandleSlot& freed = slots_[slot];
        freed.Owner = nullptr;
        // Generation 0 never names a row: no handle is 0.
        if (++freed.Generation == 0)
            freed.Generation = 1;
        freeSlots_.push_back(slot);
    }
    // The entry is cleared only if it points to this row, so removing a second row of the same
    // task leaves the first one findable.
    if (row->Task >= 0 && static_cast<size_t>(row->Task) < byTask_.size() &&
        byTask_[static_cast<size_t>(row->Task)] == row)
        byTask_[static_cast<size_t>(row->Task)] = nullptr;
}

void TaskListModel::ForgetAll() {
    freeSlots_.clear();
    // Walking downwards puts slot 0 on top of the free list, so the next fill hands out slots from
    // 0 upwards. Slots without an owner had their generation raised when they were freed and keep
    // it.
    for (uint32_t slot = static_cast<uint32_t>(slots_.size()); slot-- > 0;) {
        HandleSlot& freed = slots_[slot];
        if (freed.Owner != nullptr && ++freed.Generation == 0)
            freed.Generation = 1;
        freed.Owner = nullptr;
        freeSlots_.push_back(slot);
    }
    byTask_.clear();
}

void TaskListModel::RemoveRow(Row* row) {
    if (row == nullptr)
        return;
    auto& siblings = SiblingsOf(row->Parent);
    const int position = PositionOf(row);
    if (position < 0)
        return;
    if (!filling_)
        beginRemoveRows(row->Parent != nullptr ? IndexOf(row->Parent) : QModelIndex(), position,
                        position);
    // The row is dropped from the maps first, because the erase destroys it together with its
    // descendants. Pointers to any of them are invalid after this call.
    Forget(row);
    siblings.erase(siblings.begin() + position);
    if (!filling_)
        endRemoveRows();
}

std::vector<TaskListModel::RowRun>
TaskListModel::RunsOfTasks(const std::unordered_set<int32_t>& tasks) const {
    std::vector<RowRun> runs;
    if (!tasks.empty())
        CollectRuns(nullptr, tasks, runs);
    return runs;
}

void TaskListModel::CollectRuns(Row* parent, const std::unordered_set<int32_t>& tasks,
                                std::vector<RowRun>& runs) const {
    const auto& siblings = SiblingsOf(parent);
    const auto listed = [&](int position) {
        return tasks.count(siblings[static_cast<size_t>(position)]->Task) != 0;
    };
    // Walks from the last sibling to the first. With tasks 1 to 5 at positions 0 to 4 and 2, 3 and
    // 5 listed, the runs are 4-4 and then 1-2.
    for (int end = static_cast<int>(siblings.size()); end > 0;) {
        if (!listed(end - 1)) {
            // Only rows that stay are searched for listed children. A listed row takes its subtree
            // along, so no run has a parent that another run removes.
            CollectRuns(siblings[static_cast<size_t>(end - 1)].get(), tasks, runs);
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && listed(first - 1))
            --first;
        runs.push_back({parent, first, end - 1});
        end = first;
    }
}

void TaskListModel::RemoveRuns(const std::vector<RowRun>& runs) {
    for (const RowRun& run : runs) {
        auto& siblings = SiblingsOf(run.Parent);
        // A run that no longer fits its siblings is skipped. The parent pointer is not checked, so
        // the runs must be used before their parents can be removed.
        if (run.First < 0 || run.Last < run.First || run.Last >= static_cast<int>(siblings.size()))
            continue;
        if (!filling_)
            beginRemoveRows(run.Parent != nullptr ? IndexOf(run.Parent) : QModelIndex(), run.First,
                            run.Last);
        for (int i = run.First; i <= run.Last; ++i)
            Forget(siblings[static_cast<size_t>(i)].get());
        siblings.erase(siblings.begin() + run.First, siblings.begin() + run.Last + 1);
        if (!filling_)
            endRemoveRows();
    }
}

void TaskListModel::RemoveChildren(Row* row) {
    if (row == nullptr || row->Children.empty())
        return;
    if (!filling_)
        beginRemoveRows(IndexOf(row), 0, static_cast<int>(row->Children.size()) - 1);
    for (auto& child : row->Children)
        Forget(child.get());
    row->Children.clear();
    if (!filling_)
        endRemoveRows();
}

// Gives the row another task but leaves it in its place, even under a sort column. When A (5) and
// B (7) swap, setting A to 7 leaves B as the entry for 7; setting B to 5 then clears that entry,
// and the walk finds A for it.
void TaskListModel::SetTask(Row* row, int32_t task) {
    if (row == nullptr)
        return;
    const int32_t previous = row->Task;
    row->Task = task;
    if (previous >= 0 && static_cast<size_t>(previous) < byTask_.size() &&
        byTask_[static_cast<size_t>(previous)] == row) {
        byTask_[static_cast<size_t>(previous)] = nullptr;
        // Two rows exchanging their tasks: the other row holds it now.
        ForEachRow([this, previous](Row* other) {
            if (other->Task == previous && byTask_[static_cast<size_t>(previous)] == nullptr)
                byTask_[static_cast<size_t>(previous)] = other;
        });
    }
    if (task >= 0) {
        IndexTask(row);
        // IndexTask has just made the array large enough and filled an empty entry, so this is in
        // range and not null. An entry whose row now holds another task gives way to this row.
        Row*& mine = byTask_[static_cast<size_t>(task)];
        if (mine->Task != task)
            mine = row;
    }
    RepaintRow(row);
}

// Nothing is sent during a fill, as the end of the reset makes the view read the rows again.
void TaskListModel::RepaintRow(const Row* row) {
    if (row == nullptr || filling_)
        return;
    emit dataChanged(IndexOf(row, 0), IndexOf(row, kTaskListColumns - 1));
}

TaskListModel::Row* TaskListModel::FindTask(int32_t task) const {
    if (task < 0 || static_cast<size_t>(task) >= byTask_.size())
        return nullptr;
    return byTask_[static_cast<size_t>(task)];
}

TaskListModel::Row* TaskListModel::FromHandle(TaskRow handle) const {
    const auto bits = static_cast<uint64_t>(handle);
    const auto slot = static_cast<size_t>(bits & 0xFFFFFFFFu);
    // A handle of generation 2 finds nothing once its slot has reached generation 3. Handle 0
    // fails too, since no slot has generation 0.
    if (slot >= slots_.size() || slots_[slot].Generation != static_cast<uint32_t>(bits >> 32))
        return nullptr;
    return slots_[slot].Owner;
}

TaskListModel::Row* TaskListModel::RowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Row*>(index.internalPointer());
}

// A null row gives the invalid index, which Qt takes as the root; parent() relies on this for
// top-level rows.
QModelIndex TaskListModel::IndexOf(const Row* row, int column) const {
    if (row == nullptr)
        return {};
    const int position = PositionOf(row);
    if (position < 0)
        return {};
    return createIndex(position, column, const_cast<Row*>(row));
}

// Uses its own stack and pushes siblings in reverse, so the first is visited first and children
// come before the next sibling. The stack holds plain pointers, so fn must not remove rows.
void TaskListModel::ForEachRow(const std::function<void(Row*)>& fn) const {
    std::vector<Row*> work;
    for (auto it = top_.rbegin(); it != top_.rend(); ++it)
        work.push_back(it->get());
    while (!work.empty()) {
        Row* row = work.back();
        work.pop_back();
        fn(row);
        for (auto it = row->Children.rbegin(); it != row->Children.rend(); ++it)
            work.push_back(it->get());
    }
}

int TaskListModel::ContentOf(int column) const {
    if (Recordings())
        return ColumnContent(LBListColumnID, column);
    return ColumnContent(UsesUnfinishedLayout(key_) ? TaskListColumnsID : FinishTaskListColumnsID,
                         column);
}

void TaskListModel::SetSort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    // During a fill the choice is only noted, and EndFill applies it.
    if (filling_)
        return;
    emit layoutAboutToBeChanged();
    // Persistent indexes, on which the view's selection rests, store positions. The row pointers
    // are noted before sorting and turned back into indexes afterwards, so each index follows its
    // row.
    const QModelIndexList before = persistentIndexList();
    std::vector<Row*> rows;
    for (const QModelIndex& index : before)
        rows.push_back(RowOf(index));
    SortRows();
    for (int i = 0; i < before.size(); ++i)
        changePersistentIndex(before[i], IndexOf(rows[static_cast<size_t>(i)], before[i].column()));
    emit layoutChanged();
}

void TaskListModel::sort(int column, Qt::SortOrder order) {
    SetSort(column, order);
}

bool TaskListModel::Less(const Row& a, const Row& b, int content) const {
    const DownTaskInfo* ta = g_DownTaskInfo.Find(a.Task);
    const DownTaskInfo* tb = g_DownTaskInfo.Find(b.Task);
    // A row whose task is not in the table counts as equal to any other.
    if (ta == nullptr || tb == nullptr)
        return false;
    const int result = CompareTaskCells(*ta, *tb, content);
    // Equal cells give false in both directions, so reversing the order does not swap equal rows.
    return sortOrder_ == Qt::AscendingOrder ? result < 0 : result > 0;
}

void TaskListModel::SortRows() {
    if (sortColumn_ < 0)
        return;
    // A content that never orders two rows leaves every level as it is.
    const int content = ContentOf(sortColumn_);
    if (ComparableContent(content))
        SortSiblings(top_, content);
}

// Children are sorted within their own parent and never leave it. Position hints go stale here,
// and PositionOf renews them when next asked.
void TaskListModel::SortSiblings(std::vector<std::unique_ptr<Row>>& rows, int content) {
    std::stable_sort(rows.begin(), rows.end(), [this, content](const auto& a, const auto& b) {
        return Less(*a, *b, content);
    });
    for (auto& row : rows)
        SortSiblings(row->Children, content);
}

QModelIndex TaskListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kTaskListColumns)
        return {};
    const auto& siblings = SiblingsOf(RowOf(parent));
    if (row >= static_cast<int>(siblings.size()))
        return {};
    return createIndex(row, column, siblings[static_cast<size_t>(row)].get());
}

QModelIndex TaskListModel::parent(const QModelIndex& child) const {
    const Row* row = RowOf(child);
    return row != nullptr ? IndexOf(row->Parent) : QModelIndex();
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as is usual for Qt tree models.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(SiblingsOf(RowOf(parent)).size());
}

int TaskListModel::columnCount(const QModelIndex&) const {
    return kTaskListColumns;
}

bool TaskListModel::Selected(const QModelIndex& index) const {
    return selection_ != nullptr && selection_->isRowSelected(index.row(), index.parent());
}

// When this is false the rows remain in the model but their cells come out empty, because TaskOf
// then returns null to data() and LookOf().
bool TaskListModel::Shows() const {
    if (g_ListResizing == 1)
        return false;
    if (kind_ == TaskListKind::Downloads && (g_LBGroupSelected == 1 || key_.empty()))
        return false;
    return kind_ != TaskListKind::Recordings || !g_SelectedLBKey.empty();
}

const DownTaskInfo* TaskListModel::TaskOf(const Row* row) const {
    if (row == nullptr || row->Task < 1 || !Shows())
        return nullptr;
    return g_DownTaskInfo.Find(row->Task);
}

// A channel's recordings look the same in both lists.
bool TaskListModel::Recordings() const {
    return kind_ == TaskListKind::Recordings || IsRecordingCategory(key_);
}

std::string TaskListModel::TextOf(const DownTaskInfo& task, int content) const {
    return Recordings() ? RecordingCellText(task, content) : CellText(task, content);
}

int TaskListModel::ImageOf(const Row* row, const DownTaskInfo& task, int content) const {
    const bool open = expanded_ ? expanded_(row) : false;
    return Recordings() ? RecordingCellImage(task, content, open)
                        : CellImage(task, content, open, key_);
}

// Has to follow the same steps as data(); if the two differ, comparing looks no longer tells
// whether a cell paints the same.
TaskListModel::CellLook TaskListModel::LookOf(const QModelIndex& index) const {
    const Row* row = RowOf(index);
    const DownTaskInfo* task = TaskOf(row);
    CellLook look;
    if (task == nullptr)
        return look;
    const int content = ContentOf(index.column());
    look.Text = TextOf(*task, content);
    look.Image = ImageOf(row, *task, content);
    look.Colour = RowColour(*task, Selected(index)).Colour;
    // Weight is asked for as if the row were unselected, so selecting a row changes its colour but
    // not its font.
    look.Bold = RowColour(*task, false).Bold;
    return look;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    const Row* row = RowOf(index);
    const DownTaskInfo* task = TaskOf(row);
    if (task == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(TextOf(*task, ContentOf(index.column())));
    case Qt::DecorationRole: {
        const int image = ImageOf(row, *task, ContentOf(index.column()));
        // A negative image number means the cell has no picture.
        return image >= 0 ? QVariant(ImageList2(image)) : QVariant();
    }
    case Qt::ForegroundRole:
        return qtp::ToQColor(RowColour(*task, Selected(index)).Colour);
    case Qt::FontRole: {
        if (!RowColour(*task, false).Bold)
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::ToolTipRole:
        return QString::fromStdString(RowHint(*task));
    default:
        return {};
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kTaskListColumns)
        return {};
    // Answers with the texts a column must have room for, taken from its content under the current
    // layout.
    if (role == qtp::kWidestTextRole) {
        QStringList widest;
        for (const std::string& text : WidestCellTexts(ContentOf(section)))
            widest.append(QString::fromStdString(text));
        return widest;
    }
    if (role != Qt::DisplayRole)
        return {};
    return captions_[static_cast<size_t>(section)];
}

bool TaskListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                  int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= kTaskListColumns ||
        role != Qt::DisplayRole)
        return false;
    captions_[static_cast<size_t>(section)] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

TaskListModel::Row* TaskListModel::FindUrlStart(const std::string& typed, const Row* from) const {
    std::vector<Row*> rows;
    ForEachRow([&rows](Row* row) { rows.push_back(row); });
    size_t first = 0;
    // A null or unlisted row leaves the start at 0. With four rows and a start at 2, the order is
    // 2, 3, 0, 1.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == from)
            first = i;
    for (size_t n = 0; n < rows.size(); ++n) {
        Row* row = rows[(first + n) % rows.size()];
        const DownTaskInfo* task = g_DownTaskInfo.Find(row->Task);
        if (task == nullptr)
            continue;
        const size_t length = std::min(typed.size(), task->Url.size());
        if (plat::SameText(std::string_view(typed).substr(0, length),
                           std::string_view(task->Url).substr(0, length)))
            return row;
    }
    return nullptr;
}

QStringList TaskListModel::mimeTypes() const {
    return {QString::fromLatin1(kTaskRowsMime)};
}

QMimeData* TaskListModel::mimeData(const QModelIndexList& indexes) const {
    // The task numbers of the dragged rows, in selection order, once each.
    QStringList tasks;
    std::vector<const Row*> seen;
    for (const QModelIndex& index : indexes) {
        const Row* row = RowOf(index);
        // A selected row brings one index per column, so repeats are dropped by row. Rows with
        // tasks 12 and 7 give "12,7".
        if (row == nullptr || std::find(seen.begin(), seen.end(), row) != seen.end())
            continue;
        seen.push_back(row);
        tasks.push_back(QString::number(row->Task));
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kTaskRowsMime), tasks.join(QLatin1Char(',')).toLatin1());
    return data;
}

Qt::DropActions TaskListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

} // namespace kv::ui
