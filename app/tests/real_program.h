// The installed program as the real-window tests start it: installed into a
// temporary prefix, with home, runtime, registry and installation folders of
// its own, registered, and run on a private X server as an ordinary user (an
// unprivileged account when the tests run as root).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/data_file.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace kv::app::test {

struct Account {
    uid_t Uid;
    gid_t Gid;
};

// The account the program runs under: "nobody" when the tests run as root.
inline Account ProgramAccount() {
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
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the process ended within the time, else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    bool Running() { return !Wait(std::chrono::milliseconds(0)); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// An installed copy of the program, ready to start: Prepare installs it,
// makes its folders (owned by the program's account), writes an empty data
// file into the installation folder, registers that folder and starts a
// private Xvfb whose display Env() then names.
class InstalledProgram {
public:
    ::testing::AssertionResult Prepare() {
        ::chmod(root_.path().c_str(), 0755);
        if (kv::test::RunProgram({KV_CMAKE, "--install", KV_BUILD_DIR, "--prefix", Prefix()}) != 0)
            return ::testing::AssertionFailure() << "the install step failed";
        const std::string registry = root_.File("registry");
        for (const std::string& folder : {Home(), Runtime(), registry, Install()})
            if (!MakeOwnedFolder(folder))
                return ::testing::AssertionFailure() << "cannot make " << folder;
        const std::string dataFile = Install() + "/default.kvt";
        if (!CreateEmptyDataFile(dataFile) || !GiveToAccount(dataFile))
            return ::testing::AssertionFailure() << "cannot write the data file";
        env_ = {"HOME=" + Home(),   "XDG_RUNTIME_DIR=" + Runtime(), "KV_REGISTRY_DIR=" + registry,
                "TMPDIR=" + Home(), "PATH=/usr/bin:/bin",           "LANG=C.UTF-8"};
        if (Run({Prefix() + "/bin/kv-register-install", Install()})
                ->Wait(std::chrono::seconds(10)) != 0)
            return ::testing::AssertionFailure() << "kv-register-install failed";
        return StartXvfb();
    }

    std::string Prefix() const { return root_.File("prefix"); }
    std::string Home() const { return root_.File("home"); }
    std::string Runtime() const { return root_.File("runtime"); }
    std::string Install() const { return root_.File("install"); }
    const Account& User() const { return account_; }
    const std::vector<std::string>& Env() const { return env_; }

    // Starts a program (kestrovane, kv-send, kv-grab-display) under the
    // program's account with the program's environment.
    std::unique_ptr<Spawned> Run(std::vector<std::string> argv) const {
        return std::make_unique<Spawned>(std::move(argv), env_, account_);
    }
    bool MakeOwnedFolder(const std::string& folder) const {
        return ::mkdir(folder.c_str(), 0700) == 0 && GiveToAccount(folder);
    }
    bool GiveToAccount(const std::string& path) const {
        return ::chown(path.c_str(), account_.Uid, account_.Gid) == 0;
    }

private:
    ::testing::AssertionResult StartXvfb() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return ::testing::AssertionFailure() << "no pipe";
        xvfb_ = std::make_unique<Spawned>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd",
                                                                   "3", "-nolisten", "tcp",
                                                                   "-screen", "0", "1280x1024x24"},
                                          env_, account_, pipeFds[1]);
        ::close(pipeFds[1]);
        std::string display;
        pollfd readable{pipeFds[0], POLLIN, 0};
        char byte = 0;
        while (::poll(&readable, 1, 20000) == 1 && ::read(pipeFds[0], &byte, 1) == 1 &&
               byte != '\n')
            display += byte;
        ::close(pipeFds[0]);
        if (display.empty())
            return ::testing::AssertionFailure() << "Xvfb gave no display";
        env_.push_back("DISPLAY=:" + display);
        env_.push_back("QT_QPA_PLATFORM=xcb");
        return ::testing::AssertionSuccess();
    }

    kv::test::TempDir root_{"kvreal"};
    Account account_ = ProgramAccount();
    std::vector<std::string> env_;
    std::unique_ptr<Spawned> xvfb_;
};

} // namespace kv::app::test
