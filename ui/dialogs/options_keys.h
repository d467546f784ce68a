// The keys of "kv.ini" that the options dialog shows and writes: for each
// key its section, the control that shows it, the form in which it is
// written and the settings variable it fills.  The table is in the order OK
// writes the keys.  Nothing here touches a widget.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/setting_text.h"

namespace kv::dialogs {

// How a control's value is written (and what its setting then holds).
enum class OptionForm {
    Decimal,      // a spin's number
    KiloBytes,    // a spin in KB; the setting and the key hold bytes
    Flag,         // a check box: "1" or "0"
    Trimmed,      // a text without surrounding blanks
    AsTyped,      // a text unchanged
    Path,         // trimmed, every double quote removed
    Folder,       // trimmed, then the download folder rule (a final "\")
    Colour,       // a colour panel: the colour's name
    Hhmmss,       // a time picker
    Yyyymmdd,     // a date picker
    Index,        // a drop-down list: the 0-based item, -1 for none
    DownloadPlan, // the three "Download Plan" radio buttons: 0, 1 or 2
    Password,     // a masked text, kept plain in memory, written protected
};

using SettingRef =
    std::variant<std::atomic<int32_t>*, std::atomic<uint8_t>*, std::string*, SettingText*>;

struct OptionKey {
    const char* section;
    const char* key;
    const char* control; // objectName of the control ("RButDefaultDown": the radio group)
    OptionForm form;
    SettingRef setting;
};

// The keys in the order they are written.
std::span<const OptionKey> OptionKeys();

// What a page control holds: the number of spins, checks, lists and the
// radio group, else the text (colours, times and dates already in their
// written form).
struct PageValue {
    int32_t number = 0;
    std::string text;
};

// The value the control shows for the setting as it stands (a block size in
// KB, a password in the clear).
PageValue ShownValue(const OptionKey& key);

// Assigns the key's setting from the page value and returns the text to
// write.  nullopt: nothing may be written (a password that cannot be
// protected keeps the setting in memory only).
std::optional<std::string> StoreOption(const OptionKey& key, const PageValue& value);

// A section whose settings are all assigned before its first key is written.
bool AssignsSectionFirst(const char* section);

} // namespace kv::dialogs
