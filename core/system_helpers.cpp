#include "core/system_helpers.h"

#include <netdb.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "core/window_services.h"
#include "platform/files.h"

extern char** environ;

namespace kv {
namespace {

SystemServices g_RealSystemServices;
std::atomic<SystemServices*> g_InstalledSystemServices{nullptr};

// The host name is read into a buffer of this size.
constexpr size_t kHostNameBufferSize = 255;

// The power-off request: systemd's, which stops the running programs and
// powers off without asking.
const char* const kPowerOffCommand[] = {"/usr/bin/systemctl", "poweroff", nullptr};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

std::optional<std::array<uint8_t, 4>> SystemServices::LocalHostAddress() {
    char name[kHostNameBufferSize + 1] = {};
    if (gethostname(name, kHostNameBufferSize) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const uint32_t value = ntohl(address->sin_addr.s_addr);
    freeaddrinfo(found);
    return std::array<uint8_t, 4>{static_cast<uint8_t>(value >> 24),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

void SystemServices::PowerOff() {
    pid_t pid = 0;
    posix_spawn(&pid, kPowerOffCommand[0], nullptr, nullptr,
                const_cast<char* const*>(kPowerOffCommand), environ);
}

SystemServices& GetSystemServices() {
    SystemServices* installed = g_InstalledSystemServices.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_RealSystemServices;
}

SystemServices* SetSystemServices(SystemServices* services) {
    return g_InstalledSystemServices.exchange(services, std::memory_order_acq_rel);
}

int64_t GetDiskFreeBytes(const std::string& path) {
    const int64_t free = plat::DiskFree(path);
    return free < 0 ? 0 : free;
}

std::string GetLocalIpAddress() {
    const auto address =
        GetSystemServices().LocalHostAddress().value_or(std::array<uint8_t, 4>{127, 0, 0, 1});
    if (address == std::array<uint8_t, 4>{127, 0, 0, 1})
        return {};
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

bool CreateDirectoryPath(const std::string& path) {
    if (path.empty())
        return false;
    if (plat::DirectoryExists(path))
        return true;
    // Upwards to the first existing folder, the missing levels listed.
    std::string text = path.substr(0, path.size() - 1);
    std::vector<std::string> missing;
    while (!text.empty() && !plat::DirectoryExists(text)) {
        size_t cut = text.size();
        while (cut > 0 && !IsSeparator(text[cut - 1]))
            --cut;
        if (cut == 0)
            return false;                        // no top level to start from
        missing.push_back(text.substr(cut - 1)); // the level with its separator
        text.resize(cut - 1);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        text += *level;
        if (!plat::CreateDir(text))
            return false;
    }
    return plat::DirectoryExists(path);
}

void ShutdownWindows() {
    GetSystemServices().PowerOff();
}

bool BrowseForFolder(std::string& folder, const std::string& title, uint32_t /*flags*/,
                     const std::string& /*root*/) {
    const std::string chosen = GetWindowServices().BrowseForFolder(title, folder);
    if (chosen.empty())
        return false;
    folder = chosen;
    return true;
}

} // namespace kv
