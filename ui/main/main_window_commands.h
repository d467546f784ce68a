// Connects the commands the main window carries out itself to their
// buttons and menu items.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void ConnectMainWindowCommands(TSurnakelmain& window);

} // namespace kv::ui
