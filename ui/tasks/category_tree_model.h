// The model behind the category tree DownTaskTreeByFileTypeVST: core's
// CategoryTree with node texts (counts beside the built-in filters while
// DetailCategory is on), pictures, bold and colour, hints, and the drag and
// drop of task rows and category nodes (category_commands.h acts on drops).
#pragma once

#include <QAbstractItemModel>
#include <cstdint>
#include <string>
#include <vector>

#include "core/category_table.h"

namespace kv::ui {

inline constexpr const char* kCategoryNodesMime = "application/x-kestrovane-category-nodes";

// Where a drop lands relative to the node under it.
enum class DropPosition { Above, Below, Onto };

// Node texts and looks, from the tables and counters.
std::string CategoryNodeText(const CategoryNode& node);
int CategoryNodeImage(const CategoryNode& node);
bool CategoryNodeBold(const CategoryNode& node);
std::string CategoryNodeHint(const CategoryNode& node);
// The key of the category entry at the node's number ("" when none).
std::string CategoryEntryKey(const CategoryNode& node);

class CategoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CategoryTreeModel(QObject* parent);
    ~CategoryTreeModel() override;

    CategoryTree& Tree() { return tree_; }
    // Rebuilds the tree from the category table.
    void Rebuild();
    // Rebuilds the broadcast nodes under the LiveStream node.
    void RebuildLiveStream();
    void Repaint();
    // Gives every category's node the category's name as the table holds it
    // now (after a language switch renamed the built-in ones), then repaints.
    void Relabel();

    CategoryNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const CategoryNode* node) const;
    // The first node, in tree order, whose key upper-cased equals `key`
    // upper-cased.
    CategoryNode* FindKey(const std::string& key) const;
    CategoryNode* FindNumber(int32_t number) const;
    // Adds a node at the end of `parent`'s children (the live-broadcast
    // entries under the LiveStream node).
    CategoryNode* AddNode(CategoryNode* parent, int32_t number, const std::string& key,
                          const std::string& caption, int32_t kind);
    // Removes a node with its descendants.
    void RemoveNode(CategoryNode* node);
    // Moves `node` before or after `target`, or to the end of its children.
    void MoveNode(CategoryNode* node, CategoryNode* target, DropPosition position);
    // Whether `node` is `ancestor` or lies below it.
    static bool IsWithin(const CategoryNode* node, const CategoryNode* ancestor);

    // Whether the view shows the node's children (for the folder pictures).
    void SetExpanded(CategoryNode* node, bool expanded);

    // The drop entry: task rows or category nodes carried by `data`, dropped
    // with the modifier keys `modifiers` relative to the node at `target`.
    bool Drop(const QMimeData* data, Qt::KeyboardModifiers modifiers, const QModelIndex& target,
              DropPosition position);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    const std::vector<std::unique_ptr<CategoryNode>>& SiblingsOf(const CategoryNode* node) const;
    int PositionOf(const CategoryNode* node) const;

    CategoryTree tree_;
    std::vector<std::unique_ptr<CategoryNode>> empty_;
};

// The tree model of the main window while it exists (nullptr otherwise).
CategoryTreeModel* CategoryModel();

} // namespace kv::ui
