/*
 * Picks the language in two steps, first reducing the locale to its native name and then matching
 * that name against fixed words, so a caller can also supply a name without a QLocale.
 */
#include "app/locale_language.h"

#include <QLocale>

#include "platform/text.h"

namespace kv::app {

LocaleLanguage LocaleLanguageOf(const std::string& nativeLanguageName) {
    const std::string lower = plat::LowerCase(nativeLanguageName);
    // A search from position 0 can match only at the start: "français" passes for "fran", a name
    // with "fran" further on does not.
    const auto starts = [&lower](const char* prefix) { return lower.rfind(prefix, 0) == 0; };
    if (nativeLanguageName.find("简体") != std::string::npos)
        return {1, "kvchs"};
    if (nativeLanguageName.find("繁体") != std::string::npos)
        return {2, "kvcht"};
    if (starts("fran"))
        return {3, "kvfren"};
    if (lower == "nederlands")
        return {4, "kvdut"};
    if (starts("catal"))
        return {5, "kvcat"};
    if (lower == "italiano")
        return {6, "kvita"};
    if (lower == "magyar")
        return {7, "kvhun"};
    if (starts("espa"))
        return {8, "kvsp"};
    return {};
}

std::string NativeLanguageNameOf(const QLocale& locale) {
    // Chinese is named by its script, as the system names it in Chinese.
    if (locale.language() == QLocale::Chinese)
        return locale.script() == QLocale::TraditionalHanScript ? "中文(繁体)" : "中文(简体)";
    // The cut counts UTF-16 units, so the UTF-8 result can be longer than 256 bytes.
    return locale.nativeLanguageName().left(256).toStdString();
}

std::string SystemNativeLanguageName() {
    return NativeLanguageNameOf(QLocale::system());
}

} // namespace kv::app
