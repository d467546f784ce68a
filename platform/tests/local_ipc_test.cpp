// The local socket: only the same user, only listed messages of their
// listed length, one instance per folder, a socket left behind taken over.
#include "platform/local_ipc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace kv::plat {
namespace {

constexpr uint32_t kPlain = 0x1423;
constexpr uint32_t kBlock = 0x1406;
// Each rule pairs a message number with the exact data length it must have: none for kPlain, 1000
// bytes for kBlock.
const std::vector<IpcRule> kRules = {{kPlain, 0}, {kBlock, 1000}};

// Encodes a well-formed frame for any number and length, so tests can also build frames that
// kRules must refuse.
std::string Frame(uint32_t msg, size_t length) {
    return EncodeIpcFrame({msg, std::string(length, 'u')});
}

// Sends the bytes on one end of a socket pair, serves the other end, and
// returns what was delivered and how many answer bytes came back.
struct Served {
    std::vector<IpcMessage> delivered;
    size_t answers = 0;
};
// Both ends of the pair belong to this process, so by default the peer has the expected user;
// passing another uid makes the same peer a stranger.
Served ServeBytes(const std::string& bytes, uid_t expected_uid = ::getuid()) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The client sends on its own thread so that it cannot block the serving side. MSG_NOSIGNAL
    // turns a write to a closed connection into an error instead of a fatal SIGPIPE, and the
    // one-way shutdown marks the end of input while answers can still come back.
    std::thread client([&] {
        // A refused peer may find the connection closed before it has sent all.
        (void)::send(pair[0], bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(pair[0], SHUT_WR);
    });
    Served served;
    ServeIpcConnection(
        pair[1], expected_uid, kRules,
        [&](IpcMessage m) { served.delivered.push_back(std::move(m)); }, 500);
    ::close(pair[1]);
    // The server's end is already closed here, which releases a client still held up in send, so
    // the join cannot hang.
    client.join();
    char answer[16];
    ssize_t got;
    // Answers sent before the close can still be read; the loop ends at end of stream or at an
    // error.
    while ((got = ::recv(pair[0], answer, sizeof answer, 0)) > 0)
        served.answers += static_cast<size_t>(got);
    ::close(pair[0]);
    return served;
}

TEST(LocalIpc, OnlyListedMessagesOfTheirLengthAreDelivered) {
    // Keeps the full header of a 1000-byte block but only 10 bytes of its data.
    std::string header_only = Frame(kBlock, 1000).substr(0, kIpcHeaderSize + 10);
    std::string bad_magic = Frame(kPlain, 0);
    bad_magic[0] = 'X';
    // Valid frames placed behind a refused one show that serving stops there: 0x1403 followed by
    // kPlain delivers nothing, and kPlain, 0x1404, kPlain delivers just the first.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> delivered;
    } cases[] = {
        {"plain and block", Frame(kPlain, 0) + Frame(kBlock, 1000), {kPlain, kBlock}},
        {"internal number", Frame(0x1403, 0) + Frame(kPlain, 0), {}},
        {"block too short", Frame(kBlock, 999), {}},
        {"block too long", Frame(kBlock, 1001), {}},
        {"plain with data", Frame(kPlain, 4), {}},
        {"bad magic", bad_magic, {}},
        {"data cut short", header_only, {}},
        {"a refusal ends the connection",
         Frame(kPlain, 0) + Frame(0x1404, 0) + Frame(kPlain, 0),
         {kPlain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Served served = ServeBytes(c.bytes);
        std::vector<uint32_t> numbers;
        for (const IpcMessage& m : served.delivered)
            numbers.push_back(m.msg);
        EXPECT_EQ(numbers, c.delivered);
        // Each delivered message earns one answer byte, so a refused sender sees the connection
        // end without one.
        EXPECT_EQ(served.answers, c.delivered.size());
        if (!served.delivered.empty() && served.delivered.back().msg == kBlock) {
            EXPECT_EQ(served.delivered.back().data, std::string(1000, 'u'));
        }
    }
}

TEST(LocalIpc, APeerOfAnotherUserIsRefused) {
    EXPECT_TRUE(ServeBytes(Frame(kPlain, 0), ::getuid() + 1).delivered.empty());

    if (::geteuid() != 0)
        GTEST_SKIP() << "a child under another user needs root";
    // A listener in a folder everyone may enter, reached by a child that
    // runs as another user.
    test::TempDir dir("kvipcopen");
    // Folder and socket are opened to everyone so that file permissions cannot stop the child.
    // That leaves the user check in ServeIpcConnection as the thing being tested.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.File("open.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit sun_path, which on Linux holds 108 bytes with the closing zero.
    std::strcpy(address.sun_path, path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    // Listening starts before the fork, so the child's connect cannot come too early; it waits in
    // the queue until accept.
    ASSERT_EQ(::listen(listener, 1), 0);
    pid_t child = ::fork();
    // The child leaves through _exit, so it runs neither the destructor of dir nor the rest of the
    // test run. Its exit codes 3, 4 and 5 tell which step went wrong.
    if (child == 0) {
        // The group must change first, since after setuid the process no longer has the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        std::string frame = Frame(kPlain, 0);
        (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char answer;
        // Zero or an error from recv means the connection ended without an answer, which is the
        // expected outcome.
        _exit(::recv(fd, &answer, 1, 0) <= 0 ? 0 : 5);
    }
    int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    int delivered = ServeIpcConnection(
        connection, ::getuid(), kRules, [](IpcMessage) {}, 2000);
    ::close(connection);
    ::close(listener);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0); // the child got no answer
}

// Gives each test a private folder and a handler that collects messages under the mutex. The
// servers are locals of the test bodies, so they are destroyed before the members their handler
// writes to.
class IpcServerTest : public ::testing::Test {
protected:
    test::TempDir dir{"kvipc"};
    std::mutex mutex;
    std::vector<IpcMessage> delivered;

    // Listen refuses a folder that others can write to, so the mode is set explicitly.
    void SetUp() override { ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0); }
    void StartServing(IpcServer& server) {
        ASSERT_EQ(server.Listen(dir.path()), IpcServer::ListenResult::Serving);
        server.Start(kRules, [this](IpcMessage m) {
            std::lock_guard<std::mutex> lock(mutex);
            delivered.push_back(std::move(m));
        });
    }
};

TEST_F(IpcServerTest, ASecondServerFindsTheFirstAndMessagesReachIt) {
    IpcServer first;
    StartServing(first);
    struct stat info;
    ASSERT_EQ(::stat(first.SocketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    IpcServer second;
    // The first server still answers on this folder's socket, so the second must report it and
    // leave the socket alone.
    EXPECT_EQ(second.Listen(dir.path()), IpcServer::ListenResult::OtherInstance);
    EXPECT_TRUE(SendIpcMessage(first.SocketPath(), {kPlain, ""}));
    EXPECT_TRUE(SendIpcMessage(first.SocketPath(), {kBlock, std::string(1000, 'a')}));
    std::string error;
    // 0x1403 is not in kRules, so the sender must learn of the refusal through both the result and
    // the text.
    EXPECT_FALSE(SendIpcMessage(first.SocketPath(), {0x1403, ""}, 2000, &error));
    EXPECT_EQ(error, "the running program refused the message");
    // Stopping comes before delivered is examined, because the checks below read it without the
    // mutex.
    first.Stop();
    EXPECT_FALSE(std::filesystem::exists(first.SocketPath()));
    EXPECT_FALSE(SendIpcMessage(first.SocketPath(), {kPlain, ""}));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].data, std::string(1000, 'a'));
}

TEST_F(IpcServerTest, ASocketNobodyAnswersIsTakenOver) {
    const std::string path = IpcSocketPath(dir.path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    int left_over = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(left_over, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(left_over); // its file stays, nobody listens
    ASSERT_TRUE(std::filesystem::exists(path));

    IpcServer server;
    // bind() fails while a file of that name exists, so Listen has to find that nobody answers and
    // clear the old socket away first.
    StartServing(server);
    EXPECT_TRUE(SendIpcMessage(path, {kPlain, ""}));
}

TEST_F(IpcServerTest, FoldersOthersCanWriteAreRefused) {
    IpcServer server;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string error;
    EXPECT_EQ(server.Listen(dir.path(), &error), IpcServer::ListenResult::Failed);
    EXPECT_EQ(error, dir.path() + " can be written by other users");
}

// IpcFolder depends on environment variables, which are shared by the whole process. Their values
// are saved while the members are initialised, before SetUp changes TMPDIR, and put back in
// TearDown. The member own is built from dir and so must be declared after it.
class IpcFolderTest : public ::testing::Test {
protected:
    test::TempDir dir{"kvipcdir"};
    std::string saved_runtime = Env("XDG_RUNTIME_DIR");
    std::string saved_temp = Env("TMPDIR");
    std::string own = dir.File("kestrovane-" + std::to_string(::getuid()));

    static std::string Env(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    static void Restore(const char* name, const std::string& value) {
        // Env gives "" for an unset variable, so an empty saved value is restored by unsetting it.
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    void SetUp() override {
        std::filesystem::create_directory(dir.File("runtime"));
        ::setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", saved_runtime);
        Restore("TMPDIR", saved_temp);
    }
};

TEST_F(IpcFolderTest, RuntimeFolderOrAPrivateTemporaryFolder) {
    ASSERT_EQ(::chmod(dir.File("runtime").c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", dir.File("runtime").c_str(), 1);
    EXPECT_EQ(IpcFolder(), dir.File("runtime"));

    ASSERT_EQ(::chmod(dir.File("runtime").c_str(), 0777), 0); // not private: not used
    EXPECT_EQ(IpcFolder(), own);
    struct stat info;
    // lstat does not follow links, so this checks the folder itself, created by IpcFolder with
    // access for its owner alone.
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::unsetenv("XDG_RUNTIME_DIR");
    // The folder now exists from the call before and must be accepted again.
    EXPECT_EQ(IpcFolder(), own);
}

TEST_F(IpcFolderTest, ATemporaryFolderOthersOwnOrWriteIsRefused) {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string error;
    // The link leads to a real folder of the same user and is still refused, so the check must
    // look at the link and not at its target.
    std::filesystem::create_directory_symlink(dir.File("runtime"), own);
    EXPECT_EQ(IpcFolder(&error), "");
    EXPECT_EQ(error, own + " is not a folder");
    std::filesystem::remove(own);

    std::filesystem::create_directory(own);
    // Write access for the group alone is enough for a refusal.
    ASSERT_EQ(::chmod(own.c_str(), 0770), 0);
    EXPECT_EQ(IpcFolder(&error), "");
    EXPECT_EQ(error, own + " can be written by other users");

    if (::geteuid() == 0) {
        // The mode goes back to 0700 so that the owner is the one thing left to object to; giving
        // a folder away needs root.
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(IpcFolder(&error), "");
        EXPECT_EQ(error, own + " belongs to another user");
    }
}

} // namespace
} // namespace kv::plat
