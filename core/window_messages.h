// Message numbers of the main window and of the connection threads.
//
// Parameter blocks travel as {0, size, pointer} triples in lParam; the block
// belongs to the sender.
#pragma once

#include <cstdint>

namespace kv {

// The platform's own messages.
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_DRAWCLIPBOARD = 0x0308;
inline constexpr uint32_t WM_CHANGECBCHAIN = 0x030D;
inline constexpr uint32_t WM_USER = 0x0400;

// Private messages of the HTTP and FTP components' hidden windows.
inline constexpr uint32_t WM_HTTP_REQUEST_DONE = WM_USER + 1;
inline constexpr uint32_t WM_HTTP_SET_READY = WM_USER + 2;
inline constexpr uint32_t WM_HTTP_RELOCATE = WM_USER + 3;
inline constexpr uint32_t WM_HTTP_ABORT = WM_USER + 4; // an abort handed over from another thread
inline constexpr uint32_t WM_FTP_REQUEST_DONE = WM_USER + 1;
inline constexpr uint32_t WM_FTP_SEND_DATA = WM_USER + 2;
inline constexpr uint32_t WM_FTP_ABORT = WM_USER + 3; // an abort handed over from another thread

// Messages of the main window.
inline constexpr uint32_t WM_START_QUEUED_TASKS = 0x423;
inline constexpr uint32_t WM_START_QUEUED_RECORDING = 0x424;
inline constexpr uint32_t WM_STOP_TASK = 0x1403;
inline constexpr uint32_t WM_START_CONNECTION = 0x1404;
inline constexpr uint32_t WM_STOP_CATEGORY = 0x1405;
inline constexpr uint32_t WM_ADD_URL = 0x1406;
inline constexpr uint32_t WM_SET_ADD_TASK_TEXTS = 0x1407;
inline constexpr uint32_t WM_SHOW_NOTIFY = 0x1408;
inline constexpr uint32_t WM_AUTO_SHUTDOWN = 0x1409;
inline constexpr uint32_t WM_SHOW_FLOAT_WIN = 0x1410;
inline constexpr uint32_t WM_ADD_PENDING_URLS = 0x1411;
inline constexpr uint32_t WM_CHECK_NEW_VERSION = 0x1413;
inline constexpr uint32_t WM_SHOW_NEW_VERSION = 0x1415;
inline constexpr uint32_t WM_CLOSE_FLOAT_WIN = 0x1417;
inline constexpr uint32_t WM_TEST_PLUGIN = 0x1418;
inline constexpr uint32_t WM_ADD_PENDING_ZIP_ENTRIES = 0x1419;
inline constexpr uint32_t WM_ACTIVATE_INSTANCE = 0x1423;
inline constexpr uint32_t WM_SHOW_TIPS = 0x1424;
inline constexpr uint32_t WM_START_ZIP_PREVIEW = 0x1430;
inline constexpr uint32_t WM_CANCEL_ZIP_PREVIEW = 0x1431;
inline constexpr uint32_t WM_SHOW_LB_GROUP = 0x1435;
inline constexpr uint32_t WM_SHOW_LB_PROPERTIES = 0x1436;
inline constexpr uint32_t WM_SHOW_ABOUT = 0x1440;
inline constexpr uint32_t WM_TOGGLE_SNIFFER = 0x1441;
inline constexpr uint32_t WM_QUIT_CONNECTION = 0x1442;
inline constexpr uint32_t WM_START_SEARCH = 0x2401;
inline constexpr uint32_t WM_START_VERIFY = 0x3401;
inline constexpr uint32_t WM_ABORT_SEARCH = 0x3403;

// Numbers the main window accepts and ignores; nothing sends them.
inline constexpr uint32_t kReservedMainWindowMessages[] = {0x1402, 0x1412, 0x1420, 0x1421, 0x1422,
                                                           0x1432, 0x1433, 0x1437, 0x1438, 0x1439};

} // namespace kv
