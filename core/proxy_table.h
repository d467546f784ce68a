// The choice of a proxy for one connection, the look-ups of a proxy by name
// and by address, and the reading of one line of a proxy list.  Safe from
// connection threads: entries are reached by number and never move; the
// user-interface thread changes entries, use counts and the default names
// under g_TaskLock, and every reader here copies them under it.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// 1-based number of the first entry, not deleted, whose name equals `name`
// exactly (case-sensitive); 0 when none.  An empty name gives 0: callers
// pass the empty default name of a group meaning "no proxy".
int32_t FindProxyByName(const std::string& name);

// Name of the first entry, not deleted, whose type, server (exact,
// case-sensitive) and port equal the given ones; empty when none.
std::string FindProxyName(int32_t type, const std::string& server, int32_t port);

// Splits one line of a proxy list: [type "="] host [":" port [":" user
// [":" password]]].  Outputs are texts (the caller converts type and port);
// a part the line does not hold keeps the caller's value, except that a
// host followed by ":" alone gives port "80".  The type is "http" when the
// line has no "=".  False for a blank line or an empty address part.
bool ParseProxyLine(const std::string& line, std::string& host, std::string& port,
                    std::string& type, std::string& user, std::string& password);

// The usable entry with the smallest use count (below 10000; the earlier
// one on equal counts) among those flagged for multi-proxy use whose type
// the protocol's group allows (SOCKS 4 and 5, and the group's own type);
// 0 when none or the protocol has no group.
int32_t PickLeastUsedProxy(int32_t protocol);

// The proxy that connection `connection` of task `task` (both 1-based) must
// use, started in `startMode`; 0 = none.  A proxy chosen has its use count
// raised by one.  An extra connection (START_MODE_BLOCK) of a task that uses
// several proxies logs its choice in the connection's log.
int32_t ChooseConnectionProxy(int32_t task, int32_t connection, uint8_t startMode);

} // namespace kv
