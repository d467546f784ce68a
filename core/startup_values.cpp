#include "core/startup_values.h"

namespace kv {

int32_t g_OsKind = 0;
uint8_t g_LocaleLanguage = 0;
std::string g_WindowsDir;
std::string g_TempDir;
std::atomic<int32_t> g_DataFileDialogCancelled{0};
std::atomic<int32_t> g_SnifferRunning{0};
std::atomic<int32_t> g_WatchClipboard{0};
std::atomic<int32_t> g_MainWindowReady{0};
std::atomic<int32_t> g_FirstShowDone{0};
std::atomic<int32_t> g_TrayClickEnabled{0};

void ResetStartupValues() {
    g_OsKind = 0;
    g_LocaleLanguage = 0;
    g_WindowsDir.clear();
    g_TempDir.clear();
    g_DataFileDialogCancelled = 0;
    g_SnifferRunning = 0;
    g_WatchClipboard = 0;
    g_MainWindowReady = 0;
    g_FirstShowDone = 0;
    g_TrayClickEnabled = 0;
}

} // namespace kv
