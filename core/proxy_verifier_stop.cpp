/*
 * Keeps one replaceable function that the setter swaps in and StopAllProxyVerifiers calls if set.
 */
#include "core/proxy_verifier_stop.h"

#include <utility>

namespace kv {

namespace {
ProxyVerifierStop g_Stop;
} // namespace

ProxyVerifierStop SetProxyVerifierStop(ProxyVerifierStop stop) {
    return std::exchange(g_Stop, std::move(stop));
}

void StopAllProxyVerifiers() {
    if (g_Stop)
        g_Stop();
}

} // namespace kv
