// When a running program writes its tables to the data file g_DataFileName:
// besides the saves of the commands, the dialogs and the exit, a save on
// every change that a kill must not lose (a task added, finished or
// failed) and one every kSaveDataFilePeriodMs while tasks run, so that a
// crash or a power cut costs at most that period of progress.  Every save
// goes through SaveDataFile, so a save asked for while one runs is merged
// into it.
#pragma once

namespace kv {

// The period of the main window's SaveDataFileTimer (and of the headless
// runner's tick).
constexpr int kSaveDataFilePeriodMs = 30000;

// Saves the tables when g_TaskDataChanged is set, clearing it; a failed
// save sets it again.  False when a save was due and failed (also when no
// data file is named).
bool SaveChangedDataFile();

// The timer's tick: SaveChangedDataFile while a download or a recording is
// queued or running.  (An idle queue was saved by its last connection.)
// When running HTTP connections hold received bytes in their buffers, they
// are asked to write them (WritesBeforeSaveWanted) and the save is left to
// the background saver, which waits for those writes at most
// kWritesBeforeSaveWaitMs (a connection that receives nothing writes
// nothing): the save records every byte received until then, so a kill
// after it costs only what came later, and the tick itself never waits.
void SaveDataFileTimerTick();

// The longest wait of the tick for the connections' writes.
constexpr int kWritesBeforeSaveWaitMs = 300;

// While true, an HTTP connection of a sized download writes each chunk at
// its place as it comes instead of gathering RecieveBufSize KB first.
bool WritesBeforeSaveWanted();

// Whether a running download still holds received bytes that its partial
// file does not have: an HTTP block's DoneAmount (its connection's
// buffer).  Read under each task's run lock.
bool RunningDownloadsHoldBufferedBytes();

// The shortest time between two saves that task changes ask for.
constexpr int kTaskChangeSaveGapMs = 200;

// A task was added, finished or failed: the tables are marked changed and
// saved at once, unless a save for a task change began less than
// kTaskChangeSaveGapMs ago; then a background save writes them when that
// time is over, together with every change that came meanwhile.  So a
// single change is on disk when this returns, and a burst of changes (a
// thousand tasks added, many small downloads finishing) costs a few saves
// instead of one each.
void SaveTaskChange();

// Waits until no background save of task changes is due or running; with
// `forgetGap` the next task change saves at once again (a reset of the
// tables, which starts them anew).
void WaitForTaskChangeSaves(bool forgetGap = false);

} // namespace kv
