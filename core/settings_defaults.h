// Defaults of the settings that the loader and the reset share.
#pragma once

namespace kv::settings_defaults {

constexpr const char* kColumnsID = "0001020304050607080910111213";
constexpr const char* kColumnWidth = "060150060060080060055060060060050100150180";
constexpr const char* kDisplayColumns = "1111111111111";
constexpr const char* kToolBarShowStatus = "1111111111";
constexpr const char* kDispLBColumns = "111010011";
constexpr const char* kDefaultDownToPath = "c:\\kestrovane\\";

} // namespace kv::settings_defaults
