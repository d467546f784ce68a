// Screenshots of real windows for review, taken by tests named *Screenshot*
// under a private X server (kv_screenshot_tests in cmake/KvQtRoom.cmake).
//
//     TEST(AddTaskWin, Screenshot) {
//         if (!kv::qtp::OnRealDisplay())
//             GTEST_SKIP() << "needs an X display";
//         ...
//         EXPECT_FALSE(kv::qtp::SaveScreenshot(&dialog, "add_task_win").empty());
//     }
#pragma once

#include <string>

class QWidget;

namespace kv::qtp {

// Whether windows go to a real display (the xcb platform).
bool OnRealDisplay();

// The folder screenshots are written to: $KV_SCREENSHOT_DIR, else the build
// tree's "screenshots".
std::string ScreenshotFolder();

// Shows the window when it is hidden, waits until it is on the screen and
// painted, grabs its area from the screen and writes <folder>/<name>.png.
// Returns the file written, empty on failure.
std::string SaveScreenshot(QWidget* window, const std::string& name);

// The whole primary screen, as another program's windows show on it, to
// <folder>/<name>.png; the file written, empty on failure.
std::string SaveScreenGrab(const std::string& name);

} // namespace kv::qtp
