// What a row of the task lists shows, computed from the task record when it
// is painted: the content of each header column (chosen by the two-digit
// content ids of the column layout), the cell texts, the pictures of
// ImageList2, the text colour and weight, the hint and the sort comparison.
// Counters that connection threads raise are read once, atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/task_records.h"

namespace kv::ui {

inline constexpr int kTaskListColumns = 15;
// Column 14 always shows DownTaskInfo.ListOrder and is always hidden.
inline constexpr int kListOrderColumn = 14;
// Content ids 00 .. 13 of the column layouts; kListOrderContent is column 14.
inline constexpr int kListOrderContent = 14;
inline constexpr int kNoContent = -1;

// Whether a selected key (upper-cased) uses the layout of the unfinished
// views (TaskListColumnsID, DisplayColumns) rather than the finished one.
bool UsesUnfinishedLayout(const std::string& upperKey);
// The content id a column shows under a layout text of two-digit ids;
// kNoContent for a slot without a valid id.
int ColumnContent(const std::string& layout, int column);

// Reads a field that connection threads may be writing.
template <class T> T ReadShared(const T& field) {
    return std::atomic_ref<const T>(field).load(std::memory_order_relaxed);
}

// Cell texts.  `dispSizeUnit` 1 = plain byte counts.
std::string SizeText(uint32_t size, bool plainBytes);
std::string SpeedText(int32_t bytesPerSecond, bool plainBytes);
std::string HoursMinutesSeconds(int32_t seconds);
std::string CellText(const DownTaskInfo& task, int content);
// The widest texts a column of the content ordinarily shows: its largest
// numbers, times and dates.  None for texts of any length (names,
// addresses, comments) and for pictures.
std::vector<std::string> WidestCellTexts(int content);

// Pictures (positions in ImageList2); -1 = none.  `expanded`: the row shows
// its children.  `selectedKey` is the key the list was filled for.
int StatusImage(const DownTaskInfo& task, bool expanded);
// The status picture of a task without children: 6 with a planned time,
// else `stopped` or `finished` for those statuses, 5 running, 4 error, 30
// queued, 14 merging; -1 for any other status.
int ChildlessStatusImage(const DownTaskInfo& task, int stopped, int finished);
int CellImage(const DownTaskInfo& task, int content, bool expanded, const std::string& selectedKey);

struct RowLook {
    uint32_t Colour = 0; // a colour of platform/qt/colour_text.h
    bool Bold = false;
};
RowLook RowColour(const DownTaskInfo& task, bool selected);

std::string RowHint(const DownTaskInfo& task);

// Sort comparison of two rows under a content id: texts compare without
// regard to case (first against second); numbers give the second value
// minus the first, so they order opposite to texts.  0 = equal.
int CompareTaskCells(const DownTaskInfo& first, const DownTaskInfo& second, int content);
// Whether CompareTaskCells can tell two rows apart under the content id
// (contents 1 to 13); every other content compares equal.
bool ComparableContent(int content);

} // namespace kv::ui
