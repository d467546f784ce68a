// A display toggle's setting written at once, and only when "kv.ini" exists
// in the installation folder.
#pragma once

#include <cstdint>

namespace kv::ui {

void WriteToggleIfIniExists(const char* section, const char* key, bool on);
// The same for a number.
void WriteSettingIfIniExists(const char* section, const char* key, int32_t value);

} // namespace kv::ui
