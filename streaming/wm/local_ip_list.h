// g_LocalIpList: the machine's IPv4 addresses in dotted form, read from the
// interfaces (getifaddrs) on first use.  Tests set their own list.
#pragma once

#include <string>
#include <vector>

namespace kv {

std::vector<std::string> LocalIpList();
void SetLocalIpList(std::vector<std::string> list);
// Forgets a set list; the next use reads the interfaces again.
void ResetLocalIpList();

} // namespace kv
