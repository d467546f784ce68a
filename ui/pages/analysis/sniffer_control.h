// The Analysis page's start and stop: the packet sniffer run from the
// current-adapter dialog, the page's running and stopped looks (captions,
// button picture, animation) and the window side the sniffer reports to.
// User-interface thread only.
#pragma once

namespace kv::ui {

class MainFrame;

// Starts the sniffer on the chosen adapter; false when it refuses (running
// already: silently; no adapter: "Please select the adapter").
bool StartSniffer();
// Stops the sniffer; nothing while it is stopped.
void StopSniffer();
// The start/stop command: stops a running sniffer, otherwise opens the
// current-adapter dialog.
void AnalysisButtStartClick();
// WM_TOGGLE_SNIFFER: the start/stop command; when it stops a run whose
// capture failed, a warning box gives the reason.
void ToggleSnifferMessage();

// Connects the start/stop controls and fills the sniffer's window side.
void InstallSnifferControl(MainFrame& window);

} // namespace kv::ui
