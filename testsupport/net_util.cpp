/*
 * Opens, probes, reads and writes loopback TCP sockets for tests, and makes and hashes files. A
 * port from FreeLoopbackPort is meant for a listener, WaitForPort then retries ConnectLoopback
 * until something accepts there, and a descriptor from ConnectLoopback goes to the read and write
 * helpers, which leave closing it to the caller. The timed reads fix one deadline at entry and
 * give poll what is left of it, so a peer that trickles bytes does not stretch the wait. The port
 * counter is the one piece of state kept between calls, and it is atomic.
 */
#include "testsupport/net_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv::test {

namespace {

sockaddr_in LoopbackAddr(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// The probe socket is closed again, so a true result does not reserve the port. SO_REUSEADDR is
// not set, so a port whose old connections linger in TIME_WAIT counts as taken.
bool PortIsFree(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa = LoopbackAddr(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever". Less than one millisecond
// also becomes 0, which the callers treat as expired.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

uint16_t FreeLoopbackPort() {
    // Range 20000..31999, started at a point that depends on the process so
    // that test binaries running side by side take different stretches.
    constexpr int kFirst = 20000, kCount = 12000;
    // Process 1000 starts at 211000 % 12000 = 7000, so its first candidate is port 27000; the next
    // process id starts 211 ports further on.
    static std::atomic<int> next{static_cast<int>((::getpid() * 211) % kCount)};
    for (int i = 0; i < kCount; ++i) {
        int port = kFirst + (next.fetch_add(1) % kCount);
        if (PortIsFree(static_cast<uint16_t>(port)))
            return static_cast<uint16_t>(port);
    }
    throw std::runtime_error("no free loopback port");
}

int ConnectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa = LoopbackAddr(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The deadline is checked after an attempt, so even a zero timeout tries once. The listener sees
// the successful probe as a connection that closes without sending anything.
bool WaitForPort(uint16_t port, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int fd = ConnectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ReadUntil(int fd, const std::string& until, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    char buf[4096];
    // The whole text is searched again after a read, so a marker split over two reads is found.
    // Bytes that arrived behind the marker are returned too.
    while (until.empty() || got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        int ms = RemainingMs(deadline);
        if (ms == 0 || ::poll(&p, 1, ms) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string ReadAll(int fd, std::chrono::milliseconds timeout) {
    return ReadUntil(fd, std::string(), timeout);
}

bool WriteAll(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end
        // the test process.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadExact(int fd, void* data, size_t len, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char* p = static_cast<char*>(data);
    while (len > 0) {
        pollfd pf{fd, POLLIN, 0};
        int ms = RemainingMs(deadline);
        if (ms == 0 || ::poll(&pf, 1, ms) <= 0)
            return false;
        // Asking for no more than the missing bytes leaves what follows in the socket for the next
        // read.
        ssize_t n = ::recv(fd, p, len, 0);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::vector<char> buf(1 << 16);
    // The last, short read sets the stream's fail state but still reports its bytes in gcount, so
    // they are hashed before the loop tests the stream again.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto n = in.gcount();
        if (n > 0)
            crypto_hash_sha256_update(&st, reinterpret_cast<unsigned char*>(buf.data()),
                                      static_cast<unsigned long long>(n));
    }
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, out);
    std::string hex;
    char two[3];
    for (unsigned char c : out) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::mt19937 rng(seed);
    std::vector<uint32_t> buf(16384);
    uint64_t left = size;
    while (left > 0) {
        for (auto& w : buf)
            w = rng();
        // The last block is cut to size: 100000 bytes are written as 65536 and then 34464.
        uint64_t n = std::min<uint64_t>(left, buf.size() * sizeof(uint32_t));
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

} // namespace kv::test
