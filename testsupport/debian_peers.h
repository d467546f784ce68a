// Debian's servers started for one test on free loopback ports, each with a
// configuration written into its own temporary folder, stopped when the
// object goes.  A constructor throws std::runtime_error when the server does
// not come up; Available() tells whether the program is installed at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace kv::test {

struct PeerLogin {
    std::string user;
    std::string password;
};

// SOCKS 4 and 5 server (dante-server).  With a login it asks for RFC 1929
// user name and password, checked against a system user that is created on
// first use (needs root); without one it accepts SOCKS 4 and SOCKS 5
// without authentication.
class DantePeer {
public:
    explicit DantePeer(bool require_login = false);
    uint16_t port() const { return port_; }
    static bool Available();
    // The login a login-requiring server accepts; creates the system user on
    // first call.  Throws when the user cannot be created.
    static const PeerLogin& Login();
    // Whether Login() can work here: the user exists or can be created.
    static bool LoginAvailable();

private:
    TempDir dir_{"kvdante"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// SOCKS 5 server (microsocks), optionally with a user name and password.
class MicrosocksPeer {
public:
    explicit MicrosocksPeer(const PeerLogin& login = {});
    uint16_t port() const { return port_; }
    static bool Available();

private:
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// HTTP server (nginx) serving a folder, with byte ranges.  limit_rate is
// nginx's per-connection limit in bytes per second (0 = none); extra_server
// is added inside the server block (locations, redirects, ...).
class NginxPeer {
public:
    struct Options {
        std::string root;
        int64_t limit_rate = 0;
        std::string extra_server;
        // Loopback addresses listened on, all with the same port (several
        // host names for one server).
        std::vector<std::string> hosts{"127.0.0.1"};
    };
    explicit NginxPeer(const Options& options);
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const; // "http://127.0.0.1:port" + path
    static bool Available();
    // One line per request served so far: the request line, the status and
    // the Range header ("-" without one), separated by tabs.
    std::vector<std::string> AccessLog() const;

private:
    TempDir dir_{"kvnginx"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// HTTP server (apache2) serving a folder with Debian's default behaviour
// for folders: a URL without the final "/" is redirected to the one with
// it, built from the request's Host line (no ServerName, the default
// UseCanonicalName Off).  A folder's "index.html" is its document.
class ApachePeer {
public:
    explicit ApachePeer(const std::string& root);
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const; // "http://127.0.0.1:port" + path
    static bool Available();

private:
    TempDir dir_{"kvapache"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// HTTP proxy (tinyproxy), optionally with Basic authentication.
class TinyproxyPeer {
public:
    explicit TinyproxyPeer(const PeerLogin& login = {});
    uint16_t port() const { return port_; }
    static bool Available();
    // The proxy's log so far (requests it forwarded).
    std::string Log() const;

private:
    TempDir dir_{"kvtinyproxy"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// HTTP proxy (squid) without a cache, allowing 127.0.0.1 as a client and as
// a target; with deny_all it refuses every request (403).  Its logs and
// working files stay in its temporary folder.
class SquidPeer {
public:
    explicit SquidPeer(bool deny_all = false);
    ~SquidPeer();
    SquidPeer(const SquidPeer&) = delete;
    SquidPeer& operator=(const SquidPeer&) = delete;
    uint16_t port() const { return port_; }
    static bool Available();
    // The access log so far: one line per request handled.
    std::string AccessLog() const;

private:
    TempDir dir_{"kvsquid"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// FTP server (vsftpd) with anonymous read access to root (which must be
// world-readable and not writable by the ftp user) and passive mode;
// max_rate limits each transfer to that many bytes per second (0 = none).
class VsftpdPeer {
public:
    explicit VsftpdPeer(const std::string& root, int64_t max_rate = 0);
    uint16_t port() const { return port_; }
    static bool Available();

private:
    TempDir dir_{"kvvsftpd"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// FTP server (proftpd, run from the package's unpacked files, see
// scripts/setup) with anonymous read access to root (world-readable),
// passive mode and ASCII-mode line-end conversion, as it comes.
class ProftpdPeer {
public:
    explicit ProftpdPeer(const std::string& root);
    uint16_t port() const { return port_; }
    static bool Available();

private:
    TempDir dir_{"kvproftpd"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

// FTP server (python3-pyftpdlib under /usr/bin/python3): anonymous when the
// login is empty, else that one user; read-only unless writable.
class PyftpdlibPeer {
public:
    explicit PyftpdlibPeer(const std::string& root, const PeerLogin& login = {},
                           bool writable = false);
    // An anonymous read-only server whose every download stops sending after
    // `after_bytes` bytes and then keeps its connections open without a word.
    struct Stall {
        uint32_t after_bytes = 0;
    };
    PyftpdlibPeer(const std::string& root, Stall stall);
    uint16_t port() const { return port_; }
    static bool Available();

private:
    TempDir dir_{"kvpyftpd"};
    uint16_t port_ = 0;
    ChildProcess proc_;
};

} // namespace kv::test
