/*
 * Keeps the installed links as a plain pointer it does not own, so an object must be uninstalled
 * before it is destroyed.
 */
#include "ui/dialogs/category_dialog_links.h"

namespace kv::dialogs {

namespace {
CategoryDialogLinks* g_Links = nullptr;
}

CategoryDialogLinks& GetCategoryDialogLinks() {
    static CategoryDialogLinks defaults;
    return g_Links != nullptr ? *g_Links : defaults;
}

CategoryDialogLinks* SetCategoryDialogLinks(CategoryDialogLinks* links) {
    CategoryDialogLinks* previous = g_Links;
    g_Links = links;
    return previous;
}

} // namespace kv::dialogs
