// The category dialogs' way to the main window's category tree: its
// selection, its nodes and the visibility of its roots.
//
// User-interface thread only.
#pragma once

namespace kv::ui {

// Installs the links (called when the tree is built); they act on the
// main window of the moment, nothing while there is none.
void InstallCategoryTreeLinks();

} // namespace kv::ui
