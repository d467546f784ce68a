/*
 * Installs the main window's handlers in the shared UiQueue and removes them again. Three messages
 * are passed on to Openers(); the router, the outside-URL handlers and the connection threads'
 * handlers are installed by their own functions in the same call.
 */
#include "ui/main/main_window_messages.h"

#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "platform/ui_queue.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_commands.h"
#include "ui/main/message_router.h"
#include "ui/main/outside_urls.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

// RemoveMainWindowMessages walks this list, so a message given a handler below must be entered
// here as well.
constexpr uint32_t kHandled[] = {WM_ADD_PENDING_URLS, WM_SHOW_FLOAT_WIN, WM_CLOSE_FLOAT_WIN};

} // namespace

void InstallMainWindowMessages(TSurnakelmain& window) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    InstallConnectionThreadHandlers();
    InstallMessageRouter();
    InstallOutsideUrlHandlers(window);
    queue.SetHandler(WM_ADD_PENDING_URLS, [](uint64_t, int64_t) {
        Openers().ShowPendingUrls();
        return int64_t{0};
    });
    queue.SetHandler(WM_SHOW_FLOAT_WIN, [](uint64_t, int64_t) {
        Openers().ShowFloatWin();
        return int64_t{0};
    });
    queue.SetHandler(WM_CLOSE_FLOAT_WIN, [](uint64_t, int64_t) {
        Openers().CloseFloatWin();
        return int64_t{0};
    });
}

void RemoveMainWindowMessages() {
    RemoveMessageRouter();
    RemoveOutsideUrlHandlers();
    for (uint32_t msg : kHandled)
        plat::UiQueue::Instance().RemoveHandler(msg);
}

} // namespace kv::ui
