/*
 * Walks the whole category tree with a work list and hides or shows the rows of the five root keys
 * in the QTreeView; the model's nodes stay unchanged. QTreeView forgets its hidden rows when the
 * model is reset, so the walk has to be repeated after a rebuild.
 */
#include "ui/tasks/category_root_visibility.h"

#include <QTreeView>
#include <vector>

#include "core/settings.h"
#include "platform/text.h"
#include "ui/frame/main_frame.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {

namespace {
constexpr const char* kRootKeys[] = {"UNFINISH", "DOWNLOADED", "LIVESTREAM", "HISTORY", "DELETED"};
}

void ApplyCategoryRootVisibility() {
    MainFrame* window = MainWindowFrame();
    CategoryTreeModel* model = CategoryModel();
    if (window == nullptr || model == nullptr)
        return;
    auto* tree = window->Control<QTreeView>("DownTaskTreeByFileTypeVST");
    // The indexes made below belong to `model`; a view that shows another model could not use
    // them.
    if (tree == nullptr || tree->model() != model)
        return;
    std::vector<const CategoryNode*> work;
    for (const auto& root : model->Tree().Roots())
        work.push_back(root.get());
    while (!work.empty()) {
        const CategoryNode* node = work.back();
        work.pop_back();
        const std::string key = plat::UpperCase(node->Key);
        for (size_t i = 0; i < std::size(kRootKeys); ++i) {
            if (key != kRootKeys[i])
                continue;
            // With "10111" the second key, DOWNLOADED, is hidden; a key past the end of a shorter
            // text is shown.
            const bool hidden = i < ShowCategoryInTree.size() && ShowCategoryInTree[i] == '0';
            const QModelIndex at = model->IndexOf(node);
            tree->setRowHidden(at.row(), at.parent(), hidden);
        }
        for (const auto& child : node->Children)
            work.push_back(child.get());
    }
}

} // namespace kv::ui
