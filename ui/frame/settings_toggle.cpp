#include "ui/frame/settings_toggle.h"

#include "core/task_table.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace kv::ui {

void WriteToggleIfIniExists(const char* section, const char* key, bool on) {
    WriteSettingIfIniExists(section, key, on ? 1 : 0);
}

void WriteSettingIfIniExists(const char* section, const char* key, int32_t value) {
    const std::string path = g_InstallDir + "/kv.ini";
    if (!plat::FileExists(path))
        return;
    plat::TIniFile(path).WriteString(section, key, std::to_string(value));
}

} // namespace kv::ui
