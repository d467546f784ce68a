/*
 * Keeps one shared window pointer, which the setter replaces without taking ownership.
 */
#include "ui/frame/main_frame.h"

namespace kv::ui {

namespace {
MainFrame* g_MainFrame = nullptr;
} // namespace

MainFrame* MainWindowFrame() {
    return g_MainFrame;
}

void SetMainWindowFrame(MainFrame* frame) {
    g_MainFrame = frame;
}

} // namespace kv::ui
