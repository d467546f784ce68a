// The installed program as a user starts it: installed into a temporary
// prefix, registered, run on a private X server as an ordinary user (an
// unprivileged account when the tests run as root); a picture of the display
// is kept, a second start hands over to the first and ends, and SIGTERM ends
// the first after it saved its data file.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/data_file.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

extern char** environ;

namespace kv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Account {
    uid_t Uid;
    gid_t Gid;
};

// The account the program runs under: "nobody" when the tests run as root.
Account ProgramAccount() {
    if (::geteuid() != 0)
        return {::getuid(), ::getgid()};
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? Account{nobody->pw_uid, nobody->pw_gid} : Account{65534, 65534};
}

class Spawned {
public:
    // Starts argv under `account` (through setpriv when the test is root)
    // with exactly `env`; `displayPipe` becomes descriptor 3 when >= 0.
    Spawned(std::vector<std::string> argv, const std::vector<std::string>& env,
            const Account& account, int displayPipe = -1) {
        if (::geteuid() == 0 && account.Uid != 0) {
            std::vector<std::string> as = {
                "/usr/bin/setpriv", "--reuid=" + std::to_string(account.Uid),
                "--regid=" + std::to_string(account.Gid), "--clear-groups", "--"};
            argv.insert(argv.begin(), as.begin(), as.end());
        }
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        std::vector<char*> envs;
        for (std::string& e : envCopy)
            envs.push_back(e.data());
        envs.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (displayPipe >= 0)
            posix_spawn_file_actions_adddup2(&actions, displayPipe, 3);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envs.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // The exit status once the process ended within the time, else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    bool Running() { return !Wait(0ms); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(RealWindowTest, TheInstalledProgramRunsOnAnXServerAsAUser) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    test::TempDir root("kvreal");
    ::chmod(root.path().c_str(), 0755);
    const std::string prefix = root.File("prefix");
    ASSERT_EQ(test::RunProgram({KV_CMAKE, "--install", KV_BUILD_DIR, "--prefix", prefix}), 0);

    const Account account = ProgramAccount();
    const std::string home = root.File("home");
    const std::string runtime = root.File("runtime");
    const std::string registry = root.File("registry");
    const std::string install = root.File("install");
    for (const std::string& folder : {home, runtime, registry, install}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_EQ(::chown(folder.c_str(), account.Uid, account.Gid), 0) << folder;
    }
    ASSERT_TRUE(CreateEmptyDataFile(install + "/default.kvt"));
    ASSERT_EQ(::chown((install + "/default.kvt").c_str(), account.Uid, account.Gid), 0);

    std::vector<std::string> env = {
        "HOME=" + home,   "XDG_RUNTIME_DIR=" + runtime, "KV_REGISTRY_DIR=" + registry,
        "TMPDIR=" + home, "PATH=/usr/bin:/bin",         "LANG=C.UTF-8"};
    {
        Spawned reg({prefix + "/bin/kv-register-install", install}, env, account);
        ASSERT_EQ(reg.Wait(10s), 0);
    }

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Spawned xvfb(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
        env, account, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string display;
    pollfd readable{pipeFds[0], POLLIN, 0};
    char byte = 0;
    while (::poll(&readable, 1, 20000) == 1 && ::read(pipeFds[0], &byte, 1) == 1 && byte != '\n')
        display += byte;
    ::close(pipeFds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb gave no display";
    env.push_back("DISPLAY=:" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");

    Spawned first({prefix + "/bin/kestrovane"}, env, account);
    ASSERT_TRUE(WaitFor(
        [&] { return plat::FileExists(runtime + "/kestrovane.sock") || !first.Running(); }, 20s));
    ASSERT_TRUE(first.Running());

    const std::string shot = home + "/main_window.png";
    {
        // The grab waits until the display shows more than the bare root.
        Spawned grab({KV_GRAB_DISPLAY, shot}, env, account);
        ASSERT_EQ(grab.Wait(30s), 0);
    }
    ASSERT_EQ(QImage(QString::fromStdString(shot)).size(), QSize(1280, 1024));
    fs::create_directories(KV_SCREENSHOT_FOLDER);
    fs::copy_file(shot, std::string(KV_SCREENSHOT_FOLDER) + "/kestrovane_main_window.png",
                  fs::copy_options::overwrite_existing);

    // A second start hands over to the first and ends.
    {
        Spawned second({prefix + "/bin/kestrovane", "http://127.0.0.1:9/lost.zip"}, env, account);
        EXPECT_EQ(second.Wait(20s), 0);
    }
    EXPECT_TRUE(first.Running());

    // SIGTERM runs the exit: the data file is saved (the old one becomes
    // the ".bak" copy) and the program ends.
    ASSERT_FALSE(plat::FileExists(install + "/default.kvt.bak"));
    ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
    EXPECT_EQ(first.Wait(20s), 0);
    EXPECT_TRUE(plat::FileExists(install + "/default.kvt.bak"));
    EXPECT_TRUE(IsTaskDataFile(install + "/default.kvt"));
}

} // namespace
} // namespace kv::app
