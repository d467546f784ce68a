/*
 * Checks how the browser's proxy, read here from http_proxy or HTTP_PROXY, becomes a proxy entry
 * and the default for each protocol group. The first test covers the parsing of a value alone; the
 * others set the environment and the global flags, run ImportIEProxy and look at the globals it
 * leaves. A group whose flag is on takes the browser's entry if there is one, and otherwise the
 * first live entry flagged for that group. The environment and the proxy table belong to the whole
 * process, so the fixture clears both before and after each test.
 */
#include "tools/net/proxy_browser_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/browser_proxy_import.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"

namespace kv {
namespace {

TEST(BrowserProxyValueTest, TakesHostAndPortAndDropsLoginAndPath) {
    struct Case {
        const char* value; // nullptr = unset
        bool enabled;
        const char* host;
        const char* portText;
        int32_t port;
    };
    const Case cases[] = {
        {nullptr, false, "", "", 8080},
        {"", false, "", "", 8080},
        {"http://127.0.0.1:3128/", true, "127.0.0.1", "3128", 3128},
        {"HTTP://proxy.example:81/any/path", true, "proxy.example", "81", 81},
        {"u:p@h:3128", true, "h", "3128", 3128},
        {"http://u:p@ss@h:3128/x@y", true, "h", "3128", 3128},
        {"h:abc", true, "h", "abc", 8080},
        {"h", true, "h", "", 8080},
        {"h:", true, "h", "", 8080},
    };
    for (const Case& c : cases) {
        // Names the value in a failure message; a null pointer needs a text of its own.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const BrowserProxySetting s = ReadBrowserProxyValue(c.value);
        EXPECT_EQ(s.Enabled, c.enabled);
        EXPECT_EQ(s.Host, c.host);
        EXPECT_EQ(s.PortText, c.portText);
        EXPECT_EQ(s.Port, c.port);
    }
}

class BrowserProxyImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProxyTable();
        UseIEProxy = 1;
        HttpUseIEProxy = 1;
        FtpUseIEProxy = 1;
        MmsUseIEProxy = 1;
        RtspUseIEProxy = 1;
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        // Takes the hook out to learn what was installed before; TearDown puts it back. This has
        // to come before the install below, which would replace it.
        previous_ = SetBrowserProxyImport({});
        InstallBrowserProxyImport();
    }
    void TearDown() override {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        SetBrowserProxyImport(previous_);
        ResetProxyTable();
    }
    // A SOCKS5 entry flagged as the default for HTTP, FTP or both. Returns what Append returns;
    // the table numbers its entries from 1.
    static int32_t AddFlagged(const std::string& name, int32_t http, int32_t ftp) {
        KVProxyInfo p;
        p.Name = name;
        p.Type = PROXY_TYPE_SOCKS5;
        p.Server = "s";
        p.Port = 1080;
        p.HttpDefault = http;
        p.FtpDefault = ftp;
        return g_ProxyInfo.Append(p);
    }

private:
    BrowserProxyImport previous_;
};

TEST_F(BrowserProxyImportTest, EnvironmentProxyBecomesAnHttpEntryAndTheFlaggedDefaults) {
    ::setenv("http_proxy", "http://user:pw@127.0.0.1:3128/", 1);
    FtpUseIEProxy = 0;
    AddFlagged("ftp-one", 0, 1);
    ImportIEProxy();
    const int32_t browser = FindProxyByName(KVIEBrowserProxy);
    ASSERT_GT(browser, 0);
    const KVProxyInfo& e = g_ProxyInfo.At(browser);
    EXPECT_EQ(e.Type, PROXY_TYPE_HTTP);
    EXPECT_EQ(e.Server, "127.0.0.1");
    EXPECT_EQ(e.Port, 3128);
    // The login in the variable is dropped, not carried over into the entry.
    EXPECT_EQ(e.Authorization, 0);
    EXPECT_EQ(e.User, "");
    EXPECT_EQ(e.Password, "");
    EXPECT_EQ(g_IEProxyHost, "127.0.0.1");
    EXPECT_EQ(g_IEProxyPort, "3128");
    EXPECT_EQ(g_DefaultHttpProxy, KVIEBrowserProxy);
    EXPECT_EQ(g_DefaultFtpProxy, "ftp-one"); // the group's flag is off: the entries decide
    EXPECT_EQ(g_DefaultMmsProxy, KVIEBrowserProxy);
    EXPECT_EQ(g_DefaultRtspProxy, KVIEBrowserProxy);

    // A second import keeps the one entry.
    ImportIEProxy();
    // Still "ftp-one" and the browser's entry: the import finds its entry by name and does not
    // append another.
    EXPECT_EQ(g_ProxyInfo.Count(), 2);
}

TEST_F(BrowserProxyImportTest, UpperCaseVariableServesWhenTheLowerOneIsEmpty) {
    ::setenv("http_proxy", "", 1);
    ::setenv("HTTP_PROXY", "h:abc", 1);
    ImportIEProxy();
    const int32_t browser = FindProxyByName(KVIEBrowserProxy);
    ASSERT_GT(browser, 0);
    EXPECT_EQ(g_ProxyInfo.At(browser).Server, "h");
    // "abc" is no number, so the entry gets the fallback port.
    EXPECT_EQ(g_ProxyInfo.At(browser).Port, 8080);
}

// With both variables unset, even the groups that ask for the browser's proxy fall back to the
// flags. Values from an earlier import are put in first, to see that they are cleared and not just
// left unset.
TEST_F(BrowserProxyImportTest, NoProxyClearsTheBrowserAndTakesDefaultsFromFlags) {
    g_IEProxyHost = "old";
    g_IEProxyPort = "1";
    g_DefaultMmsProxy = "stale";
    AddFlagged("deleted", 1, 0);
    // The deleted entry comes first in the table and is flagged for HTTP, so it would win if its
    // state were not looked at.
    g_ProxyInfo.At(1).State = PROXY_STATE_DELETED;
    AddFlagged("first", 1, 0);
    AddFlagged("second", 1, 1);
    ImportIEProxy();
    EXPECT_EQ(FindProxyByName(KVIEBrowserProxy), 0);
    EXPECT_EQ(g_IEProxyHost, "");
    EXPECT_EQ(g_IEProxyPort, "");
    EXPECT_EQ(g_DefaultHttpProxy, "first");
    // "first" is not flagged for FTP, so the search goes on to "second". No entry is flagged for
    // the other two groups, which end up empty.
    EXPECT_EQ(g_DefaultFtpProxy, "second");
    EXPECT_EQ(g_DefaultMmsProxy, "");
    EXPECT_EQ(g_DefaultRtspProxy, "");
}

// An entry that already bears the browser's name wins over the environment, whatever its type and
// server. The variable still sets g_IEProxyHost, so that name and the entry's server can differ:
// "h" against "kept".
TEST_F(BrowserProxyImportTest, ExistingBrowserEntryIsLeftAsItIs) {
    KVProxyInfo mine;
    mine.Name = KVIEBrowserProxy;
    mine.Type = PROXY_TYPE_SOCKS4;
    mine.Server = "kept";
    mine.Port = 1;
    g_ProxyInfo.Append(mine);
    ::setenv("http_proxy", "h:3128", 1);
    ImportIEProxy();
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).Server, "kept");
    EXPECT_EQ(g_ProxyInfo.At(1).Type, PROXY_TYPE_SOCKS4);
    EXPECT_EQ(g_IEProxyHost, "h");
    EXPECT_EQ(g_DefaultHttpProxy, KVIEBrowserProxy);
}

TEST_F(BrowserProxyImportTest, BrowserSettingOffReadsNothingAndKeepsTheBrowserNames) {
    // This switch outranks the group flags, which SetUp left at 1: the variable is not read, and
    // HTTP takes its default from the flagged entry.
    UseIEProxy = 0;
    g_IEProxyHost = "kept-host";
    g_IEProxyPort = "9";
    ::setenv("http_proxy", "h:3128", 1);
    AddFlagged("flagged", 1, 0);
    ImportIEProxy();
    EXPECT_EQ(FindProxyByName(KVIEBrowserProxy), 0);
    EXPECT_EQ(g_IEProxyHost, "kept-host");
    EXPECT_EQ(g_IEProxyPort, "9");
    EXPECT_EQ(g_DefaultHttpProxy, "flagged");
}

} // namespace
} // namespace kv
