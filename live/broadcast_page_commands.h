// What the Live Broadcast page's commands do to the broadcast table, the
// recordings and their queue, without windows: starting and stopping
// channels, deleting broadcasts and recordings, favourites, moves by drag
// and drop, Clear All, resuming a recording and the arguments of an outside
// player.  Tables, queues and counters change under g_TaskLock; nothing
// here calls a window or shows a message (the page does, with the results).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/live_broadcast_tree.h"

namespace kv {

// --- starting and stopping channels ------------------------------------

struct StartRecordingsResult {
    int32_t Started = 0;
    // A channel's date rule gave a URL of an unknown scheme: nothing was
    // started, not even the other channels.
    bool DateRuleRefused = false;
};
// Starts a recording of each channel among `indexes` (entry indexes) whose
// location has a known scheme: the date-rule URL when AutoChangeURL is set,
// else the trimmed location.  `onlyIdle` (the double click) passes over a
// channel that is not idle; otherwise only recording ones are passed over.
// The channel's RecordedTime and RecordedBytes start from 0, AddDownTask
// makes the recording under "!" + ID with the channel's size and time rules,
// and RecordQuan and RecordQuan2 rise for each recording made.
StartRecordingsResult StartBroadcastRecordings(const std::vector<int32_t>& indexes, bool onlyIdle);

// The running recordings (task numbers, g_LBRunningTasks order) of the
// recording channels among `indexes` whose trimmed location starts with
// HTTP://, MMS://, MMST://, MMSU://, RTSP:// or PNM:// (any case).  The page
// posts a stop for each.
std::vector<int32_t> RunningRecordingsOf(const std::vector<int32_t>& indexes);
// The first running recording of the entry; 0 when none.
int32_t FirstRunningRecordingOf(int32_t index);

// The category tree's toggle of a channel's recording (its node's key
// "!" + ID): an idle channel starts (its location and any date-rule URL
// must start with HTTP://, FTP://, MMS://, MMST://, MMSU://, RTSP:// or
// PNM://; RecordedTime and RecordedBytes are kept), a recording one gives
// its running recordings to stop, a queued one leaves the queue stopped
// and becomes idle.
enum class CategoryToggle { None, Started, Stop, Dequeued, BadLocation, BadDateRule };
struct CategoryToggleResult {
    CategoryToggle Result = CategoryToggle::None;
    std::vector<int32_t> ToStop;
};
CategoryToggleResult ToggleCategoryRecording(int32_t index, const std::string& key);

// --- deleting broadcasts -------------------------------------------------

// True when the selection is one node whose entry is a built-in group (ID
// below 10): "Can not deleted the Group".
bool DeleteRefusedForBuiltInGroup(const std::vector<const BroadcastNode*>& selected);
// Deletes the selected broadcasts (after the user said yes): a favourite's
// copy only loses the favourite mark; an idle channel is deleted with its
// stopped, finished and failed recordings; a group without an active
// recording is deleted with everything below it.  Recording or waiting
// channels and groups holding one stay.  The caller fills the tree again.
void DeleteSelectedBroadcasts(const std::vector<const BroadcastNode*>& selected);

// --- favourites and moves ------------------------------------------------

// Marks each selected channel (not a copy, not yet a favourite) a favourite
// and adds its copy under Favorite Broadcasts (the first root), which is
// expanded when one was added.  Returns the number added.
int32_t AddToFavoriteBroadcasts(BroadcastTree& tree,
                                const std::vector<const BroadcastNode*>& selected);

// Whether a dragged node may be dropped on `target`: a node that is not a
// copy, of an entry index above 0.
bool AcceptsBroadcastDrop(const BroadcastNode* target);
// Where a drop puts the dragged nodes: in front of the target node, as its
// last children, or after it.
enum class BroadcastDropMode { Before, OnNode, After };
// Drops the dragged nodes (tree order) on `target`: onto Favorite
// Broadcasts each channel not yet a favourite gets its copy, whatever the
// mode.  Onto another group each node that is not a copy and is not the
// group is filed at the drop position: as the group's last child, or beside
// it (in front of it or after it), where it takes the parent of the group's
// node as its own, so that the tree shows each entry under the parent the
// table gives it.  A node whose new parent would be the node itself or lie
// below it stays where it is.  Onto a channel nothing.  Returns true when
// the tree changed (the caller shows the nodes again without a fill, which
// would put them back in table order).
bool DropBroadcastNodes(BroadcastTree& tree, const std::vector<const BroadcastNode*>& dragged,
                        const BroadcastNode* target,
                        BroadcastDropMode mode = BroadcastDropMode::OnNode);

// --- Clear All -----------------------------------------------------------

// Number of recordings running (g_LBRunningQuan); above 0 Clear All is
// refused with it.
int32_t RecordingsRunningForClear();
// Marks every recording of a user entry deleted (queued ones leave
// g_LBTaskQueue first, the queued and error counts follow), then cuts the
// table to the built-in entries.  `progress` gets a percentage before each
// entry.
void ClearAllBroadcasts(const std::function<void(int32_t percent)>& progress);

// --- recordings ----------------------------------------------------------

// Resumes a recording that can resume, has not reached 100% and is stopped
// or failed: queued on g_LBTaskQueue, g_LBQueuedQuan raised.  False when
// the task does not qualify (the page then posts nothing).
bool ResumeRecording(int32_t task);
// Deletes the stopped, finished and failed ones among `tasks` (status 4;
// the entry's RecordQuan and RecordQuan2 fall for each, the error count for
// a failed one).  Returns the tasks deleted: the rows the list loses.
std::vector<int32_t> DeleteRecordings(int32_t broadcastIndex, const std::vector<int32_t>& tasks);

// --- outside players -----------------------------------------------------

// The argument vector of a player for a channel's location: the trimmed
// location as one argument when its scheme is known, else nothing ("the
// live broadcast play location is incorrect").
std::optional<std::vector<std::string>> PlayerArguments(const std::string& location);

} // namespace kv
