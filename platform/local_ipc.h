// The program's local socket: one running instance per user, and the few
// messages other programs of the same user may send it.
//
// The socket lies in $XDG_RUNTIME_DIR, or in "<temporary folder>/kestrovane-<uid>"
// (made with mode 0700); either folder is refused when it is not a real
// folder of the user's own or when another user may write to it.  The socket
// file has mode 0600 and a connection is served only when its peer is the
// same user (SO_PEERCRED).
//
// A frame is 12 bytes of header and the message's data:
//   0: "KVM1"; 4: message number (32-bit little-endian); 8: data length
//   (32-bit little-endian); 12: the data.
// The server answers one byte (1) for every message it accepted.  A message
// the rules do not list, a length other than the one listed, or a bad
// header closes the connection; nothing of it is delivered.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kv::plat {

inline constexpr char kIpcMagic[4] = {'K', 'V', 'M', '1'};
inline constexpr size_t kIpcHeaderSize = 12;

struct IpcMessage {
    uint32_t msg = 0;
    std::string data;
};

// A message the server takes, with the exact length of its data.
struct IpcRule {
    uint32_t msg = 0;
    uint32_t length = 0;
};

// Whether the folder exists as a folder (not a link), belongs to uid and is
// writable by nobody else; the reason in *error when not.
bool IsPrivateFolder(const std::string& folder, uid_t uid, std::string* error = nullptr);

// The folder of the socket (see above), created when needed; empty, with
// the reason in *error, when no private folder can be had.
std::string IpcFolder(std::string* error = nullptr);
std::string IpcSocketPath(const std::string& folder);

// The header and data of one frame.
std::string EncodeIpcFrame(const IpcMessage& message);

// Serves one connection: checks its peer against expected_uid, then reads
// frames and hands every accepted message to deliver (on the calling
// thread), until the peer ends or breaks a rule.  Each read waits at most
// timeout_ms.  Returns how many messages were delivered.  The caller closes fd.
int ServeIpcConnection(int fd, uid_t expected_uid, const std::vector<IpcRule>& rules,
                       const std::function<void(IpcMessage)>& deliver, int timeout_ms = 2000);

class IpcServer {
public:
    enum class ListenResult { Serving, OtherInstance, Failed };

    IpcServer() = default;
    ~IpcServer();
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // Under the folder's lock file: when the socket answers a connection,
    // another instance runs; otherwise a socket left behind is removed and
    // this server binds and listens.  The reason in *error on failure.
    ListenResult Listen(const std::string& folder, std::string* error = nullptr);
    // Serves connections, one at a time, on a thread of its own; accepted
    // messages go to deliver on that thread.
    void Start(std::vector<IpcRule> rules, std::function<void(IpcMessage)> deliver);
    // Ends the thread, closes the socket and removes its file.
    void Stop();

    const std::string& SocketPath() const { return path_; }

private:
    void Serve();

    std::string path_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::thread thread_;
    std::vector<IpcRule> rules_;
    std::function<void(IpcMessage)> deliver_;
};

// Connects to the socket, sends one message and waits for its answer; true
// when the server accepted it.
bool SendIpcMessage(const std::string& socket_path, const IpcMessage& message,
                    int timeout_ms = 2000, std::string* error = nullptr);

} // namespace kv::plat
