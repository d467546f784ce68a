// The category tree's popup menu: which items the selected category offers
// and the caption of its stop item.  User-interface thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/category_table.h"

namespace kv::ui {

class MainFrame;

struct CategoryPopupState {
    std::map<std::string, bool> enabled; // by item name
    std::string stopCaption;
};

// The state for `node` (nullptr: no node selected); nullopt when the items
// stay as they are (a node numbered 0 or below).
std::optional<CategoryPopupState> CategoryPopupStateFor(const CategoryNode* node);

// Applies the state for the category tree's selected node whenever the
// popup opens.
void ConnectCategoryPopup(MainFrame& window);

} // namespace kv::ui
