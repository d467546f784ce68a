// Downloads through real proxies on 127.0.0.1: the browser's proxy taken
// from http_proxy after a data file is loaded, and a task whose extra
// connections each take another proxy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/browser_proxy_import.h"
#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/task_table.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "engine/tests/engine_test_env.h"
#include "i18n/text_table.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"
#include "tools/net/proxy_browser_import.h"

namespace kv {
namespace {

// Two minutes in milliseconds. RunProxied expects RunUntilIdle to report success within this
// limit, so a download that hangs ends as a failed test.
constexpr int kRunLimitMs = 120000;

// Fixture for whole downloads against global tables. A test starts its peers, calls Load() to
// create the runner, then RunProxied(), which needs that runner, and last compares files, logs and
// proxy use counts.
class ProxyConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::NginxPeer::Available() || !test::TinyproxyPeer::Available())
            GTEST_SKIP() << "nginx or tinyproxy missing";
        // Tables and proxy variables are process-wide, so both are cleared first; an http_proxy
        // set in the developer's shell would otherwise become the browser proxy.
        test::ResetEngineTables();
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        // The hook found here is kept for TearDown to put back. The empty one stands only until
        // the next line installs the real import.
        previousImport_ = SetBrowserProxyImport({});
        InstallBrowserProxyImport();
        mkdir(dest_.c_str(), 0755);
    }
    void TearDown() override {
        // The runner goes first because it works on the tables that are reset below.
        runner_.reset();
        ::unsetenv("http_proxy");
        SetBrowserProxyImport(previousImport_);
        test::ResetEngineTables();
    }

    void Load() {
        // DefaultDownToPath must name dest_, because ExpectFinishedCopy looks for the file
        // directly in that directory.
        install_.Write("kv.ini", "[General]\nConnectTimeout=10\nGetDataTimeOut=10\n"
                                 "CreatelocalfolderrefertoURL=0\n"
                                 "[Default]\nDefaultDownToPath=" +
                                     dest_ + "/\n");
        // The new runner is built before the assignment destroys an old one, so a test that loads
        // twice resets runner_ itself in between.
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        ASSERT_TRUE(runner_->Load(install_.path()));
    }

    // Adds a download that uses proxies and runs it to its end.
    int32_t RunProxied(const std::string& url, int32_t connections, bool multi) {
        const int32_t task = runner_->AddUrl(url, connections, "");
        EXPECT_GT(task, 0);
        {
            // The proxy flags go in after AddUrl and before the run, under the task lock; the
            // braces release it before RunUntilIdle starts.
            CoreLockGuard lock(g_TaskLock);
            g_DownTaskInfo.At(task).UseProxyServer = 1;
            g_DownTaskInfo.At(task).UseMultiProxyServer = multi ? 1 : 0;
        }
        EXPECT_TRUE(runner_->RunUntilIdle(kRunLimitMs));
        return task;
    }

    std::string Log(int32_t task) const {
        std::string log;
        // Each line is cut to 300 characters to keep failure messages readable. The tests also
        // search this text, so anything they look for must stand within that length.
        for (const std::string& line : HeadlessRunner::TaskLog(task))
            log += line.substr(0, 300) + "\n";
        return log;
    }

    // A finished status alone could hide damaged content, so the hash of the saved file is
    // compared with that of the file nginx serves.
    void ExpectFinishedCopy(int32_t task, const std::string& name) const {
        EXPECT_EQ(HeadlessRunner::Result(task).Status, TASK_STATUS_FINISHED) << Log(task);
        EXPECT_EQ(test::FileSha256(dest_ + "/" + name), test::FileSha256(www_.File(name)));
    }

    static void ExpectNoProxyInUse() {
        CoreLockGuard lock(g_TaskLock);
        // Entries are numbered from 1. A count above 0 after the run means a connection took a
        // proxy and did not give it back.
        for (int32_t n = 1; n <= g_ProxyInfo.Count(); ++n)
            EXPECT_EQ(g_ProxyInfo.At(n).InUseCount, 0) << g_ProxyInfo.At(n).Name;
    }

    test::TempDir install_{"kvpxinst"};
    test::TempDir www_{"kvpxwww"};
    test::TempDir work_{"kvpxdest"};
    // Built from work_, so it has to be declared after it.
    std::string dest_ = work_.File("downloads");
    EngineSessions sessions_;
    // Declared after sessions_, whose address it is given, so that it is destroyed before them.
    std::unique_ptr<HeadlessRunner> runner_;

private:
    BrowserProxyImport previousImport_;
};

TEST_F(ProxyConnectionsTest, BrowserProxyFromTheEnvironmentCarriesALoadedTablesTask) {
    test::WriteRandomFile(www_.File("a.bin"), 3u * 1024 * 1024, 7);
    test::NginxPeer::Options options;
    options.root = www_.path();
    test::NginxPeer nginx(options);
    test::TinyproxyPeer tinyproxy;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(tinyproxy.port()) + "/").c_str(),
             1);
    Load(); // creates the data file: it holds no browser entry
    // Dropping the runner and emptying the table makes sure that what the second Load shows does
    // not linger from the first.
    runner_.reset();
    ResetProxyTable();
    Load(); // a real load: the table comes from the file
    // The entry number is asserted to be above 0 because it indexes the table in the checks that
    // follow.
    const int32_t browser = FindProxyByName(KVIEBrowserProxy);
    ASSERT_GT(browser, 0);
    EXPECT_EQ(g_ProxyInfo.At(browser).Type, PROXY_TYPE_HTTP);
    // The default is kept as a proxy's name, not as its entry number.
    EXPECT_EQ(g_DefaultHttpProxy, KVIEBrowserProxy);

    const int32_t task = RunProxied(nginx.Url("/a.bin"), 1, false);
    ExpectFinishedCopy(task, "a.bin");
    // A direct download would yield the same bytes; only the proxy's own log proves the way they
    // came.
    EXPECT_NE(tinyproxy.Log().find("/a.bin"), std::string::npos) << tinyproxy.Log();
    EXPECT_NE(Log(task).find(Text(TextId::g_String1_59) +
                             "(127.0.0.1:" + std::to_string(tinyproxy.port()) + ")"),
              std::string::npos)
        << Log(task);
    ExpectNoProxyInUse();
}

// Four connections are expected to use four proxies: squid as the default, and the three entries
// flagged for multi-proxy use. Squid's own flag is 0, yet its port must appear in the log too.
TEST_F(ProxyConnectionsTest, ExtraConnectionsEachTakeTheLeastUsedProxy) {
    if (!test::SquidPeer::Available() || !test::DantePeer::Available() ||
        !test::MicrosocksPeer::Available())
        GTEST_SKIP() << "squid, dante or microsocks missing";
    test::WriteRandomFile(www_.File("big.bin"), 20u * 1024 * 1024, 11);
    test::NginxPeer::Options options;
    options.root = www_.path();
    // At 2 MiB a second one connection would need about ten seconds for 20 MiB, which leaves time
    // for the other three to open.
    options.limit_rate = 2 * 1024 * 1024;
    test::NginxPeer nginx(options);
    test::SquidPeer squid;
    test::DantePeer dante;
    test::MicrosocksPeer microsocks;
    test::TinyproxyPeer tinyproxy;
    Load();

    // Appends one entry to the loaded table. Only the name "squid" sets HttpDefault, so there is a
    // single candidate for the default.
    auto add = [](const std::string& name, int32_t type, uint16_t port, int32_t multi) {
        KVProxyInfo p;
        p.Name = name;
        p.Type = type;
        p.Server = "127.0.0.1";
        p.Port = port;
        p.UsedInMultiProxy = multi;
        p.HttpDefault = name == "squid" ? 1 : 0;
        return g_ProxyInfo.Append(p);
    };
    add("squid", PROXY_TYPE_HTTP, squid.port(), 0);
    add("dante", PROXY_TYPE_SOCKS5, dante.port(), 1);
    add("microsocks", PROXY_TYPE_SOCKS5, microsocks.port(), 1);
    add("tinyproxy", PROXY_TYPE_HTTP, tinyproxy.port(), 1);
    ImportIEProxy(); // no browser proxy: the flagged entry is the default
    ASSERT_EQ(g_DefaultHttpProxy, "squid");

    const int32_t task = RunProxied(nginx.Url("/big.bin"), 4, true);
    ExpectFinishedCopy(task, "big.bin");
    const std::string log = Log(task);
    for (uint16_t port : {squid.port(), dante.port(), microsocks.port(), tinyproxy.port()})
        EXPECT_NE(log.find(Text(TextId::g_String1_59) + "(127.0.0.1:" + std::to_string(port) + ")"),
                  std::string::npos)
            << port << "\n"
            << log;
    // The two HTTP proxies log the requested URL. The SOCKS ones are checked through the task's
    // log alone.
    EXPECT_NE(squid.AccessLog().find("/big.bin"), std::string::npos);
    EXPECT_NE(tinyproxy.Log().find("/big.bin"), std::string::npos);
    // One request for each connection is the least; more are allowed.
    EXPECT_GE(nginx.AccessLog().size(), 4u);
    ExpectNoProxyInUse();
}

} // namespace
} // namespace kv
