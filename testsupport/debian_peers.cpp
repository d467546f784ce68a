/*
 * Writes a configuration or script where the server needs one, starts the server on a free
 * loopback port and returns once the port answers. Each constructor passes StartOnFreePort a
 * function that builds everything from the port it is given, because a failed attempt is repeated
 * with another port. The servers are told to stay in the foreground where they would otherwise
 * detach, so that the ChildProcess holds the server itself and can stop it. The proc_ members are
 * declared last and therefore destroyed first, which stops a server before its dir_ goes.
 */
#include "testsupport/debian_peers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "testsupport/net_util.h"

namespace kv::test {

namespace {

// Full paths are required: the programs are started with execv, which does not search PATH.
constexpr const char* kDanted = "/usr/sbin/danted";
constexpr const char* kMicrosocks = "/usr/bin/microsocks";
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kApacheModules = "/usr/lib/apache2/modules/";
constexpr const char* kProftpd = "/var/cache/kv-test-peers/proftpd/usr/sbin/proftpd";

// The system user behind the SOCKS login; its password is set at creation
// from this SHA-512 crypt hash of "kv-Sock5pass", so a second test process
// never sees the user without its password.
constexpr const char* kSocksUser = "kvsockstest";
// The plain text handed to the tests. It belongs to the hash below, so the two have to be changed
// together, and a user that already exists keeps its old password.
constexpr const char* kSocksPassword = "kv-Sock5pass";
constexpr const char* kSocksPasswordHash =
    "$6$kvsocks5$qtAz9V06AwdglOYK9Y8vsfnQPK2i1RX5759yRIlY6jJt8GpW73DhTGIstIgebdbSvL/"
    "2tIi6bWuVa84CCyPlP.";

// access() checks with the real user id and also fails when the file does not exist.
bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Starts the server until its port answers; retries with a fresh port when
// another process took the port in between.
template <typename Start>
ChildProcess StartOnFreePort(uint16_t& port, const std::string& what, Start start) {
    // Five attempts in all. A proc that did not come up is destroyed at the end of its round,
    // which stops it before the next port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // port is the caller's port_ member, so after success it holds the port of the attempt
        // that worked.
        port = FreeLoopbackPort();
        ChildProcess proc = start(port);
        // Both tests are needed: if another process took the port, it would answer in the server's
        // place while the server itself had already exited.
        if (WaitForPort(port) && proc.Running())
            return proc;
    }
    throw std::runtime_error(what + " did not start");
}

} // namespace

bool DantePeer::Available() {
    return Executable(kDanted);
}

// Creates the user at most once per process. When the function given to call_once throws, the flag
// stays unset, so the next call tries again.
const PeerLogin& DantePeer::Login() {
    static const PeerLogin login{kSocksUser, kSocksPassword};
    static std::once_flag once;
    std::call_once(once, [] {
        if (::getpwnam(kSocksUser))
            return;
        // The exit status is not looked at; the lookup below decides. If another test process
        // creates the user between the first lookup and this call, useradd fails but the login is
        // there all the same. -M makes no home folder and -N no group of the user's own.
        RunProgram({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", "-p",
                    kSocksPasswordHash, kSocksUser});
        if (!::getpwnam(kSocksUser))
            throw std::runtime_error("cannot create the SOCKS test user (needs root)");
    });
    return login;
}

bool DantePeer::LoginAvailable() {
    // An existing user is enough without root. Otherwise the process must be root and have
    // useradd, which is what Login() needs to create one.
    return ::getpwnam(kSocksUser) != nullptr ||
           (::geteuid() == 0 && Executable("/usr/sbin/useradd"));
}

DantePeer::DantePeer(bool require_login) {
    // The user must exist before the server is asked to check a password, and a failure here
    // throws before anything is started.
    if (require_login)
        Login();
    proc_ = StartOnFreePort(port_, "danted", [&](uint16_t port) {
        std::string conf =
            "logoutput: " + dir_.File("danted.log") + "\n" +
            "internal: 127.0.0.1 port = " + std::to_string(port) + "\n" +
            "external: 127.0.0.1\n"
            "clientmethod: none\n" +
            (require_login ? "socksmethod: username\n" : "socksmethod: none\n") +
            "user.privileged: root\n"
            "user.unprivileged: nobody\n"
            "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect bind\n}\n";
        dir_.Write("danted.conf", conf);
        // "-N 1" keeps it to one serving process. The pid file and the log are put in dir_, away
        // from a danted the system may run.
        return ChildProcess(
            {kDanted, "-f", dir_.File("danted.conf"), "-p", dir_.File("danted.pid"), "-N", "1"},
            dir_.File("danted.out"));
    });
}

bool MicrosocksPeer::Available() {
    return Executable(kMicrosocks);
}

// This server takes everything from its command line, so there is no configuration file and no
// folder. Its output goes to /dev/null because no log path is given.
MicrosocksPeer::MicrosocksPeer(const PeerLogin& login) {
    proc_ = StartOnFreePort(port_, "microsocks", [&](uint16_t port) {
        std::vector<std::string> argv{kMicrosocks, "-i", "127.0.0.1", "-p", std::to_string(port)};
        // An empty user name means no authentication at all, and a password given without a user
        // name is ignored.
        if (!login.user.empty()) {
            argv.insert(argv.end(), {"-u", login.user, "-P", login.password});
        }
        return ChildProcess(argv);
    });
}

namespace {

// Gives one listen line per host, all with the same port. Two hosts and port 8080 give two lines
// ending in ":8080;". An empty list gives no line, and nginx then falls back to its default port,
// so hosts must not be empty.
std::string Listens(const std::vector<std::string>& hosts, uint16_t port) {
    std::string lines;
    for (const std::string& host : hosts)
        lines += "    listen " + host + ":" + std::to_string(port) + ";\n";
    return lines;
}

} // namespace

bool NginxPeer::Available() {
    return Executable(kNginx);
}

// options is captured by reference, which holds because the function runs only inside this
// constructor.
NginxPeer::NginxPeer(const Options& options) {
    proc_ = StartOnFreePort(port_, "nginx", [&](uint16_t port) {
        const std::string& d = dir_.path();
        // "daemon off" and "master_process off" leave a single process, the one ChildProcess
        // holds. The pid file, the logs and the five temp paths are all moved into dir_, since the
        // built-in defaults lie in system folders. The log format writes tabs between its fields,
        // so a request line with blanks can still be split. limit_rate is left out when it is 0,
        // and extra_server is inserted as it stands, so it must be complete nginx directives with
        // their semicolons.
        std::string conf =
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "pid " +
            d + "/nginx.pid;\nerror_log " + d +
            "/error.log;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  log_format ranges \"$request\\t$status\\t$http_range\";\n"
            "  access_log " +
            d +
            "/access.log ranges;\n"
            "  client_body_temp_path " +
            d +
            "/body;\n"
            "  proxy_temp_path " +
            d +
            "/proxy;\n"
            "  fastcgi_temp_path " +
            d +
            "/fastcgi;\n"
            "  uwsgi_temp_path " +
            d +
            "/uwsgi;\n"
            "  scgi_temp_path " +
            d +
            "/scgi;\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on;\n"
            "  server {\n" +
            Listens(options.hosts, port) + "    root " + options.root + ";\n" +
            (options.limit_rate > 0 ? "    limit_rate " + std::to_string(options.limit_rate) + ";\n"
                                    : std::string()) +
            options.extra_server + "\n  }\n}\n";
        dir_.Write("nginx.conf", conf);
        return ChildProcess({kNginx, "-p", d, "-c", dir_.File("nginx.conf")},
                            dir_.File("nginx.out"));
    });
}

// path is appended unchanged, so it must start with "/" and already be percent-encoded.
std::string NginxPeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the whole file anew on each call; a file that cannot be opened gives an empty list. nginx
// writes a line when a request ends, so a download still running is not in it yet.
std::vector<std::string> NginxPeer::AccessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.File("access.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool ApachePeer::Available() {
    return Executable(kApache);
}

// root is written into the configuration without quotes, so it must not contain blanks.
ApachePeer::ApachePeer(const std::string& root) {
    proc_ = StartOnFreePort(port_, "apache2", [&](uint16_t port) {
        const std::string modules = kApacheModules;
        // Only three modules are loaded: an MPM, without which apache2 does not start, authz_core
        // for the "Require" line, and dir for index.html and the redirect to the final "/". No
        // ServerName is set on purpose of that redirect, which then follows the Host line.
        std::string conf = "ServerRoot " + dir_.path() +
                           "\n"
                           "LoadModule mpm_prefork_module " +
                           modules +
                           "mod_mpm_prefork.so\n"
                           "LoadModule authz_core_module " +
                           modules +
                           "mod_authz_core.so\n"
                           "LoadModule dir_module " +
                           modules +
                           "mod_dir.so\n"
                           "Listen 127.0.0.1:" +
                           std::to_string(port) +
                           "\n"
                           "PidFile " +
                           dir_.File("httpd.pid") +
                           "\n"
                           "ErrorLog " +
                           dir_.File("error.log") +
                           "\n"
                           "User nobody\nGroup nogroup\n"
                           "DocumentRoot " +
                           root +
                           "\n"
                           "DirectoryIndex index.html\n"
                           "<Directory " +
                           root + ">\n  Require all granted\n</Directory>\n";
        dir_.Write("httpd.conf", conf);
        // -X: one process in the foreground.
        return ChildProcess({kApache, "-X", "-f", dir_.File("httpd.conf")},
                            dir_.File("apache.out"));
    });
}

std::string ApachePeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool TinyproxyPeer::Available() {
    return Executable(kTinyproxy);
}

// As with the SOCKS server, an empty user name leaves authentication out.
TinyproxyPeer::TinyproxyPeer(const PeerLogin& login) {
    proc_ = StartOnFreePort(port_, "tinyproxy", [&](uint16_t port) {
        std::string conf =
            "User nobody\nGroup nogroup\n"
            "Port " +
            std::to_string(port) +
            "\n"
            "Listen 127.0.0.1\n"
            "Timeout 60\nMaxClients 64\n"
            "Allow 127.0.0.1\n"
            "LogLevel Info\n"
            "LogFile \"" +
            dir_.File("tinyproxy.log") + "\"\n" +
            (login.user.empty() ? std::string()
                                : "BasicAuth " + login.user + " " + login.password + "\n");
        // The log file is created empty and given to user and group 65534, Debian's nobody and
        // nogroup, the same pair the configuration names. This has to happen before the start,
        // because by the time the server opens the log it can no longer write as root.
        dir_.Write("tinyproxy.conf", conf);
        // The log is written after privileges are dropped.
        dir_.Write("tinyproxy.log", "");
        ::chown(dir_.File("tinyproxy.log").c_str(), 65534, 65534);
        return ChildProcess({kTinyproxy, "-d", "-c", dir_.File("tinyproxy.conf")},
                            dir_.File("tinyproxy.out"));
    });
}

// Reads the file as it is at the moment of the call, so a test may have to wait for the line of a
// request it has just made.
std::string TinyproxyPeer::Log() const {
    return ReadFileText(dir_.File("tinyproxy.log"));
}

bool SquidPeer::Available() {
    return Executable(kSquid);
}

SquidPeer::SquidPeer(bool deny_all) {
    // Run as root, squid drops to the "proxy" user, which must write here.
    ::chmod(dir_.path().c_str(), 0777);
    // The folder's mode is changed once, before the first attempt, and serves the later attempts
    // too.
    proc_ = StartOnFreePort(port_, "squid", [&](uint16_t port) {
        std::string conf;
        conf += "http_port 127.0.0.1:" + std::to_string(port) + "\n";
        conf += "pid_filename " + dir_.File("squid.pid") + "\n";
        conf += "cache_log " + dir_.File("cache.log") + "\n";
        conf += "access_log stdio:" + dir_.File("access.log") + "\n";
        conf += "coredump_dir " + dir_.path() + "\n";
        // Nothing is kept on disk or in memory, so each request goes on to the target server, and
        // one worker is enough.
        conf += "cache deny all\ncache_mem 0 MB\nmemory_cache_shared off\nworkers 1\n";
        // By default squid waits about 30 seconds for open connections when told to end. With 0
        // seconds it ends at once, well inside the 2 seconds ChildProcess::Stop allows before
        // SIGKILL.
        conf += "pinger_enable off\nshutdown_lifetime 0 seconds\nlogfile_rotate 0\n";
        conf += "forwarded_for off\nacl loopback src 127.0.0.1\n";
        // squid takes the first http_access line that matches. Without the allow line each request
        // falls through to the final deny; with it, loopback clients never get that far.
        if (!deny_all)
            conf += "http_access allow loopback\n";
        conf += "http_access deny all\n";
        dir_.Write("squid.conf", conf);
        // -N keeps squid in one foreground process, so the pid held is the server's own.
        return ChildProcess({kSquid, "-N", "-f", dir_.File("squid.conf")}, dir_.File("squid.out"));
    });
}

SquidPeer::~SquidPeer() = default;

std::string SquidPeer::AccessLog() const {
    return ReadFileText(dir_.File("access.log"));
}

bool VsftpdPeer::Available() {
    return Executable(kVsftpd);
}

// root becomes the anonymous user's top folder, and max_rate goes straight into anon_max_rate,
// where 0 means no limit.
VsftpdPeer::VsftpdPeer(const std::string& root, int64_t max_rate) {
    proc_ = StartOnFreePort(port_, "vsftpd", [&](uint16_t port) {
        // Start of the range for passive data connections, chosen anew on each attempt. The range
        // has 21 ports: 40000 gives 40000 to 40020. Only its first port was found free.
        uint16_t pasv = FreeLoopbackPort();
        // "background=NO" keeps the server attached to the ChildProcess. Local logins and writing
        // are off, and anonymous clients are not asked for a password. Active mode stays possible,
        // but without port 20 as its source.
        std::string conf = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                           "listen_port=" +
                           std::to_string(port) +
                           "\n"
                           "background=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
                           "anon_root=" +
                           root +
                           "\n"
                           "local_enable=NO\nwrite_enable=NO\n"
                           "pasv_enable=YES\npasv_address=127.0.0.1\n"
                           "pasv_min_port=" +
                           std::to_string(pasv) +
                           "\n"
                           "pasv_max_port=" +
                           std::to_string(pasv + 20) +
                           "\n"
                           "port_enable=YES\nconnect_from_port_20=NO\n"
                           "seccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                           "xferlog_enable=NO\nuse_localtime=YES\n"
                           "anon_max_rate=" +
                           std::to_string(max_rate) +
                           "\n"
                           "vsftpd_log_file=" +
                           dir_.File("vsftpd.log") + "\n";
        dir_.Write("vsftpd.conf", conf);
        return ChildProcess({kVsftpd, dir_.File("vsftpd.conf")}, dir_.File("vsftpd.out"));
    });
}

bool ProftpdPeer::Available() {
    return Executable(kProftpd);
}

// Needs a start as root to switch to the user nobody.
ProftpdPeer::ProftpdPeer(const std::string& root) {
    proc_ = StartOnFreePort(port_, "proftpd", [&](uint16_t port) {
        // Chosen as for vsftpd: a separate port and the 20 after it, passed on as PassivePorts.
        const uint16_t pasv = FreeLoopbackPort();
        // The pid file, scoreboard and system log go into dir_, and the delay table and login
        // records are switched off, so that the server keeps its state out of the system folders.
        // "UserAlias" maps the login name anonymous to nobody, and "RequireValidShell off" is
        // needed because nobody has no login shell. DenyAll in the WRITE limit makes the tree
        // read-only.
        std::string conf = "ServerType standalone\n"
                           "Port " +
                           std::to_string(port) +
                           "\n"
                           "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                           "User nobody\nGroup nogroup\n"
                           "PidFile " +
                           dir_.File("proftpd.pid") +
                           "\n"
                           "ScoreboardFile " +
                           dir_.File("proftpd.scoreboard") +
                           "\n"
                           "SystemLog " +
                           dir_.File("proftpd.log") +
                           "\n"
                           "DelayTable none\nWtmpLog off\nTransferLog none\n"
                           "UseReverseDNS off\nAuthOrder mod_auth_unix.c\nAuthPAM off\n"
                           "UseFtpUsers off\nMaxInstances 30\n"
                           "PassivePorts " +
                           std::to_string(pasv) + " " + std::to_string(pasv + 20) +
                           "\n"
                           "<Anonymous " +
                           root +
                           ">\n"
                           "  User nobody\n  Group nogroup\n  UserAlias anonymous nobody\n"
                           "  RequireValidShell off\n"
                           "  <Limit WRITE>\n    DenyAll\n  </Limit>\n"
                           "</Anonymous>\n";
        dir_.Write("proftpd.conf", conf);
        // -n: in the foreground.
        return ChildProcess({kProftpd, "-n", "-c", dir_.File("proftpd.conf")},
                            dir_.File("proftpd.out"));
    });
}

bool PyftpdlibPeer::Available() {
    // The file check comes first, so python is not started when it is missing. The import then
    // tells whether the module is installed: a missing one makes python exit with a status other
    // than 0. Each call starts an interpreter, which costs some time.
    return Executable(kPython) && RunProgram({kPython, "-c", "import pyftpdlib"}) == 0;
}

PyftpdlibPeer::PyftpdlibPeer(const std::string& root, const PeerLogin& login, bool writable) {
    proc_ = StartOnFreePort(port_, "pyftpdlib", [&](uint16_t port) {
        // Runs the module's own command line, which serves root anonymously as long as no user is
        // given.
        std::vector<std::string> argv{
            kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root};
        if (!login.user.empty())
            argv.insert(argv.end(), {"-u", login.user, "-P", login.password});
        // "-w" applies to whichever user is served, so without a login it gives anonymous clients
        // write access.
        if (writable)
            argv.push_back("-w");
        return ChildProcess(argv, dir_.File("pyftpdlib.out"));
    });
}

namespace {

// Serves `root` anonymously; each RETR's producer stops after the limit
// and its session thread then sleeps, so the client hears nothing more.
constexpr const char* kStallingFtpServer = R"(import sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
port, root, limit = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
class Stalling:
    def __init__(self, inner):
        self.inner, self.sent = inner, 0
    def more(self):
        if self.sent >= limit:
            time.sleep(3600)
            return b""
        chunk = self.inner.more()[: limit - self.sent]
        self.sent += len(chunk)
        return chunk
class Handler(FTPHandler):
    use_sendfile = False
    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if isproducer and cmd == "RETR":
            data = Stalling(data)
        FTPHandler.push_dtp_data(self, data, isproducer, file, cmd)
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
Handler.authorizer = authorizer
ThreadedFTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

} // namespace

// Serves downloads that stall. With after_bytes at 100000 and a producer giving 65536 bytes at a
// time, the first block passes whole, the second is cut to 34464, and the third call sleeps for an
// hour. With 0 the first call already sleeps. sendfile is off because it would bypass the
// producer, and the threaded server lets other sessions go on while one sleeps.
PyftpdlibPeer::PyftpdlibPeer(const std::string& root, Stall stall) {
    const std::string script = dir_.File("stalling_ftp.py");
    // The script does not depend on the port, so it is written once, ahead of the attempts.
    dir_.Write("stalling_ftp.py", kStallingFtpServer);
    proc_ = StartOnFreePort(port_, "pyftpdlib", [&](uint16_t port) {
        // The order of the arguments must match the script, which reads port, root and limit from
        // sys.argv[1] to [3].
        return ChildProcess(
            {kPython, script, std::to_string(port), root, std::to_string(stall.after_bytes)},
            dir_.File("pyftpdlib.out"));
    });
}

} // namespace kv::test
