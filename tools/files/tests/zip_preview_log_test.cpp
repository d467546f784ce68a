/*
 * Checks the text form of preview log lines, the limit on their number and that tasks have
 * separate logs. A manual clock fixes the time in the 14-character prefix.
 */
#include "tools/files/zip_preview_log.h"

#include <gtest/gtest.h>

#include "platform/date_time.h"

namespace kv {
namespace {

TEST(ZipPreviewLog, LinesCarryKindTaskIndexAndTimeAndKeepTheNewest200) {
    plat::ManualClock clock(45000.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0);
    plat::ScopedClock scoped(clock);
    ClearZipPreviewLog(12);
    AddZipPreviewLog(12, ZipPreviewLogKind::Error, "the server answered 404");
    std::vector<std::string> lines = ZipPreviewLogLines(12);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "40001107:08:09the server answered 404");
    EXPECT_EQ(lines[0].substr(14), "the server answered 404");

    // With the line before them these make 251, so the newest 200 run from "50" to "249" and the
    // error line is gone.
    for (int i = 0; i < 250; ++i)
        AddZipPreviewLog(12, ZipPreviewLogKind::Progress, std::to_string(i));
    lines = ZipPreviewLogLines(12);
    ASSERT_EQ(lines.size(), kMaxZipPreviewLogLines);
    EXPECT_EQ(lines.front().substr(14), "50");
    EXPECT_EQ(lines.back().substr(14), "249");
    EXPECT_TRUE(ZipPreviewLogLines(13).empty());
    ClearZipPreviewLog(12);
    EXPECT_TRUE(ZipPreviewLogLines(12).empty());
}

} // namespace
} // namespace kv
