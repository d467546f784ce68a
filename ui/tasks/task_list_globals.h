// The task lists' state flags, read and written on the user-interface
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/frame/list_flags.h"

namespace kv::ui {

// 1 while the selected category node is a live-broadcast group: the task
// list is empty and its handlers do nothing.
extern int32_t g_LBGroupSelected;
// 1 while a row is being inserted: expansion changes are not recorded.
extern int32_t g_TaskTreeBusy;
// The key whose recordings the Live Broadcast page lists, and the view
// filter of that list (0 any state, 1 finished, 2 stopped, 3 running or
// merging); both set by the Live Broadcast page.
extern std::string g_SelectedLBKey;
extern int32_t g_LBRecordsViewMode;

// Back to the values of a new window (tests, window creation).
void ResetTaskListGlobals();

} // namespace kv::ui
