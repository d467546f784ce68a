/*
 * Keeps one process-wide list of IPv4 addresses, filled on first request and served from memory
 * until it is replaced or reset, with one mutex around each access.
 */
#include "streaming/wm/local_ip_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <mutex>
#include <optional>

namespace kv {
namespace {

std::mutex g_LocalIpListLock;
std::optional<std::vector<std::string>> g_LocalIpList;

std::vector<std::string> ReadInterfaces() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the pointer is tested before the
        // family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
            out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace

std::vector<std::string> LocalIpList() {
    std::lock_guard guard(g_LocalIpListLock);
    // A failed read is stored as an empty list too, so the interfaces are not tried again until
    // ResetLocalIpList.
    if (!g_LocalIpList)
        g_LocalIpList = ReadInterfaces();
    return *g_LocalIpList;
}

void SetLocalIpList(std::vector<std::string> list) {
    std::lock_guard guard(g_LocalIpListLock);
    g_LocalIpList = std::move(list);
}

void ResetLocalIpList() {
    std::lock_guard guard(g_LocalIpListLock);
    g_LocalIpList.reset();
}

} // namespace kv
