// The installed program as a user starts it: installed into a temporary
// prefix, registered, run on a private X server as an ordinary user (an
// unprivileged account when the tests run as root); a picture of the display
// is kept, a second start hands over to the first and ends, and SIGTERM ends
// the first after it saved its data file.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "app/tests/real_program.h"
#include "core/data_file.h"
#include "platform/files.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstalledProgram;

TEST(RealWindowTest, TheInstalledProgramRunsOnAnXServerAsAUser) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    InstalledProgram program;
    ASSERT_TRUE(program.Prepare());
    const std::string home = program.Home();
    const std::string runtime = program.Runtime();
    const std::string install = program.Install();

    const auto first = program.Run({program.Prefix() + "/bin/kestrovane"});
    ASSERT_TRUE(test::WaitFor(
        [&] { return plat::FileExists(runtime + "/kestrovane.sock") || !first->Running(); }, 20s));
    ASSERT_TRUE(first->Running());

    const std::string shot = home + "/main_window.png";
    // The grab waits until the display shows more than the bare root.
    ASSERT_EQ(program.Run({KV_GRAB_DISPLAY, shot})->Wait(30s), 0);
    ASSERT_EQ(QImage(QString::fromStdString(shot)).size(), QSize(1280, 1024));
    fs::create_directories(KV_SCREENSHOT_FOLDER);
    fs::copy_file(shot, std::string(KV_SCREENSHOT_FOLDER) + "/kestrovane_main_window.png",
                  fs::copy_options::overwrite_existing);

    // A second start hands over to the first and ends.
    EXPECT_EQ(program.Run({program.Prefix() + "/bin/kestrovane", "http://127.0.0.1:9/lost.zip"})
                  ->Wait(20s),
              0);
    EXPECT_TRUE(first->Running());

    // SIGTERM runs the exit: the data file is saved (the old one becomes
    // the ".bak" copy) and the program ends.
    ASSERT_FALSE(plat::FileExists(install + "/default.kvt.bak"));
    ASSERT_EQ(::kill(first->Pid(), SIGTERM), 0);
    EXPECT_EQ(first->Wait(20s), 0);
    EXPECT_TRUE(plat::FileExists(install + "/default.kvt.bak"));
    EXPECT_TRUE(IsTaskDataFile(install + "/default.kvt"));
}

} // namespace
} // namespace kv::app
