// The commands of the Stream-tools page: opening ASF and RealMedia files
// into the file list, the analyses and the cut of its pop-up menu, the
// packet dump reader, the Cut, Clear and amalgamate commands.  Walks run on
// a worker thread, one at a time (the page's tables have no lock); their
// lines reach the memo in batches, and commands given meanwhile wait for
// the walk to end.
#pragma once

namespace kv::ui {

class MainFrame;

// Connects the page's controls and the view's tool buttons; the commands
// live as long as the window.
void InstallStreamToolsCommands(MainFrame& window);

// Whether a walk runs or commands wait for one (tests wait on this).
bool StreamToolsBusy();

} // namespace kv::ui
