// The table of user-interface texts: one process-wide text per (section, key).
//
// Every entry starts with its compiled-in English start-up text; loading a
// language file replaces all entries at once (from the file, or with the
// entry's missing-key text).  Any thread may read an entry while the user
// interface thread replaces the table: a reader gets either the old or the
// new text, whole.  Texts are UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/text_id.h"

namespace kv {

// The compiled-in definition of one entry.
struct TextEntry {
    std::string_view Section;     // language-file section the key stands in
    std::string_view Key;         // unique over the whole table
    std::string_view StartupText; // held until a language file is loaded
    std::string_view MissingText; // stored when a loaded file lacks the key
};

// Every entry, in the order of TextId.
std::span<const TextEntry> TextEntries();

inline const TextEntry& TextEntryOf(TextId id) {
    return TextEntries()[static_cast<std::size_t>(id)];
}

// The entry of a section and key (exact spelling), if the table has one.
std::optional<TextId> FindTextId(std::string_view section, std::string_view key);

// The current text of an entry.
std::string Text(TextId id);

// The current text named by section and key, e.g. Text("String1", "g_String1_32");
// empty when the table has no such entry.
std::string Text(std::string_view section, std::string_view key);

// Replaces every entry at once; texts[i] becomes the text of TextId i.
// Called by the language loader only.  texts must hold kTextEntryCount texts.
void ReplaceAllTexts(std::vector<std::string> texts);

// Puts every entry back to its start-up text (program start; tests).
void ResetTextTable();

} // namespace kv
