/*
 * Keeps a fixed table of the URLs a capture has found and can turn them into download tasks. A
 * caller asks KeepAnalysisUrl first, then AddAnalysisResult, which refuses duplicates, fills the
 * next entry and passes it to ShowAnalysisResult for the window and the optional immediate
 * download. Window calls go through one replaceable pointer that falls back to a window doing
 * nothing, so callers need no null test.
 */
#include "tools/net/capture_results.h"

#include "core/settings.h"
#include "core/task_creation.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/text.h"
#include "tools/net/spool_url_rules.h"

namespace kv {

std::array<TKeAnalysisInfo, kAnalysisResultMax + 1> g_AnalysisResults;
int32_t g_AnalysisResultQuan = 0;

namespace {

AnalysisWindow g_NoWindow;
AnalysisWindow* g_Window = &g_NoWindow;

// The key FindTaskByUrl is asked with: any ordinary (not recording) category.
constexpr const char* kOrdinaryTaskKey = "UNFINISH";

int32_t FindOrdinaryTask(const std::string& url) {
    return FindTaskByUrl(url, 0, "", 0, 0, 0, kOrdinaryTaskKey, "");
}

std::string DownloadExtension(const std::string& url) {
    const size_t slash = url.rfind('/');
    std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
    segment = segment.substr(0, segment.find('?'));
    const size_t dot = segment.rfind('.');
    return dot == std::string::npos ? segment : segment.substr(dot + 1);
}

} // namespace

void ResetAnalysisResults() {
    g_AnalysisResults.fill(TKeAnalysisInfo{});
    g_AnalysisResultQuan = 0;
}

AnalysisWindow& GetAnalysisWindow() {
    return *g_Window;
}

// The built-in fallback is reported as null, so passing the returned value back later restores the
// earlier state.
AnalysisWindow* SetAnalysisWindow(AnalysisWindow* window) {
    AnalysisWindow* old = g_Window == &g_NoWindow ? nullptr : g_Window;
    g_Window = window != nullptr ? window : &g_NoWindow;
    return old;
}

// Six entries make one percent, so a remainder of 3 is the exact half: 9 is 1 rest 3 and rounds up
// to 2, while 15 is 2 rest 3 and stays 2.
int32_t AnalysisGaugePercent(int32_t quan) {
    const int32_t whole = quan / 6;
    const int32_t rest = quan % 6;
    if (rest > 3 || (rest == 3 && whole % 2 == 1))
        return whole + 1;
    return whole;
}

bool KeepAnalysisUrl(const std::string& url) {
    if (url.empty())
        return false;
    return CBoxAllType == 1 || MatchAnalysisFileType(url, AnalysisFileType);
}

int32_t FindAnalysisResult(const std::string& url) {
    if (url.empty())
        return 0;
    // A removed entry does not block its URL, which then takes a new entry; the old one still
    // counts towards the 600.
    for (int32_t i = 1; i <= g_AnalysisResultQuan; ++i)
        if (g_AnalysisResults[i].Url == url && g_AnalysisResults[i].State != ANALYSIS_STATE_REMOVED)
            return i;
    return 0;
}

int32_t AddAnalysisResult(const std::string& url) {
    if (FindAnalysisResult(url) != 0 || g_AnalysisResultQuan >= kAnalysisResultMax)
        return 0;
    const int32_t entry = ++g_AnalysisResultQuan;
    GetAnalysisWindow().SetGauge(AnalysisGaugePercent(g_AnalysisResultQuan));
    TKeAnalysisInfo& info = g_AnalysisResults[entry];
    info = TKeAnalysisInfo{};
    info.Url = url;
    // Looked up before ShowAnalysisResult, which may itself create a task for this URL.
    info.TaskNo = FindOrdinaryTask(url);
    ShowAnalysisResult(entry);
    if (g_AnalysisResultQuan == kAnalysisResultMax)
        GetWindowServices().PostMainMessage(WM_TOGGLE_SNIFFER, 0, 0);
    return entry;
}

void ShowAnalysisResult(int32_t entry) {
    if (entry < 1 || entry > g_AnalysisResultQuan)
        return;
    GetAnalysisWindow().ResultAdded(entry);
    if (AnalysisDownloadAtOnce != 1)
        return;
    const std::string url = g_AnalysisResults[entry].Url;
    const std::string extension = plat::UpperCase(DownloadExtension(url));
    // A relative "location:" value, or any scheme the program does not
    // download, never becomes a task.
    if (UrlProtocolOf(url) == 0 ||
        plat::UpperCase(AnalysisFileTypeDownloadAtOnce).find(extension) == std::string::npos ||
        FindOrdinaryTask(url) != 0)
        return;
    AddDownTask(url, "", "", 0, 0, 0, 0, 0, 1, 0, 0, 0);
}

} // namespace kv
