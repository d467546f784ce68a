// The stop of the proxy verifiers before the proxy table is replaced or
// saved for good (another data file, a new one, the exit).  The proxy tools
// install the real stop; until one is installed the stop does nothing.
#pragma once

#include <functional>

namespace kv {

using ProxyVerifierStop = std::function<void()>;

// Installs the stop (an empty function = none) and returns the previous one.
ProxyVerifierStop SetProxyVerifierStop(ProxyVerifierStop stop);

// Empties the verification queue, ends every test and waits until every
// verifier has ended.  On the user-interface thread.
void StopAllProxyVerifiers();

} // namespace kv
