/*
 * Gives the calling thread a network namespace through unshare and brings up its loopback device,
 * so it has to run before the sockets and threads that belong there are created.
 */
#include "testsupport/network_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::test {

std::string EnterOwnNetworkNamespace() {
    if (::geteuid() != 0)
        return "live capture needs root (a network namespace of its own and a raw socket)";
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace could be made: ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them and the others stay set.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return up ? std::string() : std::string("lo could not be brought up: ") + std::strerror(errno);
}

} // namespace kv::test
