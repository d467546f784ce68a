// The update list's reader, the fetch's limits and the automatic check
// against nginx.
#include "engine/version_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <thread>

#include "core/scheduler.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using Lines = std::vector<std::string>;

// Versions compare as decimal numbers, not part by part: against 5.5, the list 5.51 is newer and
// 5.49 is not, although 49 is more than 5. The whole first line must be a plain number. Blanks
// around it are allowed, while a sign, an exponent, a decimal comma, trailing letters or an empty
// line make the list invalid.
TEST(VersionListTest, TheFirstLineIsTheVersionWhateverTheLocaleAndLineEnds) {
    // A locale whose decimal mark is "," must not change what "5.51" means.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        std::string bytes;
        bool valid;
        bool newer;
        Lines lines;
    } cases[] = {
        {"5.5", true, false, {"Newest version : 5.5"}},
        {"5.5\r\n", true, false, {"Newest version : 5.5"}},
        {"5.51\r\nfix A\r\nfix B\r\n", true, true, {"Newest version : 5.51", "fix A", "fix B"}},
        {"  6.0 \nLF only\nlast", true, true, {"Newest version : 6.0", "LF only", "last"}},
        {"6\n\nafter an empty line", true, true, {"Newest version : 6", "", "after an empty line"}},
        {"5.49\r\nold", true, false, {"Newest version : 5.49", "old"}},
        {"", false, false, {}},
        {"\r\n5.6", false, false, {}},
        {"abc\r\n", false, false, {}},
        {"5,6", false, false, {}},
        {"5.6abc", false, false, {}},
        {"-6", false, false, {}},
        {"inf", false, false, {}},
        {"nan", false, false, {}},
        {"1e9", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The first line comes back as the label, " : " and the number as it was written, so "
        // 6.0 " gives "Newest version : 6.0". An invalid list gives no lines at all.
        const VersionListReading reading = ReadVersionList(c.bytes, "5.5", "Newest version");
        EXPECT_EQ(reading.Valid, c.valid);
        EXPECT_EQ(reading.Newer, c.newer);
        EXPECT_EQ(reading.Lines, c.lines);
    }
    // setlocale returns null when the German locale is not installed; the locale is then unchanged
    // and the cases ran under the current one. Otherwise "C" is put back for the tests that
    // follow.
    if (german != nullptr)
        std::setlocale(LC_NUMERIC, "C");
}

class VersionCheckThreadTest : public ::testing::Test {
protected:
    VersionCheckThreadTest() {
        g_AppClosing = 0;
        // These globals outlive a test. State 1 is the starting value, and a check that is given
        // up leaves it there, so the tests can tell that from 2 and 3.
        g_VersionCheckState = 1;
        g_NewVersionInfo.store(nullptr);
        ResetTextTable();
    }
    ~VersionCheckThreadTest() override {
        g_NewVersionInfo.store(nullptr);
        g_VersionCheckState = 0;
        g_AppClosing = 0;
    }
    // Runs one automatic check of `url` to its end.
    void Check(const std::string& url) {
        auto thread = std::make_shared<VersionCheckThread>(url, File(), "5.5");
        thread->Resume();
        // The check runs on its own thread, so polling is enough here. The limit turns a hanging
        // check into a failure; the ASSERT leaves only this function, and the calling test goes
        // on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!thread->Finished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(thread->Finished());
    }
    std::string File() const { return install.path() + "/AutoCheck"; }

    test::TempDir install{"kvinstall"};
    test::TempDir www{"kvwww"};
    test::RecordingWindowServices windows;
};

TEST_F(VersionCheckThreadTest, OnlyANewerListIsHandedOverAndNoFileIsLeft) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    www.Write("same.ini", "5.5\r\n");
    www.Write("newer.ini", "5.51\r\nfix A\r\nfix B\r\n");
    www.Write("empty.ini", "");
    www.Write("abc.ini", "abc\r\n");
    // Its version is newer, so only the size can hold the notice back: 5 bytes and 1 MiB of
    // filling are over the limit.
    www.Write("large.ini", "9.9\r\n" + std::string(1024 * 1024, 'x'));
    // "9.9" and the line feed take 4 bytes, so the list is exactly kMaxVersionListBytes long, the
    // largest size that is still accepted.
    www.Write("limit.ini", "9.9\n" + std::string(kMaxVersionListBytes - 4, 'y'));
    test::NginxPeer nginx({www.path()});
    struct Case {
        std::string path;
        // 2 follows a fetch that came through, even if the list is empty, invalid or not newer; 3
        // follows the missing file; 1 remains when the list is too large.
        uint8_t state;
        Lines info; // empty: no notice
    } cases[] = {
        {"/same.ini", 2, {}},
        {"/empty.ini", 2, {}},
        {"/abc.ini", 2, {}},
        {"/missing.ini", 3, {}},
        {"/large.ini", 1, {}},
        {"/limit.ini", 2, {"Newest version : 9.9", std::string(kMaxVersionListBytes - 4, 'y')}},
        {"/newer.ini", 2, {"Newest version : 5.51", "fix A", "fix B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        g_VersionCheckState = 1;
        g_NewVersionInfo.store(nullptr);
        // The count grows over all cases of this test, so each case looks at the difference.
        const int notices = windows.PostedCount(WM_SHOW_NEW_VERSION);
        Check(nginx.Url(c.path));
        EXPECT_EQ(g_VersionCheckState, c.state);
        EXPECT_FALSE(plat::FileExists(File()));
        const NewVersionLines info = g_NewVersionInfo.load();
        EXPECT_EQ(info ? *info : Lines{}, c.info);
        EXPECT_EQ(windows.PostedCount(WM_SHOW_NEW_VERSION) - notices, c.info.empty() ? 0 : 1);
    }
}

TEST_F(VersionCheckThreadTest, AnAbortedCheckEndsAtOnceWithoutANotice) {
    test::HttpFilePeer slow({"9.9\r\n" + std::string(4000, 'z'), 100, false, {}});
    auto thread = std::make_shared<VersionCheckThread>(slow.Url("/update.ini"), File(), "5.5");
    thread->Resume();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file appearing shows that the fetch has begun, so the abort below meets a transfer under
    // way and not a thread that has yet to start.
    while (!plat::FileExists(File()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(thread->Finished());
    const auto aborted = std::chrono::steady_clock::now();
    thread->Abort();
    while (!thread->Finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(thread->Finished());
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(2));
    // An abort is neither a completed check nor a failed one, so the state keeps its starting
    // value.
    EXPECT_EQ(g_VersionCheckState, 1);
    EXPECT_FALSE(g_NewVersionInfo.load());
    EXPECT_EQ(windows.PostedCount(WM_SHOW_NEW_VERSION), 0);
    EXPECT_FALSE(plat::FileExists(File()));
}

TEST_F(VersionCheckThreadTest, NothingIsFetchedOnceTheProgramCloses) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    www.Write("newer.ini", "6.0\r\n");
    test::NginxPeer nginx({www.path()});
    // The flag is set before the thread starts. The list would be newer than 5.5, and the empty
    // access log shows that not even a request was sent.
    g_AppClosing = 1;
    Check(nginx.Url("/newer.ini"));
    EXPECT_TRUE(nginx.AccessLog().empty());
    EXPECT_EQ(g_VersionCheckState, 1);
    EXPECT_FALSE(g_NewVersionInfo.load());
}

} // namespace
} // namespace kv
