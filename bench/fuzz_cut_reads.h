// The fuzz targets' reads of a stream handler: the server's bytes from
// data[4] on, cut alternately at the lengths that data[2] and data[3] give
// (x 64 + 1), handed over while the connection runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/vusk_thread.h"

namespace kv::fuzz {

template <class Session>
void FeedCutReads(TVuskThread& thread, Session& session, const uint8_t* data, size_t size) {
    const size_t cuts[] = {size_t{data[2]} * 64 + 1, size_t{data[3]} * 64 + 1};
    data += 4;
    size -= 4;
    for (size_t i = 0; size > 0 && GetConnState(thread.Conn()) == CONN_STATE_RUNNING; ++i) {
        const size_t n = std::min(size, cuts[i % 2]);
        session.HandleRead(data, n);
        data += n;
        size -= n;
    }
}

} // namespace kv::fuzz
