// Small services that wrap the operating system: the free space of a
// drive, the host's own address, a folder path made level by level, the
// forced power-off and the folder picker.  They hold no state and never
// raise: failures give 0, an empty text or false.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// What the helpers ask of the system.  The program uses the real one;
// tests install a fake so that nothing can power the machine off.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    // The first IPv4 address the host's own name resolves to, most
    // significant byte first; nothing when the name does not resolve.
    virtual std::optional<std::array<uint8_t, 4>> LocalHostAddress();
    // Asks the system to power off at once (a fixed command with an
    // argument vector, not waited for).
    virtual void PowerOff();
};

SystemServices& GetSystemServices();
// Installs `services` (nullptr = the real ones); returns the previous one
// (nullptr when the real ones were installed).
SystemServices* SetSystemServices(SystemServices* services);

// Bytes free for the caller on the drive of `path` (a drive root such as
// "C:\", or any path on it); 0 when the drive cannot be queried.
int64_t GetDiskFreeBytes(const std::string& path);

// The host's IPv4 address in dotted decimal; empty when it is 127.0.0.1
// (also when the host name does not resolve).
std::string GetLocalIpAddress();

// Makes sure the folder `path` (ending in "\" or "/") exists, creating the
// missing levels top-down.  True when it exists afterwards; levels made
// before a failing one are not removed.
bool CreateDirectoryPath(const std::string& path);

// Powers the computer off through the system services; results are not
// examined.
void ShutdownWindows();

// Every caller passes this title, these flags and an empty root.
inline constexpr const char* kBrowseForFolderTitle = "Select Directory";
constexpr uint32_t kBrowseForFolderFlags = 0x25; // file-system folders, status text, validate

// The folder picker of the window services.  True and `folder` set to the
// choice when a folder was chosen; false with `folder` unchanged when the
// picker was cancelled.  The flags and root are those of the callers'
// contract; the window side decides how it honours them.
bool BrowseForFolder(std::string& folder, const std::string& title,
                     uint32_t flags = kBrowseForFolderFlags, const std::string& root = {});

} // namespace kv
