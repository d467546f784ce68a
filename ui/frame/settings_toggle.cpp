/*
 * Toggles go through the number writer as 1 or 0; g_InstallDir is read on each call, so it must be
 * set first.
 */
#include "ui/frame/settings_toggle.h"

#include "core/task_table.h"
#include "platform/ini_file.h"

namespace kv::ui {

void WriteToggleIfIniExists(const char* section, const char* key, bool on) {
    WriteSettingIfIniExists(section, key, on ? 1 : 0);
}

void WriteSettingIfIniExists(const char* section, const char* key, int32_t value) {
    plat::TIniFile ini(g_InstallDir + "/kv.ini");
    if (ini.Exists())
        ini.WriteString(section, key, std::to_string(value));
}

} // namespace kv::ui
