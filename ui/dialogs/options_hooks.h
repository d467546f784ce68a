// What the options dialog's OK reaches of other windows.  The main window
// fills these at start-up; an empty hook does nothing (tests fill their own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv::dialogs {

struct OptionsHooks {
    // Adds a child node for a new folder category (its key and caption, kind
    // 1, category number 0) under the first node of the main window's
    // category tree whose key, upper-cased, is "DOWNLOADED".
    std::function<void(const std::string& key, const std::string& caption)>
        addDownloadedCategoryNode;
    // The floating window's chart background and the colour of its rate
    // label, as BGR colour values.
    std::function<void(uint32_t chartBack, uint32_t rateText)> setFloatWinColours;
    // The Analysis page's download-at-once tool button: pressed or released.
    std::function<void(bool pressed)> setAnalysisDownloadAtOnce;
    // The main window's OptionsChanged.
    std::function<void()> optionsChanged;
    // The browser-proxy import, run again after the proxy keys changed.
    std::function<void()> importIEProxy;
};

// The hooks in use (all empty until filled).
OptionsHooks& GetOptionsHooks();

} // namespace kv::dialogs
