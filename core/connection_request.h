// The request that creates a connection thread: WM_START_CONNECTION, sent to
// the main window with lParam pointing to a {0, 18, pointer} block whose
// data is the packed ConnStartInfo.
#pragma once

#include <cstdint>

#include "core/task_records.h"

namespace kv {

// The {0, size, pointer} parameter block of the main window's messages; it
// belongs to the sender and lives until the send returns.
struct MessageParamBlock {
    uint32_t Zero = 0;
    uint32_t Size = 0;
    const void* Data = nullptr;
};

// Packs the six values into an 18-byte ConnStartInfo and sends
// WM_START_CONNECTION; returns when the main window has handled it.  Task and
// connection are 1-based; proxy is 1-based in g_ProxyInfo (0 = none).  The
// caller must hold no lock that the user-interface thread may wait for.
void SendStartConnection(int32_t task, uint8_t flag, int32_t connection, int32_t startMode,
                         uint8_t origin, int32_t proxy);

// The handler's side: reads the request a WM_START_CONNECTION lParam points
// to; false for a missing block or one that is not 18 bytes.
bool ReadStartConnectionRequest(int64_t lparam, ConnStartInfo* out);

} // namespace kv
