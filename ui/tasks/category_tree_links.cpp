/*
 * Gives the category dialogs access to the tree through one static object that keeps no state:
 * each method looks up the model, and the window where it needs the view, at the moment of the
 * call. While there is no model the lookups give nullptr and the changes do nothing. Nodes are
 * handed out as raw pointers that the model's tree owns, so a dialog must not keep one across its
 * removal.
 */
#include "ui/tasks/category_tree_links.h"

#include <QTreeView>
#include <vector>

#include "core/category_table.h"
#include "ui/dialogs/category_dialog_links.h"
#include "ui/frame/main_frame.h"
#include "ui/tasks/category_root_visibility.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {

namespace {

class MainWindowCategoryLinks : public dialogs::CategoryDialogLinks {
public:
    CategoryNode* FirstSelectedNode() override {
        CategoryTreeModel* model = CategoryModel();
        MainFrame* window = MainWindowFrame();
        auto* tree =
            window != nullptr ? window->Control<QTreeView>("DownTaskTreeByFileTypeVST") : nullptr;
        if (model == nullptr || tree == nullptr || tree->selectionModel() == nullptr)
            return nullptr;
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        // With no row selected the current row stands in; if there is none either, NodeOf turns
        // the invalid index into nullptr.
        if (rows.isEmpty())
            return model->NodeOf(tree->currentIndex());
        // The first in tree order, as the rows were selected in any order.
        CategoryNode* first = nullptr;
        int firstAt = 0;
        // For rows at places 7 and 3, selected in that order, 7 is taken first and then replaced
        // because 3 < 7.
        for (const QModelIndex& row : rows) {
            const int at = OrderOf(*tree, row);
            if (first == nullptr || at < firstAt) {
                first = model->NodeOf(row);
                firstAt = at;
            }
        }
        return first;
    }
    CategoryNode* FirstNodeOfCategoryId(int32_t id) override {
        CategoryTreeModel* model = CategoryModel();
        if (model == nullptr)
            return nullptr;
        // The stack is filled from last to first, so nodes come off it in tree order and the
        // topmost match is returned.
        std::vector<CategoryNode*> work;
        const auto& roots = model->Tree().Roots();
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            work.push_back(it->get());
        while (!work.empty()) {
            CategoryNode* node = work.back();
            work.pop_back();
            const KVFileCategory* entry =
                node->Number > 0 ? g_FileCategory.Find(node->Number) : nullptr;
            if (entry != nullptr && entry->ID == id)
                return node;
            for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
                work.push_back(it->get());
        }
        return nullptr;
    }
    // Changes the node's text only, not the category table. Without dataChanged the view would go
    // on showing the old caption.
    void SetNodeCaption(CategoryNode* node, const std::string& caption) override {
        CategoryTreeModel* model = CategoryModel();
        if (model == nullptr || node == nullptr)
            return;
        node->Caption = caption;
        const QModelIndex at = model->IndexOf(node);
        emit model->dataChanged(at, at);
    }
    void AddNode(CategoryNode* parent, int32_t number, const std::string& key,
                 const std::string& caption, int32_t kind) override {
        // Goes through the model and not straight to its tree, because the model announces the new
        // row to the views. A null parent adds nothing.
        if (CategoryTreeModel* model = CategoryModel())
            model->AddNode(parent, number, key, caption, kind);
    }
    void ApplyRootVisibility() override { ApplyCategoryRootVisibility(); }

private:
    // The row's place in tree order (its ancestors' rows, outermost first).
    static int OrderOf(const QTreeView& tree, const QModelIndex& row) {
        int order = 0;
        // indexBelow follows the rows as the view lays them out, so a row inside a collapsed
        // branch is never met; it gets the count of the rows walked and ranks after them.
        for (QModelIndex at = tree.model()->index(0, 0); at.isValid(); at = tree.indexBelow(at)) {
            if (at == row)
                return order;
            ++order;
        }
        return order;
    }
};

} // namespace

// Repeated calls hand over the same object, and its static lifetime keeps the address valid after
// this function returns.
void InstallCategoryTreeLinks() {
    // They reach the main window of the moment, so one set serves every
    // window.
    static MainWindowCategoryLinks links;
    dialogs::SetCategoryDialogLinks(&links);
}

} // namespace kv::ui
