// The developer menu "测试": small probes of the program's routines and the
// way to the stream tools page.  Hidden unless the program starts with
// KV_DEVELOPER_MENU=1.  User-interface thread only.
#pragma once

namespace kv::ui {

class TSurnakelmain;

// Whether the environment asks for the developer menu.
bool DeveloperMenuWanted();

// Fills the menu and connects its items.
void InstallDeveloperMenu(TSurnakelmain& window);

} // namespace kv::ui
