// Small helpers for tests that talk over loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kv::test {

// A TCP port on 127.0.0.1 that was free a moment ago.  Ports come from a
// rolling counter in a range away from the ephemeral ports, so that parallel
// test binaries rarely pick the same one; every candidate is checked by
// binding to it.
uint16_t FreeLoopbackPort();

// Waits until a TCP connect to 127.0.0.1:port succeeds; false after timeout.
bool WaitForPort(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A blocking TCP connection to 127.0.0.1:port for driving a peer by hand;
// -1 when it cannot connect.
int ConnectLoopback(uint16_t port);

// Reads from fd until the text `until` has arrived, the peer closes, or the
// timeout passes; returns what was read.
std::string ReadUntil(int fd, const std::string& until,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads from fd until the peer closes or the timeout passes.
std::string ReadAll(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Writes all bytes; false on an error.
bool WriteAll(int fd, const void* data, size_t len);
inline bool WriteAll(int fd, const std::string& s) {
    return WriteAll(fd, s.data(), s.size());
}

// Reads exactly len bytes (false on close, error or timeout).
bool ReadExact(int fd, void* data, size_t len,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// SHA-256 of a file as lower-case hex ("" when it cannot be read).
std::string FileSha256(const std::string& path);

// Writes a file of `size` pseudo-random bytes (seeded, reproducible).
void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed = 1);

} // namespace kv::test
