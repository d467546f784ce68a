/*
 * Presents the broadcast tree to Qt's views as an item model and picks the pictures and hint for
 * its entries. A model index carries the address of its BroadcastNode, and the node's Index leads
 * to the entry in g_LiveBroadcastInfo, which is read under g_TaskLock on each request, not cached.
 * rows_ remembers every node's place among its siblings, so that IndexOf and parent need no
 * search. It must match the tree: Refill fills the tree and renews it, while Rebuilt renews it
 * after a caller has changed the tree.
 */
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"

#include "core/core_lock.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "ui/frame/image_list.h"

namespace kv::ui {

namespace {

// In column order. Column 1 has no caption because it shows only the playing mark.
const char* const kCaptions[LiveBroadcastTreeModel::kColumns] = {
    "Live Broadcast Name", "",        "Next Recording", "Bit rate", "Comment",
    "Player Location",     "Country", "Media Types",    "Records"};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Whether a schedule of the channel starts within the next
// LiveBroadcastTimeInterval seconds (its "hhmmss" read as a number).
bool StartsSoon(const TLiveBroadcaseInfo& e) {
    const plat::TDateTime now = plat::Now();
    const int32_t from = plat::StrToIntDef(plat::FormatDateTime("hhnnss", now), 0);
    // Within one day these numbers sort like the times they stand for. At 14:30:00 with an
    // interval of 600 seconds the range is 143000 to 144000, so a start of "143500" lies inside.
    const int32_t to = plat::StrToIntDef(
        plat::FormatDateTime("hhnnss", plat::IncSecond(now, LiveBroadcastTimeInterval.load())), 0);
    for (const TLBScheduleInfo& s : e.Schedules) {
        // A start time that is not a number becomes -1, which is below every possible lower bound
        // and so never matches.
        const int32_t start = plat::StrToIntDef(s.StartTime, -1);
        if (start >= from && start <= to)
            return true;
    }
    return false;
}

} // namespace

// The order of the tests is the priority: a group is never drawn by its state, and recording wins
// over queued, which wins over scheduled. An entry that is not found gives -1, which callers take
// as no picture.
int BroadcastTreeImage(int32_t index) {
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
    if (e == nullptr)
        return -1;
    if (e->Kind == LB_KIND_GROUP)
        return e->ID == LB_ID_FAVORITES ? kLBImageFavourites : kLBImageGroup;
    if (e->State == LB_STATE_RECORDING)
        return kLBImageRecording;
    if (e->State == LB_STATE_QUEUED)
        return kLBImageQueued;
    return e->ScheduleKind != SCHEDULE_KIND_NONE ? kLBImageScheduled : kLBImageChannel;
}

// Differs from the tree's choice in three ways: the favourites group looks like any other group, a
// channel counts as scheduled by its enabled schedules instead of its ScheduleKind, and one about
// to start can get a picture of its own.
int BroadcastSearchImage(int32_t index) {
    const int32_t enabled = CountEnabledSchedules(index);
    // The count was made before this hold of the lock, so the entry is looked up afterwards and
    // may be missing by now. The lock stays held to the end because StartsSoon reads the entry's
    // schedules.
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
    if (e == nullptr)
        return -1;
    if (e->Kind == LB_KIND_GROUP)
        return kLBImageGroup;
    if (e->State == LB_STATE_RECORDING)
        return kLBImageRecording;
    if (e->State == LB_STATE_QUEUED)
        return kLBImageQueued;
    if (enabled == 0)
        return kLBImageChannel;
    // At 0 the upcoming start is not singled out, and the schedules need not be read.
    if (LiveBroadcastProminence == 0)
        return kLBImageScheduled;
    return StartsSoon(*e) ? kLBImageSoon : kLBImageScheduled;
}

std::string BroadcastHint(int32_t index) {
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
    if (e == nullptr)
        return {};
    std::string hint = Text(TextId::ZibsLogGrid_0) + ": " + e->Name + "\n" +
                       Text(TextId::ZibsLogGrid_9) + ": " + e->Memo;
    // Groups get no URL line.
    if (e->Kind == LB_KIND_CHANNEL)
        hint += "\nURL: " + e->Location;
    return hint;
}

BroadcastNodesMime::BroadcastNodesMime(const LiveBroadcastTreeModel* source) : source_(source) {
    // The data is empty: the format only marks the drag as one of broadcast nodes. The drop checks
    // the source model and takes the nodes from the tree's selection.
    setData(QString::fromLatin1(kFormat), {});
}

// The captions are copied into the model so that setHeaderData can replace them.
LiveBroadcastTreeModel::LiveBroadcastTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    for (const char* caption : kCaptions)
        captions_.push_back(QString::fromLatin1(caption));
}

void LiveBroadcastTreeModel::Refill() {
    // Filling the tree may free nodes whose addresses are held in existing indexes. The reset
    // makes the views drop those indexes, and rows_ is renewed before they ask again.
    beginResetModel();
    FillBroadcastTree(tree_);
    IndexRows();
    endResetModel();
}

// For a tree that has already been changed through Tree(), as a drop does. The nodes are kept and
// only their rows are worked out anew. A reset also clears the view's selection, so the caller has
// to deal with that.
void LiveBroadcastTreeModel::Rebuilt() {
    beginResetModel();
    IndexRows();
    endResetModel();
}

void LiveBroadcastTreeModel::IndexRows() {
    // Addresses of removed nodes must not stay behind, or IndexOf would still find them.
    rows_.clear();
    // A std::function, because the lambda has to call itself for the children. The third child of
    // a group, for instance, is stored with row 2.
    const std::function<void(const std::vector<std::unique_ptr<BroadcastNode>>&)> walk =
        [&](const std::vector<std::unique_ptr<BroadcastNode>>& nodes) {
            for (size_t i = 0; i < nodes.size(); ++i) {
                rows_[nodes[i].get()] = static_cast<int>(i);
                walk(nodes[i]->Children);
            }
        };
    walk(tree_.Roots());
}

const std::vector<std::unique_ptr<BroadcastNode>>&
LiveBroadcastTreeModel::SiblingsOf(const BroadcastNode* node) const {
    // nullptr stands for the invisible root, which lets index and rowCount treat the top level
    // like any other.
    return node == nullptr ? tree_.Roots() : node->Children;
}

const BroadcastNode* LiveBroadcastTreeModel::NodeAt(const QModelIndex& index) const {
    // The pointer is the one given to createIndex and holds good only until the tree next changes.
    return index.isValid() ? static_cast<const BroadcastNode*>(index.internalPointer()) : nullptr;
}

QModelIndex LiveBroadcastTreeModel::IndexOf(const BroadcastNode* node, int column) const {
    if (node == nullptr)
        return {};
    const auto found = rows_.find(node);
    // A node added since the last IndexRows is not known yet and gives an invalid index.
    if (found == rows_.end())
        return {};
    return createIndex(found->second, column, const_cast<BroadcastNode*>(node));
}

QModelIndex LiveBroadcastTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= kColumns || row < 0)
        return {};
    const auto& nodes = SiblingsOf(NodeAt(parent));
    if (row >= static_cast<int>(nodes.size()))
        return {};
    return createIndex(row, column, nodes[static_cast<size_t>(row)].get());
}

QModelIndex LiveBroadcastTreeModel::parent(const QModelIndex& child) const {
    const BroadcastNode* node = NodeAt(child);
    // A node without a Parent yields an invalid index, which is Qt's sign for the top level.
    return node != nullptr ? IndexOf(node->Parent) : QModelIndex();
}

int LiveBroadcastTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only the first column has children; otherwise each group would offer its
    // subtree once per column.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(SiblingsOf(NodeAt(parent)).size());
}

int LiveBroadcastTreeModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

// Views ask for this at every repaint, so a change to an entry's fields shows after a repaint,
// without a reset. Roles other than picture, hint and text give nothing.
QVariant LiveBroadcastTreeModel::data(const QModelIndex& index, int role) const {
    const BroadcastNode* node = NodeAt(index);
    if (node == nullptr)
        return {};
    if (role == Qt::DecorationRole) {
        if (index.column() == 0) {
            const int image = BroadcastTreeImage(node->Index);
            return image >= 0 ? QVariant(ImageList2(image)) : QVariant();
        }
        if (index.column() == 1) {
            CoreLockGuard lock(g_TaskLock);
            const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node->Index);
            // The playing mark is for channels only and sits in the column without text.
            if (e != nullptr && e->Kind == LB_KIND_CHANNEL && e->Playing != 0)
                return ImageList2(kLBImagePlaying);
        }
        return {};
    }
    if (role == Qt::ToolTipRole)
        return Q(BroadcastHint(node->Index));
    if (role != Qt::DisplayRole)
        return {};
    // Held until the return, so the strings are converted while the entry cannot change. An entry
    // gone from the table leaves its row blank.
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node->Index);
    if (e == nullptr)
        return {};
    switch (index.column()) {
    case 0:
        return Q(e->Name);
    case 2:
        return Q(e->ScheduleText);
    case 3:
        return Q(e->BitRate);
    case 4:
        return Q(e->Memo);
    case 5:
        return Q(e->Location);
    case 6:
        return e->Country != 0 ? QStringLiteral("USA") : QString();
    case 7:
        return e->MediaType != 0 ? QStringLiteral("MP3") : QString();
    case 8:
        // A group's cell stays empty, while a channel without recordings shows 0.
        return e->Kind == LB_KIND_CHANNEL ? QString::number(e->RecordQuan) : QString();
    default:
        return {};
    }
}

QVariant LiveBroadcastTreeModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return {};
    return captions_[static_cast<size_t>(section)];
}

bool LiveBroadcastTreeModel::setHeaderData(int section, Qt::Orientation orientation,
                                           const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return false;
    captions_[static_cast<size_t>(section)] = value.toString();
    // Without this signal the header would go on showing the old caption.
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags LiveBroadcastTreeModel::flags(const QModelIndex& index) const {
    // An invalid index is the empty area around the rows. Whether a drop is really taken there or
    // on a row is decided by the page's event filter.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList LiveBroadcastTreeModel::mimeTypes() const {
    // A view takes up a drag only if it offers one of the model's formats, so this has to be the
    // format BroadcastNodesMime sets.
    return {QString::fromLatin1(BroadcastNodesMime::kFormat)};
}

QMimeData* LiveBroadcastTreeModel::mimeData(const QModelIndexList& indexes) const {
    // The indexes are not stored, only the model the drag came from. With nullptr the view starts
    // no drag.
    return indexes.isEmpty() ? nullptr : new BroadcastNodesMime(this);
}

Qt::DropActions LiveBroadcastTreeModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

} // namespace kv::ui
