// A network namespace of the test's own, so that a live capture sees no
// other test's traffic.
#pragma once

#include <string>

namespace kv::test {

// Moves the calling thread (and the threads it starts later) into a new
// network namespace with its loopback device up; empty on success, else why
// not (not root, no namespace, lo not brought up).
std::string EnterOwnNetworkNamespace();

} // namespace kv::test
