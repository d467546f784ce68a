// The live-broadcast dialogs, each modal to the main window, and the
// Live Broadcast page's node display through the page link.
#include "live/broadcast_entry_edits.h"
#include "ui/dialogs/import_live_broadcast_win.h"
#include "ui/dialogs/lb_columns_visible_wiin.h"
#include "ui/dialogs/live_broadcase_group_win.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/dialogs/update_lb_recorded_files_memo.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

namespace {

// The channel or group dialog for a new entry or in edit mode on entry
// `index`, renaming the category tree's node of the edited entry.
template <class Dialog> void OpenEditor(Dialog& dialog, bool edit, int32_t index) {
    dialog.EditMode = edit ? 1 : 0;
    dialog.UpdateCategoryNode = edit ? 1 : 0;
    dialog.EditIndex = index;
    ExecModalToMainWindow(dialog);
}

} // namespace

// The page's tree through its link: the entry's first node becomes the only
// selected one; then the page comes to the front, found or not.
void DialogOpeners::ShowBroadcastNode(int32_t index) {
    BroadcastPageLink& link = GetBroadcastPageLink();
    if (link.Tree != nullptr && link.SelectOnly)
        link.SelectOnly(FindBroadcastNode(*link.Tree, index));
    if (MainFrame* window = MainWindowFrame())
        window->ShowLiveBroadcastPage();
}

void DialogOpeners::ShowNewBroadcastDialog(const std::string& name, const std::string& location) {
    dialogs::TLiveBroadcaseInfowin& dialog = dialogs::LiveBroadcaseInfowin();
    dialog.NewName = name;
    dialog.NewLocation = location;
    OpenEditor(dialog, false, 0);
}

void DialogOpeners::ShowNewBroadcastGroup() {
    OpenEditor(dialogs::LiveBroadcaseGroupWin(), false, 0);
}

void DialogOpeners::EditBroadcast(int32_t index) {
    OpenEditor(dialogs::LiveBroadcaseInfowin(), true, index);
}

void DialogOpeners::EditBroadcastGroup(int32_t index) {
    OpenEditor(dialogs::LiveBroadcaseGroupWin(), true, index);
}

// WM_SHOW_LB_GROUP and WM_SHOW_LB_PROPERTIES show the dialogs with the
// values their last openers set.
void DialogOpeners::ShowLiveBroadcastGroupWin() {
    ExecModalToMainWindow(dialogs::LiveBroadcaseGroupWin());
}

void DialogOpeners::ShowLiveBroadcastInfoWin() {
    ExecModalToMainWindow(dialogs::LiveBroadcaseInfowin());
}

void DialogOpeners::ShowRecordedFileProperties(int32_t task) {
    dialogs::TUpdateLBRecordedFilesMemo& dialog = dialogs::UpdateLBRecordedFilesMemo();
    dialog.TaskIndex = task;
    ExecModalToMainWindow(dialog);
}

void DialogOpeners::ShowBroadcastColumns() {
    ExecModalToMainWindow(dialogs::LBColumnsVisibleWiin());
}

void DialogOpeners::ShowImportBroadcastPack() {
    ExecModalToMainWindow(dialogs::ImportLiveBroadcastinfomationWin());
}

} // namespace kv::ui
