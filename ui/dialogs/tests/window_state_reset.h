// The process-wide state the windows' tests start from and leave behind:
// default settings, empty tables, no texts of a language, no installation
// folder and no data file.
#pragma once

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/pending_urls.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "i18n/language_file.h"
#include "i18n/text_table.h"

namespace kv::test {

inline void ResetWindowState() {
    ResetSettings();
    ResetTaskTable();
    ResetThreadTable();
    ResetSiteTables();
    ResetProxyTable();
    ResetCategoryTable();
    ResetLiveBroadcastTable();
    ResetStartupValues();
    ResetTextTable();
    ResetLanguageFont();
    ClearPendingUrls();
    g_NotifyInfo.clear();
    g_NotifyQuan = 0;
    g_InstallDir.clear();
    g_DataFileName.clear();
}

} // namespace kv::test
