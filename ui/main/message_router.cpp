/*
 * Connects the main window's message numbers to the functions that serve them. One table, built by
 * Handlers, feeds installation, removal and the list of numbers, so the three can't drift apart. A
 * message arriving on the UI queue runs its table entry inside a wrapper that swallows exceptions
 * and answers 0.
 */
#include "ui/main/message_router.h"

#include <functional>
#include <utility>

#include "core/message_blocks.h"
#include "core/settings.h"
#include "core/task_queue_start.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "ui/main/thread_starters.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

using Handler = std::function<void(uint64_t wparam, int64_t lparam)>;

// Builds a new table at each call; a new message needs only an entry here to be installed and
// removed with the rest.
std::vector<std::pair<uint32_t, Handler>> Handlers() {
    // Turns an opener without arguments into a handler. Openers() is called when the message
    // arrives, not when the table is built.
    const auto open = [](void (DialogOpeners::*opener)()) {
        return [opener](uint64_t, int64_t) { (Openers().*opener)(); };
    };
    std::vector<std::pair<uint32_t, Handler>> handlers = {
        {WM_START_QUEUED_TASKS, [](uint64_t, int64_t) { HandleStartQueuedTasks(); }},
        {WM_START_QUEUED_RECORDING, [](uint64_t, int64_t) { HandleStartQueuedRecording(); }},
        // The category menu's hidden stop item sends it; nothing follows.
        {WM_STOP_CATEGORY, [](uint64_t, int64_t) {}},
        {WM_SHOW_NOTIFY,
         [](uint64_t, int64_t) {
             // Runs whatever the setting says; NeedDispNotify decides only whether the window is
             // then shown.
             Openers().CreateNotifyWin();
             if (NeedDispNotify == 1)
                 Openers().ShowNotifyWin();
         }},
        {WM_AUTO_SHUTDOWN, open(&DialogOpeners::ShowShutdownWin)},
        {WM_CHECK_NEW_VERSION, [](uint64_t, int64_t) { WMCheckNewVersion(); }},
        {WM_SHOW_NEW_VERSION, open(&DialogOpeners::ShowNewVersionWin)},
        {WM_TEST_PLUGIN, open(&DialogOpeners::RunPluginTest)},
        {WM_ADD_PENDING_ZIP_ENTRIES, open(&DialogOpeners::ShowPendingZipEntries)},
        {WM_SHOW_TIPS, open(&DialogOpeners::ShowTipsWin)},
        {WM_START_ZIP_PREVIEW,
         [](uint64_t, int64_t lparam) {
             // The request is packed in lparam; if it can't be read, no preview starts. Cancelling
             // carries the task number directly in wparam.
             int32_t task = 0;
             if (ReadZipPreviewRequest(lparam, &task))
                 WMStartZipPreview(task);
         }},
        {WM_CANCEL_ZIP_PREVIEW,
         [](uint64_t wparam, int64_t) { WMCancelZipPreview(static_cast<int32_t>(wparam)); }},
        {WM_SHOW_LB_GROUP, open(&DialogOpeners::ShowLiveBroadcastGroupWin)},
        {WM_SHOW_LB_PROPERTIES, open(&DialogOpeners::ShowLiveBroadcastInfoWin)},
        {WM_SHOW_ABOUT, open(&DialogOpeners::ShowAbout)},
        {WM_TOGGLE_SNIFFER, open(&DialogOpeners::ToggleSniffer)},
        {WM_START_SEARCH,
         [](uint64_t, int64_t lparam) {
             SearchRequest request;
             if (ReadSearchRequest(lparam, &request))
                 WMStartSearch(request.Keyword, request.EngineId);
         }},
        {WM_START_VERIFY, [](uint64_t, int64_t) { WMStartVerify(); }},
        {WM_ABORT_SEARCH,
         [](uint64_t wparam, int64_t) { WMAbortSearch(static_cast<int32_t>(wparam)); }},
    };
    // Reserved numbers get an empty handler, so they count as routed and are removed like the
    // others.
    for (uint32_t reserved : kReservedMainWindowMessages)
        handlers.emplace_back(reserved, [](uint64_t, int64_t) {});
    return handlers;
}

} // namespace

std::vector<uint32_t> RoutedMessages() {
    std::vector<uint32_t> numbers;
    for (const auto& [msg, handler] : Handlers())
        numbers.push_back(msg);
    return numbers;
}

void InstallMessageRouter() {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    // The reference is not const so that the move below really moves each function out of the
    // temporary table instead of copying it.
    for (auto& [msg, handler] : Handlers()) {
        queue.SetHandler(msg, [run = std::move(handler)](uint64_t wparam, int64_t lparam) {
            // Keeps an exception from one handler from reaching the queue's own dispatch; the
            // sender gets 0 either way.
            try {
                run(wparam, lparam);
            } catch (...) {
                // A malformed request is dropped; the next event repairs the view.
            }
            return int64_t{0};
        });
    }
}

// Takes the handlers off the queue first and only then resets the helper thread lists, which the
// handlers' start functions may use.
void RemoveMessageRouter() {
    for (uint32_t msg : RoutedMessages())
        plat::UiQueue::Instance().RemoveHandler(msg);
    ResetHelperThreadLists();
}

} // namespace kv::ui
