// The add-task dialog's openers: the pending URLs and the URLs from outside.
#include "ui/dialogs/add_task_win.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowPendingUrls() {
    dialogs::OpenPendingUrlsDialog();
}

void DialogOpeners::ShowAddTaskForOutsideUrl(const std::string& url, const std::string& memo) {
    dialogs::OpenAddTaskForOutsideUrl(url, memo);
}

void DialogOpeners::ShowAddTaskForCopiedUrl(const std::string& url) {
    dialogs::TAddDownTaskWin& win = dialogs::AddDownTaskWin();
    if (win.Busy())
        return;
    dialogs::OpenAddTaskWithUrl(url, "");
}

} // namespace kv::ui
