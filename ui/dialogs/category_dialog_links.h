// What the category dialogs ask of the main window's category tree, behind
// one small interface that the tree installs when it is built (tests may
// install their own).  Until something is installed the defaults serve: no
// selection, no nodes, nothing to apply.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

namespace kv {
struct CategoryNode;
}

namespace kv::dialogs {

class CategoryDialogLinks {
public:
    virtual ~CategoryDialogLinks() = default;

    // The first selected node of the category tree; nullptr: none.
    virtual CategoryNode* FirstSelectedNode() { return nullptr; }
    // The first node, in tree order, whose category entry has ID `id`.
    virtual CategoryNode* FirstNodeOfCategoryId(int32_t /*id*/) { return nullptr; }
    // Gives `node` another caption, shown at once.
    virtual void SetNodeCaption(CategoryNode* /*node*/, const std::string& /*caption*/) {}
    // Adds a node at the end of `parent`'s children.
    virtual void AddNode(CategoryNode* /*parent*/, int32_t /*number*/, const std::string& /*key*/,
                         const std::string& /*caption*/, int32_t /*kind*/) {}
    // Shows or hides the tree's root nodes by ShowCategoryInTree.
    virtual void ApplyRootVisibility() {}
};

CategoryDialogLinks& GetCategoryDialogLinks();
// Installs `links` (nullptr: the defaults) and returns the previous one.
CategoryDialogLinks* SetCategoryDialogLinks(CategoryDialogLinks* links);

} // namespace kv::dialogs
