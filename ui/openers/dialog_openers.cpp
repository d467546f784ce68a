/*
 * Keeps the current set of dialog openers, falling back to a built-in one. An installed set stays
 * owned by its installer, who can restore the previous one from SetOpeners' result.
 */
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {
DialogOpeners g_StandIns;
DialogOpeners* g_Installed = nullptr;
} // namespace

DialogOpeners& Openers() {
    return g_Installed != nullptr ? *g_Installed : g_StandIns;
}

DialogOpeners* SetOpeners(DialogOpeners* openers) {
    DialogOpeners* previous = g_Installed;
    g_Installed = openers;
    return previous;
}

} // namespace kv::ui
