// The parameter blocks of the main window's messages that carry more than
// two numbers (besides WM_START_CONNECTION, core/connection_request.h): the
// stop-category, zip-preview and search blocks.  Each sender packs its
// block, sends the message and returns once the handler has run; the block
// lives on the sender's stack.  These blocks never come from outside the
// process (core/outside_messages.h takes only the two-text blocks).
//
// Numbers are 32-bit little-endian, packed byte to byte; a text sits in a
// 500-byte field, cut to 499 bytes and ended by a zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline constexpr size_t kStopCategoryBlockSize = 508;
inline constexpr size_t kZipPreviewBlockSize = 18;
inline constexpr size_t kSearchBlockSize = 504;
inline constexpr size_t kBlockTextField = 500;

// text (a task's URL) at 0, number at 500.
std::string PackStopCategoryBlock(std::string_view text, int32_t number);
// task at 0, byte at 4, numbers at 5 and 9.
std::string PackZipPreviewBlock(int32_t task, uint8_t byte, int32_t first, int32_t second);
// keyword at 0, engine id at 500.
std::string PackSearchBlock(std::string_view keyword, int32_t engineId);

// Send WM_STOP_CATEGORY, WM_START_ZIP_PREVIEW and WM_START_SEARCH with their
// blocks and return after the handler.
void SendStopCategory(std::string_view text, int32_t number);
void SendStartZipPreview(int32_t task, uint8_t byte, int32_t first, int32_t second);
void SendStartSearch(std::string_view keyword, int32_t engineId);

// The handlers' side, from lParam: false for a missing block or one of
// another size.
bool ReadZipPreviewRequest(int64_t lparam, int32_t* task);
struct SearchRequest {
    std::string Keyword;
    int32_t EngineId = 0;
};
bool ReadSearchRequest(int64_t lparam, SearchRequest* out);

} // namespace kv
