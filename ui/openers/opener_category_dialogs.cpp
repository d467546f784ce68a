// The category dialog and the dialog that chooses the category tree's
// visible roots, both modal to the main window.
#include "ui/dialogs/add_categary_win.h"
#include "ui/dialogs/define_category_tree_win.h"
#include "ui/openers/category_dialogs.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void OpenCategoryDialog(int32_t caller, uint8_t editMode, int32_t index) {
    dialogs::TAddCategaryWin& dialog = dialogs::AddCategaryWin();
    dialog.CategoryCaller = caller;
    dialog.CategoryEditMode = editMode;
    dialog.CategoryIndex = index;
    ExecModalToMainWindow(dialog);
}

void DialogOpeners::ShowCategoryTreeDialog() {
    ExecModalToMainWindow(dialogs::DefineCategoryTreeWin());
}

void DialogOpeners::EditCategory(int32_t number) {
    OpenCategoryDialog(0, 1, number);
}

} // namespace kv::ui
