// OK pressed again and again while a real download runs: the connection
// threads read the settings OK assigns (clean under ThreadSanitizer), and
// the download still completes byte for byte.
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "platform/paths.h"
#include "testsupport/debian_peers.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/kv_properties_win.h"

namespace kv::dialogs {
namespace {

// Runs a real transfer from a local nginx through HeadlessRunner while the same thread keeps
// showing the options dialog and clicking OK. Each pass of the loop changes a setting, presses OK,
// then gives the runner a slice of time, so the settings are stored while connection threads are
// at work. The global tables are reset before and after, and the inner block ends first, so the
// window, runner and sessions are gone before the last reset.
TEST(OptionsDownloadTest, OkWhileADownloadRunsKeepsTheDownloadIntact) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir install("kvoptinst");
    test::TempDir www("kvoptwww");
    test::TempDir dest("kvoptdest");
    setenv("KV_CONFIG_DIR", install.path().c_str(), 1);
    std::string body(1024 * 1024, '\0');
    // 131 is odd, so the product alone would repeat every 256 bytes; the shifted term changes it
    // every 512, so byte 0 is 0 but byte 512 is 1. A block written at a neighbouring block's
    // offset would fail the comparison.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131) ^ (i >> 9));
    www.Write("big.bin", body);
    install.Write("kv.ini", "[General]\nRetryWaitTime=1\nConnectTimeout=5\nGetDataTimeOut=5\n"
                            "CreatelocalfolderrefertoURL=0\n[Default]\nDefaultDownToPath=" +
                                dest.path() + "/\n");
    // nginx lets a second's worth through at once, then keeps to the rate.
    test::NginxPeer nginx({www.path(), 128 * 1024, ""});
    ResetThreadTable();
    ResetTaskTable();
    ResetSettings();
    ResetSiteTables();
    {
        EngineSessions sessions;
        HeadlessRunner runner(&sessions);
        ASSERT_TRUE(runner.Load(install.path()));
        TSiteManagerInfo site; // a login the connections read while OK runs
        site.Host = "127.0.0.1";
        g_SiteManagerInfo.Append(site);
        const int32_t task = runner.AddUrl(nginx.Url("/big.bin"), 4, "");
        ASSERT_GT(task, 0);

        TKVPropertiesWin win;
        auto* ok = win.findChild<QPushButton*>("ButtOK");
        int presses = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The second condition forces one press even if the runner is already idle at the start.
        while (!HeadlessRunner::Idle() || presses == 0) {
            win.show();
            // The limit alternates between 3 and 4, so successive presses store different values.
            win.findChild<QSpinBox*>("MaxDownTaskQuan")->setValue(3 + presses % 2);
            ok->click();
            ++presses;
            // The predicate is never true, so it cannot end this slice early.
            runner.RunUntil([] { return false; }, 30);
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the download did not end";
        }
        // Guards against a download that ended too soon to overlap with several presses.
        EXPECT_GT(presses, 3);
        const HeadlessTaskResult r = HeadlessRunner::Result(task);
        EXPECT_EQ(r.Status, TASK_STATUS_FINISHED) << r.LastLogLine;
        EXPECT_EQ(test::ReadFileText(dest.File("big.bin")), body);
    }
    ResetThreadTable();
    ResetTaskTable();
    ResetSettings();
    ResetSiteTables();
    unsetenv("KV_CONFIG_DIR");
}

} // namespace
} // namespace kv::dialogs
