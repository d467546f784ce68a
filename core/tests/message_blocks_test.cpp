// The blocks of the main window's in-process messages: their layouts, and
// a send from another thread that reaches the handler with its block alive.
#include "core/message_blocks.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/window_messages.h"
#include "platform/ui_queue.h"

namespace kv {
namespace {

TEST(MessageBlocks, LayoutsCutTextsTo499BytesAndAZero) {
    struct Case {
        std::string text;
        size_t kept;
    } cases[] = {{"http://127.0.0.1/a.zip", 22},
                 {"", 0},
                 {std::string(499, 'k'), 499},
                 {std::string(700, 'k'), 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string stop = PackStopCategoryBlock(c.text, 0x01020304);
        // The block is a 500-byte text field, zero-filled after the text, then the number in four
        // bytes, low byte first, and four zero bytes. Texts of 499 and 700 bytes give the same
        // field, as the last byte is kept for the zero.
        ASSERT_EQ(stop.size(), 508u);
        EXPECT_EQ(stop.substr(0, c.kept), c.text.substr(0, c.kept));
        EXPECT_EQ(stop.substr(c.kept, 500 - c.kept), std::string(500 - c.kept, '\0'));
        EXPECT_EQ(stop.substr(500), std::string("\x04\x03\x02\x01\0\0\0\0", 8));
        const std::string search = PackSearchBlock(c.text, -2);
        ASSERT_EQ(search.size(), 504u);
        EXPECT_EQ(search[c.kept], '\0');
        // The search block ends right after its four-byte number; -2 is stored in two's
        // complement.
        EXPECT_EQ(search.substr(500), std::string("\xFE\xFF\xFF\xFF", 4));
    }
    // The fields are packed without padding: 7 at offset 0, 1 in the single byte at 4, 2 at 5 and
    // 3 at 9. The length 18 is given because the text contains zeros.
    EXPECT_EQ(PackZipPreviewBlock(7, 1, 2, 3),
              std::string("\x07\0\0\0\x01\x02\0\0\0\x03\0\0\0\0\0\0\0\0", 18));
}

TEST(MessageBlocks, SendersWaitForTheHandlerWhichReadsTheirBlocks) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.Reopen();
    queue.BindToCurrentThread();
    SearchRequest search;
    int32_t previewTask = 0;
    bool stopCategorySeen = false;
    queue.SetHandler(WM_START_SEARCH, [&](uint64_t, int64_t lparam) {
        EXPECT_TRUE(ReadSearchRequest(lparam, &search));
        int32_t task = 0;
        EXPECT_FALSE(ReadZipPreviewRequest(lparam, &task)); // another block's size
        return int64_t{0};
    });
    queue.SetHandler(WM_START_ZIP_PREVIEW, [&](uint64_t, int64_t lparam) {
        EXPECT_TRUE(ReadZipPreviewRequest(lparam, &previewTask));
        return int64_t{0};
    });
    queue.SetHandler(WM_STOP_CATEGORY, [&](uint64_t, int64_t lparam) {
        stopCategorySeen = lparam != 0;
        return int64_t{0};
    });
    // Written by the sender thread and polled by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        SendStartSearch(std::string(600, 'w'), 12);
        SendStartZipPreview(5, 0, 1, 0);
        SendStopCategory("http://127.0.0.1/x", 2);
        done = true;
    });
    // The handlers run on this thread while the sender waits for them. Joining before processing
    // the queue would leave both threads waiting for each other.
    EXPECT_TRUE(queue.ProcessUntil([&] { return done.load(); }, 10000));
    sender.join();
    // The 600-byte keyword arrives cut to 499 bytes.
    EXPECT_EQ(search.Keyword, std::string(499, 'w'));
    EXPECT_EQ(search.EngineId, 12);
    EXPECT_EQ(previewTask, 5);
    EXPECT_TRUE(stopCategorySeen);
    SearchRequest none;
    EXPECT_FALSE(ReadSearchRequest(0, &none));
    queue.Reopen();
}

} // namespace
} // namespace kv
