// The developer menu "测试": small probes of the program's routines and the
// way to the stream tools page.  Hidden unless the program starts with
// KV_DEVELOPER_MENU=1.  User-interface thread only.
#pragma once

namespace kv::ui {

class TSurnakelmain;

// Whether the environment asks for the developer menu.
bool DeveloperMenuWanted();

// The local-folder probe (also WM_TEST_PLUGIN): "Path: " and the local
// sub-folder of the first line of Memo1.
void RunLocalFolderProbe(TSurnakelmain& window);

// Fills the menu and connects its items.
void InstallDeveloperMenu(TSurnakelmain& window);

} // namespace kv::ui
