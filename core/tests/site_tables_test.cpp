/*
 * Checks that FindSiteByHost compares only the host parts of the given text and of the stored
 * entries, ignoring letter case, scheme, login, port and path, and returns 0 when nothing matches.
 */
#include "core/site_tables.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SiteTablesTest, FindSiteByHostComparesHostPartsAndSkipsRemovedEntries) {
    ResetSiteTables();
    auto add = [](const std::string& host, int32_t id) {
        TSiteManagerInfo entry;
        entry.Host = host;
        entry.ID = id;
        return g_SiteManagerInfo.Append(entry);
    };
    // The removed entry has the same host and comes first in the table, so a search that did not
    // skip it would return 1 instead of withPort.
    const int32_t removed = add("files.example", SITE_MANAGER_ID_REMOVED);
    const int32_t withPort = add("Files.Example:8080", 0);
    const int32_t stream = add("rtsp://media.example/live", 0);
    ASSERT_EQ(removed, 1);

    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"files.example", withPort},
        {"HTTP://FILES.example/dir/a.zip", withPort},
        {"ftp://user:pw@files.example:21/", withPort},
        {"media.example", stream},
        {"rtsp://media.example:554/other", stream},
        {"other.example", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSiteByHost(c.text), c.expected) << c.text;
    ResetSiteTables();
}

} // namespace
} // namespace kv
