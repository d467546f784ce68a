// Each connection's log ring.
//
// A line is the level digit, the local time as "YYYY-MM-DD hh:mm:ss:", the
// milliseconds without padding, "|" and the text:
//   22004-05-06 09:08:07:45|Connect host ok
// A ring holds 500 lines; the 501st becomes line 1 again and the log view,
// when it shows that connection, is emptied.  Lines 2..500 of the previous
// round stay until they are overwritten.  A line reaches the log view (through
// WindowServices::ConnectionLogLineAdded, after the ring's lock is released)
// only when its task and connection are the ones the page shows: the
// Live Broadcast page for recordings, the Downloads page otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kv {

// One line at `time` (local), e.g. FormatLogLine(2, <6 May 2004 9:08:07.045>,
// "Connect host ok") = "22004-05-06 09:08:07:45|Connect host ok".  Lines
// written by AddLog take the time from the platform's replaceable clock.
std::string FormatLogLine(int32_t level, plat::TDateTime time, const std::string& text);

// Picture of a level in the log image list (0, 1, 2, 3, 17, 31).
int32_t LogLevelImageIndex(int32_t level);

// Appends one line to the log of connection `connection` of task `task`,
// both 0-based (task number - 1, connection number - 1).  Nothing happens
// while the program is closing, for a negative connection, or for a task or
// connection that does not exist.  Safe from any thread; a connection may
// write into another connection's log.
void AddLog(int32_t task, int32_t connection, int32_t level, const std::string& text);

// The same for code outside connection threads; numbers are 1-based.
void AddConnectionLog(int32_t taskNo, int32_t zibNo, int32_t level, const std::string& text);

// Receives every line written to any connection's log (numbers 1-based),
// after the ring's lock is released, on the writing thread; nullptr stops
// it.  The command-line harness prints them with it.
using ConnectionLogTap = void (*)(int32_t taskNo, int32_t zibNo, const std::string& line);
void SetConnectionLogTap(ConnectionLogTap tap);

// The lines of the current round (1..LineCount) of a connection, copied
// under the ring's lock; numbers are 1-based.  Empty when absent.
std::vector<std::string> CurrentLogLines(int32_t taskNo, int32_t zibNo);
// The connection's LineCount, read under the ring's lock; 0 when absent.
int32_t LogLineCount(int32_t taskNo, int32_t zibNo);
// One line (1-based); empty when out of range.
std::string LogLineAt(int32_t taskNo, int32_t zibNo, int32_t lineNo);
// Starts the log of a connection again at line 0.
void ClearConnectionLog(int32_t taskNo, int32_t zibNo);

} // namespace kv
