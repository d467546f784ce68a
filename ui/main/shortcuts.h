// The keyboard shortcuts shared by the lists of every page.  The clipboard
// watch is paused while a shortcut's command runs and put back afterwards,
// also when the command fails.  User-interface thread only.
#pragma once

#include <Qt>

class QWidget;

namespace kv::ui {

class TSurnakelmain;

// Runs the command of `key` with exactly `modifiers` held, pressed on
// `focus`; false when the key is not one of the shortcuts there.
bool HandleMainShortcut(TSurnakelmain& window, QWidget* focus, int key,
                        Qt::KeyboardModifiers modifiers);

// Installs the handler on the lists that share it.
void InstallShortcuts(TSurnakelmain& window);

} // namespace kv::ui
