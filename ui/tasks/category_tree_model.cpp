/*
 * Presents the category tree, with the broadcasts hung into it, to Qt views, and works out a
 * node's text, picture, weight, colour and hint from tables and global counters when a view asks.
 * A QModelIndex made here carries its node's pointer; NodeOf and IndexOf translate between the
 * two, and the other methods build on them. Counters change without the model noticing, so Repaint
 * must be called to make the views read again. Dragged nodes travel as comma-separated numbers:
 * mimeData writes them, dropMimeData turns a row into a target and a position, and Drop passes
 * them to the drop functions of the category commands.
 */
#include "ui/tasks/category_tree_model.h"

#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/live_broadcast_tree.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/date_time.h"
#include "platform/qt/colour_text.h"
#include "platform/text.h"
#include "ui/frame/image_list.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/task_list_model.h"

namespace kv::ui {

namespace {

// The model constructed last, or nullptr. The constructor sets it and the destructor clears it, so
// callers of CategoryModel must expect nullptr.
CategoryTreeModel* g_CategoryModel = nullptr;

// The count a built-in filter shows beside its caption and in bold.
int32_t CountOf(const std::string& entryKey) {
    // The comparison is exact, so the entry key has to be in upper case already.
    if (entryKey == "DELETED")
        return g_RecycledTaskQuan;
    if (entryKey == "DOWNLOADING")
        return g_RunningTaskQuan;
    if (entryKey == "QUEUE")
        return g_QueuedTaskQuan;
    if (entryKey == "SCHEDULED")
        return g_ScheduledTaskQuan;
    if (entryKey == "ERROR")
        return g_ErrorTaskQuan;
    // Marks a key that has no counter. The callers ask for at least 1, so it has the same effect
    // as a count of 0.
    return -1;
}

// Looks the number up in the broadcast table. Categories are numbered in a table of their own, so
// the caller first has to establish that the node is a recording one.
const TLiveBroadcaseInfo* BroadcastOf(const CategoryNode& node) {
    return node.Number > 0 ? g_LiveBroadcastInfo.Find(node.Number) : nullptr;
}

// "hhmmss" of a time of day as a number.
int32_t ClockNumber(plat::TDateTime time) {
    // 09:05:30 becomes "090530" and then 90530, so two times of the same day compare as plain
    // numbers.
    return plat::StrToIntDef(plat::FormatDateTime("hhnnss", time), 0);
}

// The first test that holds decides, so a recording or queued broadcast shows its state whatever
// its schedules are.
int BroadcastImage(const CategoryNode& node, const TLiveBroadcaseInfo& entry) {
    if (entry.Kind == LB_KIND_GROUP)
        return 53;
    if (entry.State == LB_STATE_RECORDING)
        return 5;
    if (entry.State == LB_STATE_QUEUED)
        return 30;
    if (CountEnabledSchedules(node.Number) == 0)
        return 52;
    if (LiveBroadcastProminence == 0)
        return 56;
    // At 09:05:30 with an interval of 600 seconds the span runs from 90530 to 91530, and a start
    // time of "091000" falls within it and gives 57. A start time that is not a number becomes -1
    // and matches nothing, as `from` is never negative.
    const plat::TDateTime now = plat::Now();
    const int32_t from = ClockNumber(now);
    const int32_t to = ClockNumber(plat::IncSecond(now, LiveBroadcastTimeInterval));
    for (const TLBScheduleInfo& schedule : entry.Schedules) {
        const int32_t start = plat::StrToIntDef(schedule.StartTime, -1);
        if (start >= from && start <= to)
            return 57;
    }
    return 56;
}

} // namespace

CategoryTreeModel* CategoryModel() {
    return g_CategoryModel;
}

std::string CategoryEntryKey(const CategoryNode& node) {
    const KVFileCategory* entry = node.Number > 0 ? g_FileCategory.Find(node.Number) : nullptr;
    return entry != nullptr ? entry->Key : std::string();
}

std::string CategoryNodeText(const CategoryNode& node) {
    if (DetailCategory != 1)
        return node.Caption;
    if (node.Parent == nullptr && node.Number == 0)
        return "Kestrovane";
    // Recording nodes leave before the lookup below, because their number could also be that of an
    // unrelated category.
    if (IsRecordingCategory(node.Key))
        return node.Caption;
    const int32_t count = CountOf(CategoryEntryKey(node));
    // A caption "Error" with 3 failed tasks shows as "Error(3)"; with none it stays "Error".
    return count > 0 ? node.Caption + "(" + std::to_string(count) + ")" : node.Caption;
}

int CategoryNodeImage(const CategoryNode& node) {
    // A recording node numbered 0 or below is no table entry and goes on to the key tests; one
    // whose entry is not found gets the default picture 12.
    if (IsRecordingCategory(node.Key) && node.Number > 0) {
        const TLiveBroadcaseInfo* entry = BroadcastOf(node);
        return entry != nullptr ? BroadcastImage(node, *entry) : 12;
    }
    const std::string key = plat::UpperCase(node.Key);
    if (key == "UNFINISH" || key == "DOWNLOADED" || key == "HISTORY")
        return node.Expanded ? 13 : 12;
    static const std::pair<const char*, int> images[] = {
        {"NORMAL", 9}, {"DOWNLOADING", 5}, {"MERGE", 14}, {"QUEUE", 30},     {"SCHEDULED", 6},
        {"ERROR", 4},  {"DELETED", 26},    {"TODAY", 18}, {"YESTERDAY", 19}, {"LASTWEEK", 20}};
    for (const auto& [name, image] : images)
        if (key == name)
            return image;
    return 12;
}

// Does not look at DetailCategory, so a filter with tasks is bold even while the counts beside the
// captions are off.
bool CategoryNodeBold(const CategoryNode& node) {
    if (node.Number < 1 || node.Number > g_FileCategory.Count())
        return false;
    return CountOf(CategoryEntryKey(node)) >= 1;
}

std::string CategoryNodeHint(const CategoryNode& node) {
    if (!IsRecordingCategory(node.Key))
        return {};
    const TLiveBroadcaseInfo* entry = BroadcastOf(node);
    if (entry == nullptr)
        return {};
    // Trimming removes the line break that would be left over when the location or the memo is
    // empty.
    return plat::Trim(entry->Location + "\r\n" + entry->Memo);
}

CategoryTreeModel::CategoryTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    g_CategoryModel = this;
}

CategoryTreeModel::~CategoryTreeModel() {
    // A newer model may have taken the place in the meantime, and its registration must survive
    // the end of this one.
    if (g_CategoryModel == this)
        g_CategoryModel = nullptr;
}

CategoryNode* CategoryTreeModel::AddNode(CategoryNode* parent, int32_t number,
                                         const std::string& key, const std::string& caption,
                                         int32_t kind) {
    if (parent == nullptr)
        return nullptr;
    // The row is announced as the last child before the tree changes, as Qt requires, so the
    // tree's own AddNode has to append.
    const int position = static_cast<int>(parent->Children.size());
    beginInsertRows(IndexOf(parent), position, position);
    CategoryNode* node = tree_.AddNode(parent, number, key, caption, kind);
    endInsertRows();
    return node;
}

// Both fills run inside one reset, so a view never reads a tree that has its categories but not
// yet its broadcasts. A reset invalidates all indexes and makes a QTreeView lose its selection and
// its expanded rows.
void CategoryTreeModel::Rebuild() {
    beginResetModel();
    FillCategoryTree(tree_);
    FillLiveStreamCategory(tree_);
    endResetModel();
}

void CategoryTreeModel::RebuildLiveStream() {
    beginResetModel();
    FillLiveStreamCategory(tree_);
    endResetModel();
}

// Takes changed names from the category table into the captions. The structure stays as it is, so
// no reset is needed and selection and expansion survive.
void CategoryTreeModel::Relabel() {
    std::vector<CategoryNode*> work;
    for (const auto& root : tree_.Roots())
        work.push_back(root.get());
    while (!work.empty()) {
        CategoryNode* node = work.back();
        work.pop_back();
        // Broadcast entries hang in the tree with numbers of their own table.
        const KVFileCategory* category =
            node->Number > 0 ? g_FileCategory.Find(node->Number) : nullptr;
        // Broadcast 4 would find category 4 here; the comparison of keys keeps it from taking that
        // category's name.
        if (category != nullptr && category->Key == node->Key)
            node->Caption = category->Name;
        for (const auto& child : node->Children)
            work.push_back(child.get());
    }
    Repaint();
}

void CategoryTreeModel::Repaint() {
    if (tree_.Roots().empty())
        return;
    // Texts and weights follow counters: every node may change.
    std::vector<const CategoryNode*> work;
    for (const auto& root : tree_.Roots())
        work.push_back(root.get());
    while (!work.empty()) {
        const CategoryNode* node = work.back();
        work.pop_back();
        const QModelIndex at = IndexOf(node);
        // Sent node by node, since one dataChanged range can only cover rows under the same
        // parent.
        emit dataChanged(at, at);
        for (const auto& child : node->Children)
            work.push_back(child.get());
    }
}

// Roots have no parent node and are siblings in the tree's root list. A null node gets the empty
// member list, so that a reference can be returned in that case too.
const std::vector<std::unique_ptr<CategoryNode>>&
CategoryTreeModel::SiblingsOf(const CategoryNode* node) const {
    if (node == nullptr)
        return empty_;
    return node->Parent != nullptr ? node->Parent->Children : tree_.Roots();
}

// Searches the siblings one by one, because a node does not store its row; -1 means it is not
// among them.
int CategoryTreeModel::PositionOf(const CategoryNode* node) const {
    const auto& siblings = SiblingsOf(node);
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return static_cast<int>(i);
    return -1;
}

CategoryNode* CategoryTreeModel::NodeOf(const QModelIndex& index) const {
    // An index of another model holds a foreign pointer, which the cast below would wrongly treat
    // as a node.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CategoryNode*>(index.internalPointer());
}

// A null node gives the invalid index, which is how Qt names the level above the roots; parent()
// and AddNode rely on this.
QModelIndex CategoryTreeModel::IndexOf(const CategoryNode* node) const {
    const int position = node != nullptr ? PositionOf(node) : -1;
    if (position < 0)
        return {};
    return createIndex(position, 0, const_cast<CategoryNode*>(node));
}

namespace {
// Visits the nodes in tree order, parents before children, by pushing each list backwards, and
// returns the first one that `pred` accepts.
template <class Pred> CategoryNode* FindNode(const CategoryTree& tree, Pred pred) {
    std::vector<CategoryNode*> work;
    for (auto it = tree.Roots().rbegin(); it != tree.Roots().rend(); ++it)
        work.push_back(it->get());
    while (!work.empty()) {
        CategoryNode* node = work.back();
        work.pop_back();
        if (pred(*node))
            return node;
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            work.push_back(it->get());
    }
    return nullptr;
}
} // namespace

CategoryNode* CategoryTreeModel::FindKey(const std::string& key) const {
    const std::string wanted = plat::UpperCase(key);
    return FindNode(tree_, [&](const CategoryNode& n) {
        // A root numbered 0 is passed over even when its key matches, while one of its descendants
        // can still be found.
        return !(n.Parent == nullptr && n.Number == 0) && plat::UpperCase(n.Key) == wanted;
    });
}

// Recording nodes are left out because the two tables number independently: 4 may be both a
// category and a broadcast, and here it means the category.
CategoryNode* CategoryTreeModel::FindNumber(int32_t number) const {
    return FindNode(tree_, [&](const CategoryNode& n) {
        return n.Number == number && !IsRecordingCategory(n.Key);
    });
}

// A node counts as within itself, which lets MoveNode refuse a drop onto the node being moved with
// the same test.
bool CategoryTreeModel::IsWithin(const CategoryNode* node, const CategoryNode* ancestor) {
    for (const CategoryNode* at = node; at != nullptr; at = at->Parent)
        if (at == ancestor)
            return true;
    return false;
}

// Roots are not removed. Erasing the owning pointer destroys the node with its whole subtree, so
// pointers to any of them are invalid afterwards.
void CategoryTreeModel::RemoveNode(CategoryNode* node) {
    if (node == nullptr || node->Parent == nullptr)
        return;
    const int position = PositionOf(node);
    beginRemoveRows(IndexOf(node->Parent), position, position);
    auto& siblings = node->Parent->Children;
    siblings.erase(siblings.begin() + position);
    endRemoveRows();
}

// Refuses to move a root, to put a node beside a root, or to put it into its own subtree, which
// would cut that branch off from the tree. The move is reported as a reset, so indexes become
// invalid, but node pointers stay good because only their ownership moves.
void CategoryTreeModel::MoveNode(CategoryNode* node, CategoryNode* target, DropPosition position) {
    if (node == nullptr || target == nullptr || node->Parent == nullptr || IsWithin(target, node))
        return;
    CategoryNode* newParent = position == DropPosition::Onto ? target : target->Parent;
    if (newParent == nullptr)
        return;
    beginResetModel();
    auto& from = node->Parent->Children;
    auto it =
        std::find_if(from.begin(), from.end(), [node](const auto& n) { return n.get() == node; });
    // Ownership is taken out before the erase, which would otherwise destroy the node.
    std::unique_ptr<CategoryNode> moving = std::move(*it);
    from.erase(it);
    auto& to = newParent->Children;
    auto at = to.end();
    if (position != DropPosition::Onto) {
        // The target is looked up only after the erase, since that shifts positions in a shared
        // list. Moving A below C in A, B, C leaves B, C, finds C at 1 and inserts at 2, giving B,
        // C, A.
        at = std::find_if(to.begin(), to.end(),
                          [target](const auto& n) { return n.get() == target; });
        if (position == DropPosition::Below && at != to.end())
            ++at;
    }
    moving->Parent = newParent;
    to.insert(at, std::move(moving));
    endResetModel();
}

// Records the state for CategoryNodeImage, which shows 13 for an open and 12 for a closed folder
// of some keys. It does not open or close the row in the view.
void CategoryTreeModel::SetExpanded(CategoryNode* node, bool expanded) {
    if (node == nullptr)
        return;
    node->Expanded = expanded;
    const QModelIndex at = IndexOf(node);
    emit dataChanged(at, at);
}

QModelIndex CategoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const CategoryNode* above = NodeOf(parent);
    const auto& children = above != nullptr ? above->Children : tree_.Roots();
    if (row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, 0, children[static_cast<size_t>(row)].get());
}

QModelIndex CategoryTreeModel::parent(const QModelIndex& child) const {
    const CategoryNode* node = NodeOf(child);
    return node != nullptr ? IndexOf(node->Parent) : QModelIndex();
}

int CategoryTreeModel::rowCount(const QModelIndex& parent) const {
    const CategoryNode* node = NodeOf(parent);
    // Without this test a parent index that belongs to another model would be taken for the top
    // level and report the number of roots.
    if (parent.isValid() && node == nullptr)
        return 0;
    return static_cast<int>(node != nullptr ? node->Children.size() : tree_.Roots().size());
}

int CategoryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CategoryTreeModel::data(const QModelIndex& index, int role) const {
    const CategoryNode* node = NodeOf(index);
    if (node == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(CategoryNodeText(*node));
    case Qt::DecorationRole:
        return ImageList2(CategoryNodeImage(*node));
    case Qt::FontRole: {
        if (!CategoryNodeBold(*node))
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::ForegroundRole: {
        if (CategoryEntryKey(*node) != "SCHEDULED" || node->Number > g_FileCategory.Count())
            return {};
        // With EnableScheStart at 1 and EnableScheStop at 0 the first test fails and the second
        // gives clBlue; the case with both at 1 has to come first.
        const char* colour = EnableScheStart == 1 && EnableScheStop == 1 ? "clRed"
                             : EnableScheStart == 1                      ? "clBlue"
                             : EnableScheStop == 1                       ? "clGreen"
                                                                         : "clWindowText";
        return qtp::ToQColor(qtp::ColourFromText(colour).value_or(0));
    }
    case Qt::ToolTipRole: {
        const std::string hint = CategoryNodeHint(*node);
        return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
    }
    default:
        return {};
    }
}

Qt::ItemFlags CategoryTreeModel::flags(const QModelIndex& index) const {
    const CategoryNode* node = NodeOf(index);
    if (node == nullptr)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (CategoryCanBeDragged(*node))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList CategoryTreeModel::mimeTypes() const {
    return {QString::fromLatin1(kTaskRowsMime), QString::fromLatin1(kCategoryNodesMime)};
}

QMimeData* CategoryTreeModel::mimeData(const QModelIndexList& indexes) const {
    QStringList numbers;
    // Nodes 3 and 7 become "3,7". Numbers are sent and not pointers, so Drop looks the nodes up
    // again and a node removed in between is simply not found.
    for (const QModelIndex& index : indexes)
        if (const CategoryNode* node = NodeOf(index))
            numbers.push_back(QString::number(node->Number));
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kCategoryNodesMime),
                  numbers.join(QLatin1Char(',')).toLatin1());
    return data;
}

// The drop methods ignore the action Qt passes them; the modifier keys held at the drop go to
// DropCategoryNodes instead.
Qt::DropActions CategoryTreeModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions CategoryTreeModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

namespace {
// A missing format or an empty text gives an empty list, empty parts are skipped, and a part that
// is not a number becomes 0.
std::vector<int32_t> NumbersIn(const QMimeData* data, const char* mime) {
    std::vector<int32_t> numbers;
    const QString text = QString::fromLatin1(data->data(QString::fromLatin1(mime)));
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers.push_back(part.toInt());
    return numbers;
}
} // namespace

bool CategoryTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                        const QModelIndex& parent) const {
    // A row of 0 or more means a place between rows and is judged by the node at that row; -1
    // means the drop is on `parent` itself.
    const CategoryNode* target = row >= 0 ? NodeOf(index(row, 0, parent)) : NodeOf(parent);
    if (data == nullptr || target == nullptr)
        return false;
    if (data->hasFormat(QString::fromLatin1(kTaskRowsMime)))
        return TaskRowsAcceptedOver(*target);
    if (data->hasFormat(QString::fromLatin1(kCategoryNodesMime)))
        return CategoryNodesAcceptedOver(*target);
    return false;
}

// With four children, row -1 is onto the parent, row 2 is above the third child, and row 4 is
// below the last one, at row 3.
bool CategoryTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                     const QModelIndex& parent) {
    if (row < 0)
        return Drop(data, QGuiApplication::keyboardModifiers(), parent, DropPosition::Onto);
    if (row < rowCount(parent))
        return Drop(data, QGuiApplication::keyboardModifiers(), index(row, 0, parent),
                    DropPosition::Above);
    return Drop(data, QGuiApplication::keyboardModifiers(), index(rowCount(parent) - 1, 0, parent),
                DropPosition::Below);
}

bool CategoryTreeModel::Drop(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                             const QModelIndex& target, DropPosition position) {
    CategoryNode* node = NodeOf(target);
    if (data == nullptr || node == nullptr)
        return false;
    // Task rows are tested first, here as in canDropMimeData, so both agree on data that carries
    // the two formats. The position plays no part for them.
    if (data->hasFormat(QString::fromLatin1(kTaskRowsMime)))
        return DropTaskRows(*node, NumbersIn(data, kTaskRowsMime));
    if (!data->hasFormat(QString::fromLatin1(kCategoryNodesMime)))
        return false;
    std::vector<CategoryNode*> nodes;
    // Numbers that no longer match a category are dropped from the list, which may therefore reach
    // DropCategoryNodes shorter or empty.
    for (const int32_t number : NumbersIn(data, kCategoryNodesMime))
        if (CategoryNode* dragged = FindNumber(number))
            nodes.push_back(dragged);
    return DropCategoryNodes(*this, node, nodes, position, modifiers);
}

} // namespace kv::ui
