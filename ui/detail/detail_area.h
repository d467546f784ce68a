// Room ui/detail: the detail area of a task, with its block map, charts and
// connection logs.
//
// The detail area of the Downloads page: the detail list AllDetailInfoVST
// (block map with one child per connection, base information, zip
// preview) and the panes beside it, one in front at a time (EmptyPanel,
// DispBlockArea, ZibsLogVST, TaskBaseInfoVST, ZipPreviewPanel, LinkVST).
// The task list's selection change rebuilds it and enables the task
// commands.  User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class QModelIndex;
class QWidget;

namespace kv::ui {

class MainFrame;

// The items the detail list offers.
enum class DetailItemKind : int32_t { Connection = 0, Block = 1, Info = 2, ZipPreview = 3 };

struct DetailInfoItem {
    DetailItemKind Kind = DetailItemKind::Connection;
    int32_t Connection = 0; // 1-based for a connection entry
    uint8_t Shown = 0;
};

// Three fixed items and at most this many connections.
constexpr int32_t kMaxDetailConnections = 16;
constexpr int32_t kDetailInfoItems = 3 + kMaxDetailConnections;
inline std::array<DetailInfoItem, kDetailInfoItems> g_DetailInfoItems;
inline int32_t g_DetailInfoQuan = 0;

// Models on the detail list, the base information and the link list; the
// task list's selection, the detail list's selection, the View menu's
// switch, the area's lower limit and the Find button.
void InstallDetailArea(MainFrame& window);
// Connects the selection change of the task list's current model (called
// again by whoever gives the task list another model).
void ConnectTaskListSelection(MainFrame& window);

// The task number a row of the task list holds.
int32_t TaskOfTaskListRow(const QModelIndex& row);

void DorviskTaskVSTChange();
// The task shown has just finished: the detail list offers what a finished
// task has (base information, zip preview), the block map's kind turns into
// the base information's, and the entry of the kind is selected again.
void ShowFinishedTaskDetailItems();
void AllDetailInfoVSTChange();
void ClearDetailPanes();
void ShowZipPreviewState(int32_t task);
void FillZipPreview(int32_t task, int32_t entry);
// Row 1..12 (table row + 1); another number changes nothing.
void SetTaskBaseInfoText(int32_t row, const std::string& text);
// Repaints the rows of the base information and the detail list.
void RepaintDetailLists();
void MM_TriggerLogWinClick();

// The connection log list of the Downloads page (detail_area_log.cpp):
// lists connection `connection` of `task` (both 1-based), and empties it.
void ListConnectionLog(int32_t task, int32_t connection);
void ClearConnectionLogList();

} // namespace kv::ui
