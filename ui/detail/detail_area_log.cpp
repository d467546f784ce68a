// Where the detail area meets the connection log list ZibsLogVST, whose
// model and filling belong to the connection log view.
#include "ui/detail/connection_log_model.h"
#include "ui/detail/connection_log_view.h"
#include "ui/detail/detail_area.h"

namespace kv::ui {

void ListConnectionLog(int32_t task, int32_t connection) {
    FillConnectionLogTree(task, connection, LogList::Downloads);
}

void ClearConnectionLogList() {
    if (ConnectionLogModel* model = LogModel(LogList::Downloads))
        model->Clear();
}

} // namespace kv::ui
