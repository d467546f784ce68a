// The twelve rows of a task's base information (the list TaskBaseInfoVST of
// the detail area): each row a caption and a value text.  The selection
// change writes every value, the statistics tick and the connection
// threads (through the window services) rewrite some of them.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/task_records.h"

namespace kv::ui {

struct TTaskBaseInfo {
    int32_t Number = 0; // not used
    std::string Caption;
    std::string Value;
};

constexpr int kBaseInfoRows = 12;
using BaseInfoRows = std::array<TTaskBaseInfo, kBaseInfoRows>;
inline BaseInfoRows g_TaskBaseInfo;

// Rows of the table (0-based).
constexpr int kRowSize = 4;
constexpr int kRowReceived = 5;
constexpr int kRowLeft = 6;
constexpr int kRowTimeElapsed = 8;
constexpr int kRowTimeLeft = 9;
constexpr int kRowThreads = 10;

// How rows 4 to 6 count a task.
enum class BaseInfoKind { Bytes, Duration, Packets };

// By the GetUrlProtocol code: HTTP and FTP count bytes, RTSP and PNM
// milliseconds, the rest packets.
BaseInfoKind KindOfProtocol(int32_t protocol);
// By the scheme of the task's URL (RedirectUrl when not blank).
BaseInfoKind KindOfUrlScheme(const DownTaskInfo& task);
// The protocol kind of a task: RedirectProtocol unless it is -1.
int32_t ProtocolKindOf(const DownTaskInfo& task);

// Hours, minutes and seconds joined by ":" without leading zeros; from a
// count of milliseconds (seconds cut) and from whole seconds.
std::string DurationFromMs(uint32_t ms);
std::string DurationFromSeconds(int64_t seconds);

// The captions of every row from the text table; rows 4 to 6 by kind.
void SetBaseInfoCaptions(BaseInfoKind kind = BaseInfoKind::Bytes);
// Every value of task `task` (rows 4 to 6 by kind, with their captions).
void WriteBaseInfoValues(const DownTaskInfo& task, BaseInfoKind kind);
// Empties every value.
void ClearBaseInfoValues();

} // namespace kv::ui
