// The connection log lists of the main window: ZibsLogVST (Downloads page)
// and RecordBroadcastVST (Live Broadcast page), both shown through a
// ConnectionLogModel, kept up to date by the window services'
// ConnectionLogLineAdded and ClearConnectionLogView, and the commands of
// their pop-up menu PMLog.  User-interface thread only, but for the two
// window-service calls below.
#pragma once

#include <cstdint>
#include <string>

namespace kv::ui {

class MainFrame;
class ConnectionLogModel;

enum class LogList { Downloads, LiveBroadcast };

// Puts the models on both lists, sets their look and connects PMLog and
// the task menu's hidden SaveAllLogToFile1.
void InstallConnectionLogViews(MainFrame& window);

// The model of a list; nullptr while no main window exists.
ConnectionLogModel* LogModel(LogList list);

// Lists the stored lines of connection `connection` of task `task` (both
// 1-based) and scrolls to the last one; nothing when either is below 1.
void FillConnectionLogTree(int32_t task, int32_t connection, LogList list);

// The window services' side of the log rings (core/connection_log.h),
// callable from any thread: a line added to connection `connection` of
// task `task` (both 0-based), and a connection's log emptied.
void ConnectionLogLineAdded(int32_t task, int32_t connection, const std::string& line,
                            bool restarted);
void ClearConnectionLogView(int32_t task, int32_t connection);

// The PMLog commands, acting on the list of the page in front (the
// Downloads page's with g_CurrentView 0, the Live Broadcast page's with 9,
// none otherwise).
void PMSelectAllClick();
// Selected rows in list order: stamp, four blanks, message and "\r\n".
void PMCopyToClipClick();
// Selected rows in list order: message and "\r\n".
void PMCopyToClip2Click();
// Every row as the first copy, and an empty line after each, into a file
// the user picks; an existing file is replaced only when the user agrees.
void PMSavetofileClick();
// The stored lines of every connection of the selected task, each into
// LocalFile + ".log_<n>.txt".
void SaveAllLogtofile1Click();

} // namespace kv::ui
