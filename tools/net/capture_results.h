// The sniffer's result table and the window side it reports to.  Everything
// here runs on the user-interface thread: the keep test reads settings the
// options dialog changes, and the Analysis page marks results removed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

inline constexpr int32_t ANALYSIS_STATE_REMOVED = 4;
inline constexpr int32_t kAnalysisResultMax = 600;

struct TKeAnalysisInfo {
    std::string Url;
    std::string Info;
    std::string User;
    std::string Password;
    int32_t TaskNo = 0; // the ordinary task that had the URL when it was found
    int32_t State = 0;  // 0, or ANALYSIS_STATE_REMOVED
};

// Entries 1..g_AnalysisResultQuan are in use; element 0 is never used.
extern std::array<TKeAnalysisInfo, kAnalysisResultMax + 1> g_AnalysisResults;
extern int32_t g_AnalysisResultQuan;
void ResetAnalysisResults();

// What the sniffer shows: the Analysis page's list and gauge, and the
// messages of a capture that failed.  The main window fills it in; tests use
// a recording fake.  Called on the user-interface thread only.
class AnalysisWindow {
public:
    virtual ~AnalysisWindow() = default;
    // Appends a node for entry `entry` to AnalysisResultVST and shows it.
    virtual void ResultAdded(int32_t /*entry*/) {}
    // AnalysisBufferUsedGauge's progress, 0..100.
    virtual void SetGauge(int32_t /*percent*/) {}
    // Capture could not start, stopped, or could not write a spool file.
    virtual void CaptureFailed(const std::string& /*message*/) {}
};
AnalysisWindow& GetAnalysisWindow();
// Installs `window` (null: a window that shows nothing); returns the old one.
AnalysisWindow* SetAnalysisWindow(AnalysisWindow* window);

// The gauge for `quan` entries: quan / 600 * 100 rounded, halves to even.
int32_t AnalysisGaugePercent(int32_t quan);

// Whether a URL found in a frame is kept: not empty, and CBoxAllType 1 or
// its type listed in AnalysisFileType.
bool KeepAnalysisUrl(const std::string& url);

// 1-based entry holding `url` exactly and not removed; 0 when none.
int32_t FindAnalysisResult(const std::string& url);
// Adds a result (nothing for a duplicate or a full table); at the 600th,
// posts WM_TOGGLE_SNIFFER.  Returns the new entry, 0 when none was made.
int32_t AddAnalysisResult(const std::string& url);
// Shows entry `entry` and, with AnalysisDownloadAtOnce 1, makes a queued
// task of a URL of a listed type that no task has yet.
void ShowAnalysisResult(int32_t entry);

} // namespace kv
