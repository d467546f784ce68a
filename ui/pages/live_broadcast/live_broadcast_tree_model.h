// The broadcast tree LiveBroadcaseVST as a Qt model over the headless
// BroadcastTree: nine columns (name with the entry's picture, the playing
// mark, next recording, bit rate, comment, location, country, media type,
// records), the hint of a node, and the pictures the search results use.
// Cells read the table under g_TaskLock on every paint.  User-interface
// thread only.
#pragma once

#include <QAbstractItemModel>
#include <QMimeData>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/live_broadcast_tree.h"

namespace kv::ui {

// Pictures of ImageList2 the broadcast lists show.
inline constexpr int kLBImageRecording = 5;
inline constexpr int kLBImageQueued = 30;
inline constexpr int kLBImageChannel = 52;
inline constexpr int kLBImageGroup = 53;
inline constexpr int kLBImageFavourites = 13;
inline constexpr int kLBImageScheduled = 56;
inline constexpr int kLBImageSoon = 57;
inline constexpr int kLBImagePlaying = 41;

// The picture of an entry in the broadcast tree.
int BroadcastTreeImage(int32_t index);
// The picture of an entry in the search results: "soon" by
// LiveBroadcastProminence and LiveBroadcastTimeInterval.
int BroadcastSearchImage(int32_t index);
// The tree's hint of an entry: name, memo and, for a channel, its URL.
std::string BroadcastHint(int32_t index);

class LiveBroadcastTreeModel;

// What a drag out of the broadcast tree carries: the model it came from, so
// that a drop takes only the tree's own drags.
class BroadcastNodesMime final : public QMimeData {
    Q_OBJECT
public:
    static constexpr const char* kFormat = "application/x-kestrovane-broadcast-nodes";
    explicit BroadcastNodesMime(const LiveBroadcastTreeModel* source);
    const LiveBroadcastTreeModel* Source() const { return source_; }

private:
    const LiveBroadcastTreeModel* source_;
};

class LiveBroadcastTreeModel final : public QAbstractItemModel {
public:
    static constexpr int kColumns = 9;

    explicit LiveBroadcastTreeModel(QObject* parent = nullptr);

    BroadcastTree& Tree() { return tree_; }
    // The tree filled again from the table.
    void Refill();
    // The nodes changed (added, moved, removed) outside the model.
    void Rebuilt();

    const BroadcastNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const BroadcastNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;

private:
    void IndexRows();
    const std::vector<std::unique_ptr<BroadcastNode>>& SiblingsOf(const BroadcastNode* node) const;

    BroadcastTree tree_;
    std::unordered_map<const BroadcastNode*, int> rows_;
    std::vector<QString> captions_;
};

} // namespace kv::ui
