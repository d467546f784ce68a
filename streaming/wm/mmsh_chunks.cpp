/*
 * Cuts buffered bytes into length-prefixed chunks without copying them. The walk peeks at a
 * chunk's type, asks for the whole chunk, collects its payload and steps on until the bytes run
 * out or a chunk needs the caller's decision. The returned views point into the caller's buffer,
 * so they hold just as long as its bytes stay put.
 */
#include "streaming/wm/mmsh_chunks.h"

namespace kv {

std::optional<uint8_t> MmshChunkTypeAt(std::string_view bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    return static_cast<uint8_t>(bytes[1]);
}

std::optional<MmshChunk> CompleteMmshChunkAt(std::string_view bytes) {
    if (bytes.size() < kMmshChunkPrefix)
        return std::nullopt;
    MmshChunk chunk;
    chunk.Type = static_cast<uint8_t>(bytes[1]);
    // Low byte first: 0x34 0x12 gives 0x1234, or 4660. The casts to uint8_t keep bytes from 0x80
    // up from being sign-extended.
    chunk.Length =
        static_cast<uint8_t>(bytes[2]) | static_cast<size_t>(static_cast<uint8_t>(bytes[3])) << 8;
    if (bytes.size() - kMmshChunkPrefix < chunk.Length)
        return std::nullopt;
    chunk.Whole = bytes.substr(0, kMmshChunkPrefix + chunk.Length);
    if (chunk.Length >= kMmshChunkExtension)
        chunk.Payload = chunk.Whole.substr(kMmshChunkPrefix + kMmshChunkExtension);
    return chunk;
}

MmshDataWalk WalkMmshData(std::string_view input) {
    MmshDataWalk walk;
    size_t i = 0;
    while (i < input.size()) {
        const std::string_view rest = input.substr(i);
        walk.Rest = i;
        const std::optional<uint8_t> type = MmshChunkTypeAt(rest);
        if (type == MMSH_CHUNK_END) {
            walk.StoppedBy = MmshDataWalk::Stop::End;
            return walk;
        }
        const std::optional<MmshChunk> chunk = CompleteMmshChunkAt(rest);
        if (!chunk) {
            walk.StoppedBy = MmshDataWalk::Stop::NeedMore;
            return walk;
        }
        if (chunk->Type == MMSH_CHUNK_HEADER) {
            walk.StoppedBy = MmshDataWalk::Stop::Header;
            return walk;
        }
        if (chunk->Length < kMmshChunkExtension) {
            walk.StoppedBy = MmshDataWalk::Stop::Error;
            return walk;
        }
        walk.Packets.push_back(chunk->Payload);
        // A chunk with L = 1408 moves i on by 1412 and has added 1400 payload bytes.
        i += chunk->Whole.size();
    }
    walk.Rest = input.size();
    walk.StoppedBy = MmshDataWalk::Stop::NeedMore;
    return walk;
}

} // namespace kv
