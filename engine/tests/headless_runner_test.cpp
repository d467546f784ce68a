// The table dump of the headless runner: one JSON object per record, texts
// escaped, no secret written out.
#include "engine/headless_runner.h"

#include <gtest/gtest.h>

#include "core/proxy_records.h"
#include "core/task_records.h"
#include "core/task_table.h"

namespace kv {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"c:\\dl\\\"a\".zip", "\"c:\\\\dl\\\\\\\"a\\\".zip\""},
        {"tab\tline\nend\r", "\"tab\\tline\\nend\\r\""},
        {std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
        {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(DumpTablesAsJson, OneLinePerRecordWithoutSecrets) {
    // The tables are global: a record left by an earlier test would break the counts of exactly
    // one below.
    ResetTaskTable();
    ResetProxyTable();
    DownTaskInfo task;
    // The quote inside the URL must reach the dump as a backslash and a quote, or the line would
    // not be valid JSON.
    task.Url = "http://h/a\"b";
    task.AuthName = "user";
    // Both passwords contain the word "secret", so one search per line catches either of them; the
    // dump may only tell that a password is set.
    task.AuthPassword = "task-secret";
    g_DownTaskInfo.Append(std::move(task));
    KVProxyInfo proxy;
    proxy.Name = "p1";
    proxy.Password = "proxy-secret";
    g_ProxyInfo.Append(proxy);

    const auto lines = DumpTablesAsJson();
    int tasks = 0, proxies = 0;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        // The table name in the line sorts it; a line of another table would be held to the checks
        // above but not counted.
        if (line.find("\"table\":\"tasks\"") != std::string::npos) {
            ++tasks;
            EXPECT_NE(line.find("\"Url\":\"http://h/a\\\"b\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"AuthPasswordSet\":true"), std::string::npos) << line;
        }
        if (line.find("\"table\":\"proxies\"") != std::string::npos) {
            ++proxies;
            EXPECT_NE(line.find("\"PasswordSet\":true"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(proxies, 1);
    ResetTaskTable();
    ResetProxyTable();
}

} // namespace
} // namespace kv
