// The five fixed roots of the category tree ("UNFINISH", "DOWNLOADED",
// "LIVESTREAM", "HISTORY", "DELETED") shown or hidden by the characters of
// ShowCategoryInTree, in that order.
//
// User-interface thread only.
#pragma once

namespace kv::ui {

// Visits every node of the main window's category tree, at every level: a
// node whose key, upper-cased, is one of the five root keys is hidden when
// its character is "0" and shown otherwise; other nodes are left alone.
// Nothing while the window or its tree does not exist.
void ApplyCategoryRootVisibility();

} // namespace kv::ui
