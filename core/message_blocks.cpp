/*
 * Turns a message's values into a zero-filled byte string of fixed size and hands the handler a
 * pointer to it in lParam. The Pack functions fill the string at fixed offsets, SendBlock wraps it
 * in a MessageParamBlock, and the Read functions take values back out at the same offsets. A
 * reader first has the block's size checked by BlockData, so a layout change must be made in the
 * packer, the size constant and the reader together.
 */
#include "core/message_blocks.h"

#include <algorithm>
#include <cstring>

#include "core/connection_request.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"

namespace kv {

namespace {

void PutNumber(std::string& block, size_t offset, int32_t value) {
    // Shifting the unsigned form keeps negative numbers intact: -1 is written as four 0xFF bytes,
    // 258 as 02 01 00 00.
    const auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

int32_t GetNumber(const uint8_t* data, size_t offset) {
    // Built byte by byte, so the offset needs no alignment; each byte is widened first, as
    // shifting a promoted int by 24 could reach its sign bit.
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(data[offset + i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

void PutText(std::string& block, std::string_view text) {
    // Relies on the block being zero-filled: of a 600-byte text 499 bytes are copied and byte 499
    // stays the ending zero.
    const size_t length = std::min(text.size(), kBlockTextField - 1);
    std::memcpy(block.data(), text.data(), length);
}

// The data of a {0, size, pointer} block of exactly `size` bytes.
const uint8_t* BlockData(int64_t lparam, size_t size) {
    const auto* block = reinterpret_cast<const MessageParamBlock*>(lparam);
    // The exact size is what lets callers read at fixed offsets without further checks.
    if (block == nullptr || block->Data == nullptr || block->Size != size)
        return nullptr;
    return static_cast<const uint8_t*>(block->Data);
}

void SendBlock(uint32_t msg, const std::string& data) {
    MessageParamBlock block;
    block.Size = static_cast<uint32_t>(data.size());
    block.Data = data.data();
    // The pointers are valid only during this call; a handler that needs the values later must
    // copy them.
    plat::SendMessage(msg, 0, reinterpret_cast<int64_t>(&block));
}

} // namespace

std::string PackStopCategoryBlock(std::string_view text, int32_t number) {
    std::string block(kStopCategoryBlockSize, '\0');
    PutText(block, text);
    PutNumber(block, kBlockTextField, number);
    return block;
}

std::string PackZipPreviewBlock(int32_t task, uint8_t byte, int32_t first, int32_t second) {
    // The fields take 4 + 1 + 4 + 4 = 13 bytes; bytes 13 to 17 stay zero.
    std::string block(kZipPreviewBlockSize, '\0');
    PutNumber(block, 0, task);
    block[4] = static_cast<char>(byte);
    PutNumber(block, 5, first);
    PutNumber(block, 9, second);
    return block;
}

std::string PackSearchBlock(std::string_view keyword, int32_t engineId) {
    std::string block(kSearchBlockSize, '\0');
    PutText(block, keyword);
    PutNumber(block, kBlockTextField, engineId);
    return block;
}

void SendStopCategory(std::string_view text, int32_t number) {
    SendBlock(WM_STOP_CATEGORY, PackStopCategoryBlock(text, number));
}

void SendStartZipPreview(int32_t task, uint8_t byte, int32_t first, int32_t second) {
    SendBlock(WM_START_ZIP_PREVIEW, PackZipPreviewBlock(task, byte, first, second));
}

void SendStartSearch(std::string_view keyword, int32_t engineId) {
    SendBlock(WM_START_SEARCH, PackSearchBlock(keyword, engineId));
}

bool ReadZipPreviewRequest(int64_t lparam, int32_t* task) {
    const uint8_t* data = BlockData(lparam, kZipPreviewBlockSize);
    if (data == nullptr)
        return false;
    *task = GetNumber(data, 0);
    return true;
}

bool ReadSearchRequest(int64_t lparam, SearchRequest* out) {
    const uint8_t* data = BlockData(lparam, kSearchBlockSize);
    if (data == nullptr)
        return false;
    const auto* text = reinterpret_cast<const char*>(data);
    // The length is bounded by the field, so a text without a zero cannot run into the engine id.
    out->Keyword.assign(text, strnlen(text, kBlockTextField));
    out->EngineId = GetNumber(data, kBlockTextField);
    return true;
}

} // namespace kv
