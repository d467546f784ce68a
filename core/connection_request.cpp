/*
 * Carries a request across a window message: one side packs it and sends a block's address as an
 * integer, the other casts that back and unpacks.
 */
#include "core/connection_request.h"

#include "core/window_messages.h"
#include "platform/ui_queue.h"

namespace kv {

void SendStartConnection(int32_t task, uint8_t flag, int32_t connection, int32_t startMode,
                         uint8_t origin, int32_t proxy) {
    ConnStartInfo info;
    info.TaskNo = task;
    info.Flag = flag;
    info.ZibNo = connection;
    info.StartMode = startMode;
    info.ProxyNo = proxy;
    info.Origin = origin;
    const auto packed = PackConnStartInfo(info);
    // The block only borrows the bytes of packed, so packed must stay alive until the send
    // returns.
    MessageParamBlock block;
    block.Size = static_cast<uint32_t>(packed.size());
    block.Data = packed.data();
    plat::SendMessage(WM_START_CONNECTION, 0, reinterpret_cast<int64_t>(&block));
}

bool ReadStartConnectionRequest(int64_t lparam, ConnStartInfo* out) {
    const auto* block = reinterpret_cast<const MessageParamBlock*>(lparam);
    // Testing block first lets an lParam of 0 return false before Data is read.
    if (block == nullptr || block->Data == nullptr)
        return false;
    return UnpackConnStartInfo(static_cast<const uint8_t*>(block->Data), block->Size, out);
}

} // namespace kv
