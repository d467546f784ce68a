/*
 * Translates POSIX errno values and getaddrinfo() results into one set of Winsock-style numbers,
 * and those numbers into text. A failed system call goes through ErrnoToWinsock and a failed
 * lookup through ResolverToWinsock, which hands system errors on to the former; WSocketErrorDesc
 * then words the result. For example, ECONNREFUSED becomes 10061, which reads "Connection
 * refused". SOCKS failures have codes of their own and enter only at the last step.
 */
#include "platform/socket_errors.h"

#include <cerrno>
#include <netdb.h>

namespace kv::plat {

// Several errno values can share one result, so the mapping cannot be reversed; code that needs
// the exact cause must keep the errno itself.
int ErrnoToWinsock(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    // EMFILE is the limit of the process and ENFILE that of the whole system; both come out as
    // 10024, "Too many open files".
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this case covers both, and a second
    // label for it would not compile.
    case EAGAIN:
        return WSAEWOULDBLOCK;
    // This is what a non-blocking connect() reports while it is still under way. It stays distinct
    // from WSAEWOULDBLOCK, so a caller that tests for a pending connect has to expect 10036 here,
    // not 10035.
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    // Writing to a connection the peer has closed gives EPIPE; it is reported as 10054, just like
    // a reset noticed while reading.
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    // Memory shortage has no number of its own in this set and is reported as lack of buffer
    // space.
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    // The result is the same as for a real EINVAL, so 10022 alone does not prove that an argument
    // was wrong.
    default:
        return WSAEINVAL;
    }
}

// Takes the return value of getaddrinfo(), not errno; the EAI_* numbers are a separate series and
// would be misread by ErrnoToWinsock.
int ResolverToWinsock(int gai_error) {
    switch (gai_error) {
    case 0:
        return 0;
    // A temporary failure of the name server, kept apart from "not found" so that a caller can
    // tell that a later retry may succeed.
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_NODATA:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    // EAI_SYSTEM means that the real cause is in errno, so this function must be called before any
    // other call that may overwrite errno.
    case EAI_SYSTEM:
        return ErrnoToWinsock(errno);
    // EAI_NONAME, the usual answer for an unknown host, is handled here together with the
    // remaining resolver codes.
    default:
        return WSAHOST_NOT_FOUND;
    }
}

// Expects a code already translated: a raw errno such as ECONNREFUSED matches no case and would
// lose its meaning.
std::string WSocketErrorDesc(int code) {
    switch (code) {
    case 0:
        return "No Error";
    case WSAEINTR:
        return "Interrupted system call";
    case WSAEBADF:
        return "Bad file number";
    case WSAEACCES:
        return "Permission denied";
    case WSAEFAULT:
        return "Bad address";
    case WSAEINVAL:
        return "Invalid argument";
    case WSAEMFILE:
        return "Too many open files";
    case WSAEWOULDBLOCK:
        return "Operation would block";
    case WSAEINPROGRESS:
        return "Operation now in progress";
    case WSAEALREADY:
        return "Operation already in progress";
    case WSAENOTSOCK:
        return "Socket operation on non-socket";
    case WSAEDESTADDRREQ:
        return "Destination address required";
    case WSAEMSGSIZE:
        return "Message too long";
    case WSAEPROTOTYPE:
        return "Protocol wrong type for socket";
    case WSAENOPROTOOPT:
        return "Protocol not available";
    case WSAEPROTONOSUPPORT:
        return "Protocol not supported";
    case WSAESOCKTNOSUPPORT:
        return "Socket type not supported";
    case WSAEOPNOTSUPP:
        return "Operation not supported on socket";
    case WSAEPFNOSUPPORT:
        return "Protocol family not supported";
    case WSAEAFNOSUPPORT:
        return "Address family not supported by protocol family";
    case WSAEADDRINUSE:
        return "Address already in use";
    case WSAEADDRNOTAVAIL:
        return "Address not available";
    case WSAENETDOWN:
        return "Network is down";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAENETRESET:
        return "Network dropped connection on reset";
    case WSAECONNABORTED:
        return "Connection aborted";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAENOBUFS:
        return "No buffer space available";
    case WSAEISCONN:
        return "Socket is already connected";
    case WSAENOTCONN:
        return "Socket is not connected";
    case WSAESHUTDOWN:
        return "Can't send after socket shutdown";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAEHOSTDOWN:
        return "Host is down";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAHOST_NOT_FOUND:
        return "Host not found";
    case WSATRY_AGAIN:
        return "Non-authoritative host not found";
    case WSANO_RECOVERY:
        return "Non-recoverable error";
    case WSANO_DATA:
        return "No Data Record of requested type";
    // The SOCKS codes start at 20001, clear of the 10000 and 11000 ranges, so one switch can serve
    // both families. TSocksNegotiation::ErrorMessage() gets its text here.
    case socksProtocolError:
        return "SOCKS protocol error";
    case socksVersionError:
        return "SOCKS server version error";
    case socksAuthMethodError:
        return "SOCKS authentication method not accepted";
    case socksGeneralFailure:
        return "SOCKS general server failure";
    case socksConnectionNotAllowed:
        return "SOCKS connection not allowed by ruleset";
    case socksNetworkUnreachable:
        return "SOCKS network unreachable";
    case socksHostUnreachable:
        return "SOCKS host unreachable";
    case socksConnectionRefused:
        return "SOCKS connection refused";
    case socksTtlExpired:
        return "SOCKS TTL expired";
    case socksUnknownCommand:
        return "SOCKS command not supported";
    case socksUnknownAddressType:
        return "SOCKS address type not supported";
    case socksRejectedOrFailed:
        return "SOCKS request rejected or failed";
    case socksNoIdentd:
        return "SOCKS server cannot reach client identd";
    case socksUserCodeRejected:
        return "SOCKS user code rejected";
    case socksAuthenticationFailed:
        return "SOCKS authentication failed";
    case socksHostResolutionFailed:
        return "SOCKS host name resolution failed";
    case socksBadLevel:
        return "Invalid SOCKS level";
    default:
        return "Unknown error";
    }
}

} // namespace kv::plat
