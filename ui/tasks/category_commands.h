// What the category tree does: the selection change that fills the task
// list, the drops of task rows and category nodes, and the commands of its
// pop-up menu and panel (create, delete, stop all, detail counts, the
// information panel, the panel's buttons and width).
//
// User-interface thread only.
#pragma once

#include <Qt>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/tasks/category_tree_model.h"

namespace kv::ui {

class MainFrame;

// Drag rules by the node's category entry.
bool CategoryCanBeDragged(const CategoryNode& node);
bool TaskRowsAcceptedOver(const CategoryNode& node);
bool CategoryNodesAcceptedOver(const CategoryNode& node);

// Task rows (their task numbers, in selection order) dropped onto `target`;
// false when the drop changed nothing.
bool DropTaskRows(const CategoryNode& target, const std::vector<int32_t>& tasks);
// Category nodes of the tree dropped relative to `target` with the modifier
// keys held; false when the drop changed nothing.
bool DropCategoryNodes(CategoryTreeModel& model, CategoryNode* target,
                       const std::vector<CategoryNode*>& nodes, DropPosition position,
                       Qt::KeyboardModifiers modifiers);

// Puts a task on the download (or recording) queue in state 5.
void QueueTask(int32_t task);

// The selection change of the tree (DownTaskTreeByFileTypeVSTChange).
void CategorySelectionChanged(MainFrame& window, const CategoryNode* node);

// Selects the first node whose key equals `key` upper-cased; its selection
// change fills the task list.
void SelectCategoryKey(MainFrame& window, const std::string& key);

// The commands, on the first selected node.
void CreateCategory();
void DeleteCategory(CategoryNode* node);
void StopAllOfCategory(const CategoryNode* node);
void ToggleDetailCounts(MainFrame& window);
void ToggleCategoryInfo(MainFrame& window);

// Sets the tree's model and connects its events, menu items and buttons.
void InstallCategoryTree(MainFrame& window);

// The width the tree's panel needs to show every category's name whole as
// it shows while tasks run: bold and with a two-digit count.  Broadcasts'
// names are left out: they are of any length.
int CategoryTreeRoom(MainFrame& window);

} // namespace kv::ui
