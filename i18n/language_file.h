// Language files: one ini file per language in the folder "Language" beside
// the program, holding the language's display name and font ([Info]) and a
// text for every key of the user-interface text table.  A file is in its own
// code page, named by its [Info] "charset" number; texts are converted to
// UTF-8 when they are loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Limits a language file's values have to keep; a value outside them is
// read as if the key were missing (the English text, the default font).
inline constexpr std::size_t kMaxLanguageTextLength = 1024; // characters
inline constexpr std::size_t kMaxLanguageInfoLength = 64;   // a display or font name
inline constexpr int32_t kMinLanguageFontSize = 6;
inline constexpr int32_t kMaxLanguageFontSize = 32;
inline constexpr int32_t kDefaultLanguageFontSize = 8;

// The number of characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

// The loaded language's font, written only by LoadLanguageFile and read on
// the user-interface thread.  Before any language file has been read: empty,
// empty and 0.
extern std::string g_LanguageCharset; // [Info] "charset" as read
extern std::string g_LanguageFont;
extern int32_t g_LanguageFontSize;

// Puts the three font values back to their start-up state (tests).
void ResetLanguageFont();

// Receives the loader's progress (0 .. 100) for the wait box's gauge.
using LanguageProgress = std::function<void(int32_t percent)>;

// Loads <programFolder>\Language\<name>.ini into the text table and the font
// values; with `progress` set, reports the gauge steps to it.  A missing
// file (or a name that is not a plain file name) changes nothing.  A key the
// file lacks takes its missing-key text, and so does one whose bytes do not
// decode in the file's code page or whose text is over
// kMaxLanguageTextLength.  A font size other than 0 outside
// kMinLanguageFontSize .. kMaxLanguageFontSize reads as the default 8, a font
// name that does not decode or is over kMaxLanguageInfoLength as
// "Arial".
void LoadLanguageFile(const std::string& programFolder, const std::string& name,
                      const LanguageProgress& progress);
// The same in the folder of the running program.
void LoadLanguageFile(const std::string& name, const LanguageProgress& progress = {});

// Base names (file names without ".ini") of every entry matching
// Language\*.ini in `programFolder`, folders and hidden entries included, in
// the order the file system lists them; empty when there is no such folder.
std::vector<std::string> GetLanguageList(const std::string& programFolder);
// The same in the folder of the running program.
std::vector<std::string> GetLanguageList();

// The display name of a language for the Language menu: [Info] "Language" of
// <folder>\Language\<baseName>.ini in UTF-8, trimmed; the base name when the
// file or the key is missing, or the name does not decode or is over
// kMaxLanguageInfoLength.
std::string LanguageDisplayName(const std::string& folder, const std::string& baseName);

// Tip of the day `number` of <folder>\Language\<baseName>.ini: [KVTips]
// "Tip<number>" in UTF-8, converted from the file's code page as the loader
// does (empty when the key is missing, does not decode or is over
// kMaxLanguageTextLength); nullopt when there is no such file.
std::optional<std::string> ReadLanguageTip(const std::string& folder, const std::string& baseName,
                                           int64_t number);

// Keeps a language chosen in the Language menu: when <installDir>\kv.ini
// exists, writes [Language] Language = name and [General] FirstUse = "1";
// never creates the file.  False when the file is missing or not written.
bool SaveLanguageChoice(const std::string& installDir, const std::string& name);

} // namespace kv
