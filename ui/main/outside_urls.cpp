/*
 * Turns messages from other programs into download tasks, dialogs or stored texts. An installed
 * handler reads the two texts its message points to and passes them on; a URL is then either added
 * silently or shown in a dialog, depending on ConfirmWhenDropURL and on whether the text begins
 * with a known scheme. A batch of URLs comes as separate messages, so the pending list carries the
 * state from "@2Start" to "@2End".
 */
#include "ui/main/outside_urls.h"

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/text.h"
#include "platform/ui_queue.h"
#include "ui/main/main_window.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

std::string g_ExternalAddUrl;
std::string g_ExternalAddMemo;

namespace {

// The entries must stay in upper case, because ContainsKnownScheme looks for them in an
// upper-cased copy of the text.
constexpr const char* kKnownSchemes[] = {"HTTP://", "FTP://",  "RTSP://", "PNM://",
                                         "MMS://",  "MMST://", "MMSU://"};

// Has to name every message that InstallOutsideUrlHandlers serves; one left out would keep its
// handler after the removal.
constexpr uint32_t kHandled[] = {WM_COPYDATA, WM_ADD_URL, WM_SET_ADD_TASK_TEXTS,
                                 WM_ACTIVATE_INSTANCE};

// The refusal of a message one of whose texts filled its field: what it holds may be cut.
std::string TooLongRefusal(const TwoTexts& texts) {
    constexpr size_t kShown = 80;
    // If the first text fits, the second must be the long one. If both are too long, the first is
    // quoted.
    const std::string& cut = FitsTwoTextField(texts.first) ? texts.second : texts.first;
    return "A text sent by another program is longer than " + std::to_string(kTwoTextMaxLength) +
           " bytes, nothing taken: " + cut.substr(0, kShown) + "...";
}

// Adds the task at once, as the add-task defaults say (queued or not).
void AddTaskSilently(const std::string& url, const std::string& memo) {
    AddDownTask(plat::Trim(url), "", plat::Trim(memo), 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void ToggleTheMainWindow() {
    if (TSurnakelmain* window = MainWindow())
        ToggleMainWindow(*window);
}

} // namespace

bool BeginsWithKnownScheme(const std::string& text) {
    for (const char* scheme : kKnownSchemes)
        if (plat::StartsText(scheme, text))
            return true;
    return false;
}

bool ContainsKnownScheme(const std::string& text) {
    const std::string upper = plat::UpperCase(text);
    for (const char* scheme : kKnownSchemes)
        if (upper.find(scheme) != std::string::npos)
            return true;
    return false;
}

void HandleCopyData(const TwoTexts& texts) {
    const std::string& t = texts.first;
    const std::string& m = texts.second;
    if (t.starts_with("@1")) {
        // A bare "@1", or one without a scheme anywhere, is dropped before the window is touched.
        if (plat::Trim(t) == "@1" || !ContainsKnownScheme(t))
            return;
        const std::string u = t.substr(2);
        if (ConfirmWhenDropURL != 1 && BeginsWithKnownScheme(u)) {
            AddTaskSilently(u, m);
            return;
        }
        ToggleTheMainWindow();
        SetPendingUrls({NotifyWinInfo{u, "", m, ""}});
        Openers().ShowPendingUrls();
        return;
    }
    if (t == "@2Start") {
        // Entries left over from an earlier batch must not show up in this one.
        ClearPendingUrls();
        ToggleTheMainWindow();
        return;
    }
    if (t == "@2End") {
        // A batch from which no entry was taken opens nothing.
        if (g_PendingUrlQuan > 0)
            Openers().ShowPendingUrls();
        return;
    }
    if (t.starts_with("@2") && plat::Trim(t) != "@2" && ContainsKnownScheme(t))
        AddPendingUrl(NotifyWinInfo{plat::Trim(t.substr(2)), "", plat::Trim(m), ""});
}

void HandleAddUrl(const TwoTexts& texts) {
    // Unlike in the "@1" case the toggle comes first, so it also happens when the task is added
    // silently.
    ToggleTheMainWindow();
    if (ConfirmWhenDropURL != 1 && BeginsWithKnownScheme(texts.first)) {
        AddTaskSilently(texts.first, texts.second);
        return;
    }
    Openers().ShowAddTaskForOutsideUrl(texts.first, texts.second);
}

void HandleSetAddTaskTexts(const TwoTexts& texts) {
    g_ExternalAddUrl = texts.first;
    g_ExternalAddMemo = texts.second;
}

void ToggleMainWindow(TSurnakelmain& window) {
    const bool shownAndActive =
        window.isVisible() && !window.isMinimized() && window.isActiveWindow();
    if (shownAndActive) {
        window.MinimizeToTray();
        return;
    }
    // Read before RestoreFromTray, which changes the very states tested here.
    const bool wasMinimized = window.isMinimized() || !window.isVisible();
    window.RestoreFromTray();
    if (wasMinimized)
        window.showMaximized();
    window.raise();
    window.activateWindow();
}

void InstallOutsideUrlHandlers(TSurnakelmain& window) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    const auto withTexts = [&queue](uint32_t msg, void (*handler)(const TwoTexts&)) {
        // The handler pointer is captured by value, since the queue keeps this lambda after the
        // install has returned.
        queue.SetHandler(msg, [handler](uint64_t, int64_t lparam) {
            TwoTexts texts;
            try {
                switch (ReadTwoTextRequest(lparam, &texts)) {
                case TwoTextsRead::Read:
                    handler(texts);
                    break;
                case TwoTextsRead::TooLong:
                    GetWindowServices().ReportRefusal(TooLongRefusal(texts));
                    break;
                case TwoTextsRead::Missing:
                    break;
                }
            } catch (...) {
                // A message that cannot be served is dropped.
            }
            return int64_t{0};
        });
    };
    withTexts(WM_COPYDATA, &HandleCopyData);
    withTexts(WM_ADD_URL, &HandleAddUrl);
    withTexts(WM_SET_ADD_TASK_TEXTS, &HandleSetAddTaskTexts);
    // Holds a reference to the window, so the handlers must be removed before the window is
    // destroyed.
    queue.SetHandler(WM_ACTIVATE_INSTANCE, [&window](uint64_t, int64_t) {
        ToggleMainWindow(window);
        return int64_t{0};
    });
}

void RemoveOutsideUrlHandlers() {
    for (uint32_t msg : kHandled)
        plat::UiQueue::Instance().RemoveHandler(msg);
}

} // namespace kv::ui
