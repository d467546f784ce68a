/*
 * Keeps typed values in ini files, with the normalised key path as section and the value name as
 * entry. Value reads go through ReadRaw and writes through WriteRaw; both use KeyName and
 * StorePath, so they agree on file and section, and the public functions add or check the type
 * tag. Each call opens its own TIniFile, so no store object outlives a call.
 */
#include "platform/registry.h"

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cstdlib>

namespace kv::plat {

namespace {

// Values are stored as "sz:" + text or "dword:" + decimal.
constexpr std::string_view kStringTag = "sz:";
constexpr std::string_view kIntegerTag = "dword:";

std::string StorePath(RegistryRoot root) {
    return RegistryFolder() + (root == RegistryRoot::CurrentUser ? "/user.reg" : "/machine.reg");
}

// "\Software\Kestrovane\" and "software/kestrovane" are one key.
std::string KeyName(std::string_view key) {
    // Separators are unified first, so the trimming looks for one character only:
    // "/Software/Kestrovane/" becomes "Software\Kestrovane", and "\" alone becomes empty, which
    // callers treat as no key.
    std::string out;
    for (char c : key)
        out += c == '/' ? '\\' : c;
    while (!out.empty() && out.front() == '\\')
        out.erase(out.begin());
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

std::optional<std::string> ReadRaw(RegistryRoot root, std::string_view key, std::string_view name) {
    const TIniFile store(StorePath(root));
    const std::string section = KeyName(key);
    // The existence test keeps a missing value apart from one stored as empty text; the "" default
    // below could not.
    if (section.empty() || !store.ValueExists(section, name))
        return std::nullopt;
    return store.ReadString(section, name, "");
}

bool WriteRaw(RegistryRoot root, std::string_view key, std::string_view name,
              const std::string& value) {
    const std::string section = KeyName(key);
    if (section.empty() || !ForceDirectories(RegistryFolder()))
        return false;
    TIniFile store(StorePath(root));
    return store.WriteString(section, name, value);
}

} // namespace

std::string RegistryFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("KV_REGISTRY_DIR"); dir != nullptr && dir[0] != '\0')
        return ToPosixPath(dir);
    return UserConfigFolder();
}

std::optional<std::string> RegReadString(RegistryRoot root, std::string_view key,
                                         std::string_view name) {
    const std::optional<std::string> raw = ReadRaw(root, key, name);
    if (!raw || !raw->starts_with(kStringTag))
        return std::nullopt;
    return raw->substr(kStringTag.size());
}

std::optional<int32_t> RegReadInteger(RegistryRoot root, std::string_view key,
                                      std::string_view name) {
    const std::optional<std::string> raw = ReadRaw(root, key, name);
    int32_t value = 0;
    // The tag is checked before the number is parsed: "dword:42" leaves "42" for TryStrToInt,
    // while "sz:42" is refused as the other kind.
    if (!raw || !raw->starts_with(kIntegerTag) ||
        !TryStrToInt(std::string_view(*raw).substr(kIntegerTag.size()), value))
        return std::nullopt;
    return value;
}

bool RegWriteString(RegistryRoot root, std::string_view key, std::string_view name,
                    std::string_view value) {
    // An entry is one line of the ini file, so a line break would split it; such text is refused
    // before the store is touched.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    return WriteRaw(root, key, name, std::string(kStringTag) + std::string(value));
}

bool RegWriteInteger(RegistryRoot root, std::string_view key, std::string_view name,
                     int32_t value) {
    return WriteRaw(root, key, name, std::string(kIntegerTag) + IntToStr(value));
}

// Ignores the type tag, so it is true for a string and an integer alike.
bool RegValueExists(RegistryRoot root, std::string_view key, std::string_view name) {
    return ReadRaw(root, key, name).has_value();
}

bool RegKeyExists(RegistryRoot root, std::string_view key) {
    const std::string section = KeyName(key);
    return !section.empty() && TIniFile(StorePath(root)).SectionExists(section);
}

bool RegDeleteValue(RegistryRoot root, std::string_view key, std::string_view name) {
    const std::string section = KeyName(key);
    TIniFile store(StorePath(root));
    return !section.empty() && store.DeleteKey(section, name);
}

} // namespace kv::plat
