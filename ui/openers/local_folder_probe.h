// The local-folder probe of the developer menu and of WM_TEST_PLUGIN.
// User-interface thread only.
#pragma once

namespace kv::ui {

class MainFrame;

// Shows "Path: " and the local sub-folder of the first line of Memo1.
void RunLocalFolderProbe(MainFrame& window);

} // namespace kv::ui
