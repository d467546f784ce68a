// A display toggle's setting written at once, and only when "kv.ini" exists
// in the installation folder.
#pragma once

namespace kv::ui {

void WriteToggleIfIniExists(const char* section, const char* key, bool on);

} // namespace kv::ui
