// Where the detail area meets the connection log list ZibsLogVST, whose
// model and filling belong to the connection log view.
#include <QStandardItemModel>
#include <QTreeView>

#include "ui/main/detail_area.h"
#include "ui/main/main_window.h"

namespace kv::ui {

void ListConnectionLog(int32_t /*task*/, int32_t /*connection*/) {
    // The log list reads g_SelectedTask and g_SelectedConnection itself.
}

void ClearConnectionLogList() {
    TSurnakelmain* window = MainWindow();
    if (window == nullptr)
        return;
    if (auto* model =
            qobject_cast<QStandardItemModel*>(window->Control<QTreeView>("ZibsLogVST")->model()))
        model->removeRows(0, model->rowCount());
}

} // namespace kv::ui
