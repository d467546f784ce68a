// The language the program picks from the system locale while the setting
// FirstUse is 0.
#pragma once

#include <cstdint>
#include <string>

namespace kv::app {

struct LocaleLanguage {
    uint8_t Code = 0;               // 0 English .. 8
    std::string BaseName = "kveng"; // language file base name
};

// The choice for a locale's native language name (UTF-8), tested in order:
// "简体" anywhere, "繁体" anywhere, "fran" first, "nederlands" whole,
// "catal" first, "italiano" whole, "magyar" whole, "espa" first (letter
// case ignored), else English.
LocaleLanguage LocaleLanguageOf(const std::string& nativeLanguageName);

// The system locale's native language name (at most 256 characters).
std::string SystemNativeLanguageName();

} // namespace kv::app
