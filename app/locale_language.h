// The language the program picks from the system locale while the setting
// FirstUse is 0.
#pragma once

#include <cstdint>
#include <string>

class QLocale;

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

// A locale's native language name (at most 256 characters): Qt's name, but
// "中文(简体)" or "中文(繁体)" by script for Chinese, whose Qt names
// ("简体中文", "繁體中文") are not the system's.
std::string NativeLanguageNameOf(const QLocale& locale);
// The same for the system locale (LANG, LC_ALL, LC_MESSAGES).
std::string SystemNativeLanguageName();

} // namespace kv::app
