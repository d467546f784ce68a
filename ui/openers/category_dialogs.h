// The category dialog, modal to the main window, for its caller (0 the main
// window, 1 and 2 the add-task dialog's create buttons), in create (0) or
// edit (1) mode on category `index` (1-based).
#pragma once

#include <cstdint>

namespace kv::ui {

void OpenCategoryDialog(int32_t caller, uint8_t editMode, int32_t index);

} // namespace kv::ui
