// A small file-backed store in place of the Windows registry: string and
// integer values under keys such as "\Software\Kestrovane", one store for the
// user's keys and one for the machine's.
//
// The stores are ini files "user.reg" and "machine.reg" in the folder
// RegistryFolder(): $KV_REGISTRY_DIR when set, else UserConfigFolder().  Key
// paths and value names are compared without regard to case; a leading "\"
// of a key path does not matter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::plat {

enum class RegistryRoot { CurrentUser, LocalMachine };

std::string RegistryFolder();

// std::nullopt when the value is missing or of the other kind.
std::optional<std::string> RegReadString(RegistryRoot root, std::string_view key,
                                         std::string_view name);
std::optional<int32_t> RegReadInteger(RegistryRoot root, std::string_view key,
                                      std::string_view name);
// Values are one line; false when the store cannot be written.
bool RegWriteString(RegistryRoot root, std::string_view key, std::string_view name,
                    std::string_view value);
bool RegWriteInteger(RegistryRoot root, std::string_view key, std::string_view name, int32_t value);
bool RegValueExists(RegistryRoot root, std::string_view key, std::string_view name);
bool RegKeyExists(RegistryRoot root, std::string_view key);
bool RegDeleteValue(RegistryRoot root, std::string_view key, std::string_view name);

} // namespace kv::plat
