// What the dialogs change in the main window once they are done: the add-task
// dialog's edit rebuilds the detail area and repaints the focused row, the
// options dialog's new default category gets its node in the category tree,
// a broadcast's notice brings the Live Broadcast page to the front.
#include <QTreeView>

#include "core/category_table.h"
#include "ui/detail/detail_area.h"
#include "ui/main/function_pages.h"
#include "ui/main/main_window.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/task_list.h"

namespace kv::ui {

void TSurnakelmain::RefreshSelectedTaskDetails() {
    DorviskTaskVSTChange();
}

void TSurnakelmain::InvalidateFocusedTaskRow() {
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (list == nullptr)
        return;
    TaskListModel& model = list->Model();
    model.RepaintRow(model.RowOf(list->View()->currentIndex()));
}

void TSurnakelmain::AddDownloadedCategoryNode(const std::string& key, const std::string& caption) {
    CategoryTreeModel* tree = CategoryModel();
    if (tree == nullptr)
        return;
    if (CategoryNode* downloaded = tree->FindKey("DOWNLOADED"))
        tree->AddNode(downloaded, 0, key, caption, CATEGORY_KIND_FOLDER);
}

void TSurnakelmain::ShowLiveBroadcastPage() {
    SelectFunctionPage(*this, VIEW_LIVE_BROADCAST);
}

} // namespace kv::ui
