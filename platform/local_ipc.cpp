/*
 * Passes short messages between processes of one user over a Unix stream socket in a folder that
 * only this user can write to. Listen claims the socket under a file lock, or reports that another
 * instance already answers. Start then runs Serve on a thread, which takes one connection at a
 * time and hands it to ServeIpcConnection; this checks the peer, reads frames and answers each
 * delivered one with a byte. SendIpcMessage is the other end: it connects, sends one frame and
 * waits for that byte. Listen must return Serving before Start has any effect, and Stop ends the
 * thread and removes the socket.
 */
#include "platform/local_ipc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace kv::plat {
namespace {

constexpr const char* kSocketName = "kestrovane.sock";
// The file stays in the folder after use; what counts is the flock held on it, not that it exists.
constexpr const char* kLockName = "kestrovane.lock";

// Returns false so that a failing check can report and return in one statement. A null error means
// that the caller wants no text.
bool SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// Reads errno, so it must run before any other call that could change it.
std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The name needs room for its closing zero byte as well, so a path exactly as long as sun_path
    // is refused.
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is readable (or writable); false on timeout or error.
bool WaitFor(int fd, short events, int timeout_ms) {
    pollfd entry{fd, events, 0};
    int ready;
    // A signal restarts the wait with the full timeout.
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // A hang-up counts as ready, so the caller goes on to recv, which returns the bytes still
    // queued and then the end.
    return ready == 1 && (entry.revents & (events | POLLHUP)) != 0;
}

// Reads exactly size bytes; false on end, error or timeout.
bool ReadExactly(int fd, char* data, size_t size, int timeout_ms) {
    size_t done = 0;
    while (done < size) {
        // The timeout bounds each wait for more bytes, not the whole read.
        if (!WaitFor(fd, POLLIN, timeout_ms))
            return false;
        ssize_t got = ::recv(fd, data + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::string& data, int timeout_ms) {
    size_t done = 0;
    while (done < data.size()) {
        if (!WaitFor(fd, POLLOUT, timeout_ms))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end the process.
        ssize_t put = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

uint32_t ReadLe32(const char* data) {
    // Plain char may be signed, and a byte such as 0xFF would then spread ones over the higher
    // bits. The bytes 10 02 00 00 (hex) give 0x210, which is 528, whatever the byte order of the
    // machine.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void AppendLe32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A non-blocking connect; the descriptor, or -1 with errno set.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return -1;
    // EAGAIN means that the listener's queue is full, so somebody is listening; Listen relies on
    // this to count it as another instance.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EAGAIN && errno != EINPROGRESS)
        return -1;
    return fd.release();
}

} // namespace

bool IsPrivateFolder(const std::string& folder, uid_t uid, std::string* error) {
    struct stat info;
    // lstat does not follow a symbolic link, so a link to a folder fails the next test.
    if (::lstat(folder.c_str(), &info) != 0)
        return SetError(error, Reason(folder));
    if (!S_ISDIR(info.st_mode))
        return SetError(error, folder + " is not a folder");
    if (info.st_uid != uid)
        return SetError(error, folder + " belongs to another user");
    // Only write access for others matters, as it would let them replace the socket: mode 0755
    // passes and 0775 does not.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return SetError(error, folder + " can be written by other users");
    return true;
}

std::string IpcFolder(std::string* error) {
    const uid_t uid = ::getuid();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // A runtime folder that fails the test is passed over without an error, and the temporary
        // folder is tried instead.
        if (IsPrivateFolder(runtime, uid))
            return runtime;
    }
    const char* temp = std::getenv("TMPDIR");
    std::string folder =
        std::string(temp && *temp ? temp : "/tmp") + "/kestrovane-" + std::to_string(uid);
    // An existing folder is accepted here because another user may have made it, and the test
    // below settles that.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, Reason(folder));
        return {};
    }
    if (!IsPrivateFolder(folder, uid, error))
        return {};
    return folder;
}

std::string IpcSocketPath(const std::string& folder) {
    return folder + "/" + kSocketName;
}

std::string EncodeIpcFrame(const IpcMessage& message) {
    // The layout is the marker, the message number, the data length and then the data, with both
    // numbers in little-endian order. ServeIpcConnection reads the same order.
    std::string frame(kIpcMagic, sizeof kIpcMagic);
    AppendLe32(frame, message.msg);
    AppendLe32(frame, static_cast<uint32_t>(message.data.size()));
    return frame + message.data;
}

int ServeIpcConnection(int fd, uid_t expected_uid, const std::vector<IpcRule>& rules,
                       const std::function<void(IpcMessage)>& deliver, int timeout_ms) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies the peer's user id, so nothing the peer sends can alter it.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != expected_uid)
        return 0;
    int delivered = 0;
    for (;;) {
        char header[kIpcHeaderSize];
        if (!ReadExactly(fd, header, sizeof header, timeout_ms) ||
            std::memcmp(header, kIpcMagic, sizeof kIpcMagic) != 0)
            return delivered;
        IpcMessage message;
        // These offsets hold only while the marker takes four bytes and the fields keep the order
        // of EncodeIpcFrame.
        message.msg = ReadLe32(header + 4);
        const uint32_t length = ReadLe32(header + 8);
        bool listed = false;
        for (const IpcRule& rule : rules)
            listed = listed || (rule.msg == message.msg && rule.length == length);
        // The number and the exact length must match one rule before the buffer is sized, so an
        // unlisted length from the peer causes no allocation.
        if (!listed)
            return delivered;
        message.data.resize(length);
        if (length > 0 && !ReadExactly(fd, message.data.data(), length, timeout_ms))
            return delivered;
        // Runs on the calling thread, and the answer goes out only after it returns. A sender that
        // gets the byte therefore knows that the message was handed over.
        deliver(std::move(message));
        // Counted before the answer, so a message stays counted when its sender has already gone.
        ++delivered;
        if (!WriteAll(fd, std::string(1, '\1'), timeout_ms))
            return delivered;
    }
}

IpcServer::~IpcServer() {
    Stop();
}

IpcServer::ListenResult IpcServer::Listen(const std::string& folder, std::string* error) {
    if (!IsPrivateFolder(folder, ::getuid(), error))
        return ListenResult::Failed;
    const std::string path = IpcSocketPath(folder);
    const std::string lock_path = folder + "/" + kLockName;
    // Held until this function returns, over the probe, the unlink and the listen. Without it two
    // starting programs could both find a dead socket, and the second would remove the one the
    // first had just made.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
        SetError(error, Reason(lock_path));
        return ListenResult::Failed;
    }
    // Another instance answers; a socket nobody answers is left over.
    UniqueFd probe(ConnectTo(path));
    if (probe.get() >= 0)
        return ListenResult::OtherInstance;
    // Refused means a socket file without a listener, and a missing file means a first start. Any
    // other error says nothing about who owns the socket, so it is left alone.
    if (errno != ECONNREFUSED && errno != ENOENT) {
        SetError(error, Reason(path));
        return ListenResult::Failed;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        SetError(error, Reason(path));
        return ListenResult::Failed;
    }
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        SetError(error, path + ": name too long");
        return ListenResult::Failed;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
        // The text is built before unlink, which could change errno.
        SetError(error, Reason(path));
        ::unlink(path.c_str());
        return ListenResult::Failed;
    }
    path_ = path;
    listen_fd_ = fd.release();
    return ListenResult::Serving;
}

void IpcServer::Start(std::vector<IpcRule> rules, std::function<void(IpcMessage)> deliver) {
    if (listen_fd_ < 0 || thread_.joinable())
        return;
    // Set before the thread starts, because Serve reads both without a lock. The callback runs on
    // that thread and must not call Stop, since a thread cannot join itself.
    rules_ = std::move(rules);
    deliver_ = std::move(deliver);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
}

void IpcServer::Serve() {
    const uid_t uid = ::getuid();
    for (;;) {
        // The second entry lets Stop end a wait that has no timeout.
        pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked first, so a stop request wins over a connection that is waiting at the same
        // time.
        if (entries[1].revents)
            return;
        if (!(entries[0].revents & POLLIN))
            continue;
        UniqueFd connection(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() >= 0)
            ServeIpcConnection(connection.get(), uid, rules_, deliver_);
    }
}

void IpcServer::Stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) != sizeof one) {
            // The thread cannot be woken: it ends with the process.
            thread_.detach();
        } else {
            // A connection being served is finished first, so this may wait for its timeouts and
            // for the callback.
            thread_.join();
        }
    }
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    wake_fd_ = -1;
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    // Marks the server as not listening, so a second Stop does nothing and Start needs a new
    // Listen first.
    listen_fd_ = -1;
}

bool SendIpcMessage(const std::string& socket_path, const IpcMessage& message, int timeout_ms,
                    std::string* error) {
    UniqueFd fd(ConnectTo(socket_path));
    if (fd.get() < 0)
        return SetError(error, Reason(socket_path));
    if (!WaitFor(fd.get(), POLLOUT, timeout_ms) ||
        !WriteAll(fd.get(), EncodeIpcFrame(message), timeout_ms))
        return SetError(error, "the running program took no message");
    char answer = 0;
    // If the receiver turns the frame down, it closes the connection without a byte, so the read
    // ends early and the message counts as refused. A late answer is reported the same way.
    if (!ReadExactly(fd.get(), &answer, 1, timeout_ms) || answer != 1)
        return SetError(error, "the running program refused the message");
    return true;
}

} // namespace kv::plat
