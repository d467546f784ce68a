// The Edit menu's commands on the task data file: open another, new, save
// and save to.  User-interface thread only.
#pragma once

namespace kv::ui {

class MainFrame;

// True, after the message "<n> task(s) is downloading, operation canceled",
// while downloads or recordings run.
bool RefusedWhileBusy();

// Saves a changed current table first (a failed save shows the save error
// and stops), then loads the chosen file; a file that cannot be read shows
// the read error and the current file is loaded again.
void OpenDataFileCommand();
void NewDataFileCommand();
// Reports success only when the tables were written; otherwise shows the
// save error and g_TaskDataChanged stays set.
bool SaveDataFileCommand();
// Copies the data file on disk to a chosen path (through a temporary file
// beside it, so a failure leaves an existing target as it was) and switches
// to it.
void SaveToDataFileCommand();

void ConnectDataFileCommands(MainFrame& window);

} // namespace kv::ui
