/*
 * Exercises the proxy table: looking entries up, splitting a proxy line into parts, and choosing a
 * proxy for a task's connection. ChooseConnectionProxy takes a task number, a connection number
 * and a start mode, returns a proxy number or 0, raises that entry's InUseCount and writes to the
 * connection's log. The caller lowers the count when it is done. Tasks, proxies and default names
 * are global, and g_TaskLock guards them once several threads are at work, as in the last test.
 */
#include "core/proxy_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/connection_log.h"
#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/task_table.h"

namespace kv {
namespace {

class ProxyTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTaskTable();
        ResetProxyTable();
    }
    void TearDown() override {
        ResetTaskTable();
        ResetProxyTable();
    }

    // Returns the entry's number, counted from 1 in the order of the calls; the tests rely on that
    // order when they expect 2 or 3. By default the entry is offered to the multi-proxy pick.
    static int32_t AddProxy(const std::string& name, int32_t type, int32_t inUse,
                            int32_t multi = 1) {
        KVProxyInfo proxy;
        proxy.Name = name;
        proxy.Type = type;
        proxy.InUseCount = inUse;
        proxy.UsedInMultiProxy = multi;
        return g_ProxyInfo.Append(proxy);
    }
    // The task has two connections and one log for each. ZibsQuan and the size of ZibDownLogs are
    // kept equal, and a test that wants more connections must raise both.
    static int32_t AddTask(int32_t protocol, uint8_t multi) {
        DownTaskInfo task;
        task.ProtocolType = protocol;
        task.UseMultiProxyServer = multi;
        task.ZibsQuan = 2;
        task.ZibDownLogs.resize(2);
        return g_DownTaskInfo.Append(std::move(task));
    }
    static std::vector<std::string> LogTexts(int32_t task, int32_t connection) {
        std::vector<std::string> texts;
        // Drops what precedes the first '|' so that only the message is compared. Without a '|',
        // find gives npos, npos + 1 wraps to 0 and the whole line is kept.
        for (const auto& line : CurrentLogLines(task, connection))
            texts.push_back(line.substr(line.find('|') + 1));
        return texts;
    }
};

// Entry 1 really has an empty name, so the 0 for "" shows that empty names are refused, not merely
// absent. Entry 2 has the right name but is deleted, which leaves 3.
TEST_F(ProxyTableTest, FindProxyByNameIsExactAndSkipsDeletedAndEmpty) {
    AddProxy("", PROXY_TYPE_HTTP, 0);
    AddProxy("p", PROXY_TYPE_HTTP, 0);
    g_ProxyInfo.At(2).State = PROXY_STATE_DELETED;
    AddProxy("p", PROXY_TYPE_HTTP, 0);
    EXPECT_EQ(FindProxyByName("p"), 3);
    EXPECT_EQ(FindProxyByName("P"), 0);
    EXPECT_EQ(FindProxyByName(""), 0);
}

TEST_F(ProxyTableTest, ExtraConnectionsTakeTheLeastUsedProxyInTurn) {
    AddProxy("a", PROXY_TYPE_SOCKS5, 2);
    AddProxy("b", PROXY_TYPE_HTTP, 1);
    AddProxy("c", PROXY_TYPE_SOCKS4, 1);
    AddProxy("ftp", PROXY_TYPE_FTP, 0);         // not for HTTP
    AddProxy("nomulti", PROXY_TYPE_HTTP, 0, 0); // not offered to the pick
    const int32_t task = AddTask(URL_PROTO_HTTP, 1);

    // The usable counts are a 2, b 1 and c 1. The tie goes to the lower number, so b is taken and
    // rises to 2; the next call then finds c alone at 1.
    EXPECT_EQ(ChooseConnectionProxy(task, 2, START_MODE_BLOCK), 2);
    EXPECT_EQ(g_ProxyInfo.At(2).InUseCount, 2);
    EXPECT_EQ(ChooseConnectionProxy(task, 2, START_MODE_BLOCK), 3);
    EXPECT_EQ(g_ProxyInfo.At(3).InUseCount, 2);
    EXPECT_EQ(LogTexts(task, 2), (std::vector<std::string>{"Use multi-proxies server...",
                                                           "Use multi-proxies server..."}));
}

TEST_F(ProxyTableTest, WithNoUsableProxyTheDefaultIsUsedAndSaidSo) {
    // A proxy with 10000 uses is passed over as full, and "def" is not offered to the pick, so the
    // search finds nothing. The default is then found by name, whatever its multi flag says.
    AddProxy("full", PROXY_TYPE_HTTP, 10000);
    AddProxy("def", PROXY_TYPE_HTTP, 0, 0);
    g_DefaultHttpProxy = "def";
    const int32_t task = AddTask(URL_PROTO_HTTP, 1);
    EXPECT_EQ(ChooseConnectionProxy(task, 2, START_MODE_BLOCK), 2);
    // A use of the default is counted like a picked one, so it must be released in the same way.
    EXPECT_EQ(g_ProxyInfo.At(2).InUseCount, 1);
    EXPECT_EQ(g_ProxyInfo.At(1).InUseCount, 10000);
    EXPECT_EQ(LogTexts(task, 2), (std::vector<std::string>{"Use multi-proxies server...",
                                                           "have not found other proxy server",
                                                           "use http default proxy server"}));

    g_DefaultHttpProxy.clear();
    // A new task starts with an empty log, so the two lines counted below are the announcement and
    // the failed search, with no line about a default.
    const int32_t other = AddTask(URL_PROTO_HTTP, 1);
    EXPECT_EQ(ChooseConnectionProxy(other, 2, START_MODE_BLOCK), 0);
    EXPECT_EQ(LogTexts(other, 2).size(), 2u);
}

TEST_F(ProxyTableTest, FirstConnectionsUseTheGroupDefaultOnly) {
    AddProxy("any", PROXY_TYPE_SOCKS5, 0);
    AddProxy("rt", PROXY_TYPE_RTSP, 0);
    const int32_t http = AddTask(URL_PROTO_HTTP, 1);
    // The task allows several proxies and "any" would suit it, but the first connection looks only
    // at the default.
    EXPECT_EQ(ChooseConnectionProxy(http, 1, START_MODE_FRESH), 0); // empty default
    EXPECT_TRUE(LogTexts(http, 1).empty());

    g_DefaultRtspProxy = "rt";
    const int32_t pnm = AddTask(URL_PROTO_PNM, 0);
    // PNM shares the RTSP default. Both this call and the next take entry 2, which brings its
    // count to 2.
    EXPECT_EQ(ChooseConnectionProxy(pnm, 1, START_MODE_RESUME), 2);
    EXPECT_EQ(ChooseConnectionProxy(pnm, 2, START_MODE_BLOCK), 2); // no multi flag
    EXPECT_EQ(g_ProxyInfo.At(2).InUseCount, 2);

    // the redirect's protocol comes first
    g_DownTaskInfo.At(pnm).RedirectProtocol = URL_PROTO_HTTP;
    // The task is still PNM and "rt" is still set, but the redirect to HTTP selects the HTTP
    // default, which names no entry.
    EXPECT_EQ(ChooseConnectionProxy(pnm, 1, START_MODE_FRESH), 0);
    // Task and connection numbers start at 1, so a 0 in either place gets no proxy.
    EXPECT_EQ(ChooseConnectionProxy(0, 1, START_MODE_FRESH), 0);
    EXPECT_EQ(ChooseConnectionProxy(pnm, 0, START_MODE_FRESH), 0);
    // An unknown protocol belongs to no group and gets nothing, even as an extra connection with
    // the multi flag set.
    const int32_t unknown = AddTask(URL_PROTO_UNKNOWN, 1);
    EXPECT_EQ(ChooseConnectionProxy(unknown, 2, START_MODE_BLOCK), 0);
}

// Outputs change only for parts the line has: "h:3128" leaves user and password alone, while
// "h:3128:" empties both. "h:" sets port 80 but "h" keeps the caller's port. A false result does
// not mean untouched outputs, since "socks5=" still sets the type. Blanks are dropped before each
// part and at the end of the line but stay behind inner parts, as in "h " and "81 ".
TEST(ProxyLineTest, SplitsEachPartAndKeepsWhatTheLineLacks) {
    struct Case {
        const char* line;
        bool result;
        const char* host;
        const char* port;
        const char* type;
        const char* user;
        const char* password;
    };
    // The caller's values before each call: host "H", port "P", type "T",
    // user "U", password "W".
    const Case cases[] = {
        {"socks5=h.example:1080:me:secret", true, "h.example", "1080", "socks5", "me", "secret"},
        {"socks5=h:1080:me:pa:ss:word", true, "h", "1080", "socks5", "me", "pa:ss:word"},
        {"  http = h : 81 : u : p  ", true, "h ", "81 ", "http ", "u ", "p"},
        {"h:", true, "h", "80", "http", "U", "W"},
        {"h", true, "h", "P", "http", "U", "W"},
        {"h:3128", true, "h", "3128", "http", "U", "W"},
        {"h:3128:", true, "h", "3128", "http", "", ""},
        {"h:3128:me", true, "h", "3128", "http", "me", "W"},
        {"=h:1", true, "h", "1", "", "U", "W"},
        {"socks5=", false, "H", "P", "socks5", "U", "W"},
        {"   ", false, "H", "P", "T", "U", "W"},
        {"", false, "H", "P", "T", "U", "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Set anew for each row, so a kept value can be told from one the line supplied.
        std::string host = "H", port = "P", type = "T", user = "U", password = "W";
        EXPECT_EQ(ParseProxyLine(c.line, host, port, type, user, password), c.result);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST_F(ProxyTableTest, FindProxyNameMatchesTypeServerAndPortOfLiveEntries) {
    auto add = [](const std::string& name, int32_t type, const std::string& server, int32_t port) {
        KVProxyInfo proxy;
        proxy.Name = name;
        proxy.Type = type;
        proxy.Server = server;
        proxy.Port = port;
        return g_ProxyInfo.Append(proxy);
    };
    // This entry matches first and is deleted below, so the search must pass it and stop at
    // "http", the lowest live match, before "second".
    const int32_t gone = add("gone", PROXY_TYPE_HTTP, "h", 3128);
    add("http", PROXY_TYPE_HTTP, "h", 3128);
    add("socks", PROXY_TYPE_SOCKS5, "h", 3128);
    add("second", PROXY_TYPE_HTTP, "h", 3128);
    g_ProxyInfo.At(gone).State = PROXY_STATE_DELETED;
    EXPECT_EQ(FindProxyName(PROXY_TYPE_HTTP, "h", 3128), "http");
    EXPECT_EQ(FindProxyName(PROXY_TYPE_SOCKS5, "h", 3128), "socks");
    // Server names are compared with case, and no match gives an empty name.
    EXPECT_EQ(FindProxyName(PROXY_TYPE_HTTP, "H", 3128), "");
    EXPECT_EQ(FindProxyName(PROXY_TYPE_HTTP, "h", 3129), "");
    EXPECT_EQ(FindProxyName(PROXY_TYPE_SOCKS4, "h", 3128), "");
}

// Connection threads choose and release proxies while the user-interface
// thread edits entries, appends new ones and changes the default names:
// every count returns to 0.
TEST_F(ProxyTableTest, CountsEndAtZeroWhileTheWindowEditsTheTable) {
    for (const char* name : {"a", "b", "c"}) {
        KVProxyInfo p;
        p.Name = name;
        p.Type = PROXY_TYPE_SOCKS5;
        p.UsedInMultiProxy = 1;
        g_ProxyInfo.Append(p);
    }
    g_DefaultHttpProxy = "a";
    const int32_t task = AddTask(URL_PROTO_HTTP, 1);
    // One connection and one log for each of the eight threads.
    g_DownTaskInfo.At(task).ZibsQuan = 8;
    g_DownTaskInfo.At(task).ZibDownLogs.resize(8);

    constexpr int kThreads = 8;
    // 100000 choices shared by 8 threads make 12500 rounds each.
    constexpr int kRounds = 100000 / kThreads;
    std::atomic<bool> stop{false};
    std::thread window([&] {
        int round = 0;
        while (!stop) {
            // Held for the whole round, so no thread sees an entry half edited or the table in the
            // middle of an append.
            CoreLockGuard lock(g_TaskLock);
            // Stays within 1 to Count() as the table grows.
            const int32_t n = 1 + round % g_ProxyInfo.Count();
            KVProxyInfo& p = g_ProxyInfo.At(n);
            p.Server = "server-" + std::to_string(round);
            p.UsedInMultiProxy = round % 3 == 0 ? 0 : 1;
            g_DefaultHttpProxy = round % 2 ? "b" : "a";
            if (round % 500 == 0 && g_ProxyInfo.Count() < 40) {
                KVProxyInfo extra;
                extra.Name = "x" + std::to_string(round);
                extra.Type = PROXY_TYPE_HTTP;
                extra.UsedInMultiProxy = 1;
                g_ProxyInfo.Append(extra);
            }
            ++round;
        }
    });
    std::vector<std::thread> connections;
    for (int t = 0; t < kThreads; ++t)
        connections.emplace_back([t, task] {
            for (int i = 0; i < kRounds; ++i) {
                // Alternates the start modes, so both kinds of choice run against the edits.
                const uint8_t mode = i % 2 ? START_MODE_BLOCK : START_MODE_FRESH;
                const int32_t chosen = ChooseConnectionProxy(task, 1 + t, mode);
                // 0 means nothing was counted, so nothing is released. Entries are only appended
                // here, so the number still means the same proxy after the lock was free in
                // between.
                if (chosen > 0) {
                    CoreLockGuard lock(g_TaskLock);
                    --g_ProxyInfo.At(chosen).InUseCount;
                }
            }
        });
    for (std::thread& c : connections)
        c.join();
    // Set after the connections are joined, so the edits last as long as the choices do.
    stop = true;
    window.join();
    for (int32_t n = 1; n <= g_ProxyInfo.Count(); ++n)
        EXPECT_EQ(g_ProxyInfo.At(n).InUseCount, 0) << n;
}

} // namespace
} // namespace kv
