/*
 * Holds the one set of hooks, made on first use.
 */
#include "ui/dialogs/options_hooks.h"

namespace kv::dialogs {

OptionsHooks& GetOptionsHooks() {
    static OptionsHooks hooks;
    return hooks;
}

} // namespace kv::dialogs
