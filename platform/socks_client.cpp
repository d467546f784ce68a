/*
 * Builds the requests of a SOCKS CONNECT and parses the replies without touching a socket. Start()
 * picks the protocol from the level and gives the first bytes; the caller then passes whatever it
 * receives to Feed() and sends what comes back, until Done() or Failed(). phase_ names the reply
 * expected next, and in_ collects input until that reply is complete, so replies may arrive in
 * pieces of any size.
 */
#include "platform/socks_client.h"

#include <arpa/inet.h>

#include <cctype>
#include <iterator>

#include "platform/socket_errors.h"

namespace kv::plat {

namespace {

bool ParseIpv4(const std::string& s, unsigned char out[4]) {
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    for (int i = 0; i < 4; ++i)
        out[i] = b[i];
    return true;
}

// High byte first, as the protocol demands: port 443 is 0x01BB and gives 01 BB.
std::string PortBytes(uint16_t port) {
    return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

} // namespace

TSocksNegotiation::TSocksNegotiation(TSocksRequest request) : req_(std::move(request)) {}

// The code must not be 0, because Failed() tests error_ and not the phase.
void TSocksNegotiation::Fail(int code) {
    error_ = code;
    phase_ = Phase::Failed;
}

std::string TSocksNegotiation::ErrorMessage() const {
    return WSocketErrorDesc(error_);
}

std::string TSocksNegotiation::Start() {
    std::string level = req_.level;
    for (auto& c : level)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (level == "4" || level == "4A") {
        unsigned char ip[4];
        bool numeric = ParseIpv4(req_.addr, ip);
        // Plain SOCKS 4 has no field for a host name, so the caller must resolve the name
        // beforehand or use 4A.
        if (!numeric && level == "4") {
            Fail(socksHostResolutionFailed);
            return {};
        }
        if (!numeric && (req_.addr.empty() || req_.addr.size() > 255)) {
            Fail(socksHostResolutionFailed);
            return {};
        }
        // The braces make a list of bytes, version 4 and command 1 (CONNECT), not four copies of a
        // character.
        std::string out{4, 1};
        out += PortBytes(req_.port);
        if (numeric) {
            out.append(reinterpret_cast<const char*>(ip), 4);
        } else {
            out += std::string{0, 0, 0, 1};
        }
        if (req_.authenticate)
            out += req_.usercode;
        // The terminator is sent even without a user id, as the server reads up to it.
        out += '\0';
        if (!numeric) {
            out += req_.addr;
            out += '\0';
        }
        phase_ = Phase::Socks4Reply;
        return out;
    }
    if (level == "5") {
        phase_ = Phase::Socks5Method;
        // Offers two methods, 0 (no login) and 2 (user name and password); the server chooses.
        // Without authenticate only method 0 is offered.
        if (req_.authenticate)
            return std::string{5, 2, 0, 2};
        return std::string{5, 1, 0};
    }
    Fail(socksBadLevel);
    return {};
}

std::string TSocksNegotiation::Socks5ConnectRequest() {
    std::string out{5, 1, 0};
    unsigned char ip[4];
    if (ParseIpv4(req_.addr, ip)) {
        out += '\1';
        out.append(reinterpret_cast<const char*>(ip), 4);
    } else {
        // The length goes out in a single byte, hence the limit of 255.
        if (req_.addr.empty() || req_.addr.size() > 255) {
            Fail(socksHostResolutionFailed);
            return {};
        }
        out += '\3';
        out += static_cast<char>(req_.addr.size());
        out += req_.addr;
    }
    out += PortBytes(req_.port);
    phase_ = Phase::Socks5Reply;
    return out;
}

// Handles at most one reply per call. An empty result can mean that more input is needed, that the
// negotiation is done or that it failed, so callers must check Done() and Failed().
std::string TSocksNegotiation::Feed(const char* data, size_t len) {
    if (phase_ == Phase::Done) {
        leftover_.append(data, len);
        return {};
    }
    if (phase_ == Phase::Failed || phase_ == Phase::Idle)
        return {};
    in_.append(data, len);
    auto byte = [this](size_t i) { return static_cast<unsigned char>(in_[i]); };
    switch (phase_) {
    case Phase::Socks4Reply: {
        if (in_.size() < 8)
            return {};
        if (byte(0) != 0) {
            Fail(socksVersionError);
            return {};
        }
        switch (byte(1)) {
        case 90:
            break;
        case 92:
            Fail(socksNoIdentd);
            return {};
        case 93:
            Fail(socksUserCodeRejected);
            return {};
        default:
            Fail(socksRejectedOrFailed);
            return {};
        }
        // The SOCKS 4 reply is always 8 bytes; the target may have sent data right behind it.
        leftover_ = in_.substr(8);
        in_.clear();
        phase_ = Phase::Done;
        return {};
    }
    case Phase::Socks5Method: {
        if (in_.size() < 2)
            return {};
        if (byte(0) != 5) {
            Fail(socksVersionError);
            return {};
        }
        unsigned char method = byte(1);
        in_.erase(0, 2);
        if (method == 0)
            return Socks5ConnectRequest();
        // Method 2 counts only if it was offered; any other choice, including 255 for "none
        // acceptable", ends in socksAuthMethodError.
        if (method == 2 && req_.authenticate) {
            if (req_.usercode.size() > 255 || req_.password.size() > 255) {
                Fail(socksAuthenticationFailed);
                return {};
            }
            // This 1 is the version of the login exchange, which is numbered separately from SOCKS
            // 5 itself.
            std::string out{1};
            out += static_cast<char>(req_.usercode.size());
            out += req_.usercode;
            out += static_cast<char>(req_.password.size());
            out += req_.password;
            phase_ = Phase::Socks5Auth;
            return out;
        }
        Fail(socksAuthMethodError);
        return {};
    }
    case Phase::Socks5Auth: {
        if (in_.size() < 2)
            return {};
        if (byte(1) != 0) {
            Fail(socksAuthenticationFailed);
            return {};
        }
        in_.erase(0, 2);
        return Socks5ConnectRequest();
    }
    case Phase::Socks5Reply: {
        // Five bytes are needed because the fifth holds the name length when the address type is
        // 3.
        if (in_.size() < 5)
            return {};
        if (byte(0) != 5) {
            Fail(socksVersionError);
            return {};
        }
        // Indexed by the server's reply code: 5 gives socksConnectionRefused, while 9 and above
        // lie outside the table and give socksRejectedOrFailed.
        static constexpr int kReplyErrors[] = {
            0,
            socksGeneralFailure,
            socksConnectionNotAllowed,
            socksNetworkUnreachable,
            socksHostUnreachable,
            socksConnectionRefused,
            socksTtlExpired,
            socksUnknownCommand,
            socksUnknownAddressType,
        };
        unsigned char rep = byte(1);
        if (rep != 0) {
            Fail(rep < std::size(kReplyErrors) ? kReplyErrors[rep] : socksRejectedOrFailed);
            return {};
        }
        // The bound address is not used, but its size decides where the reply ends: a 3-letter
        // name makes 4 + 1 + 3 + 2 = 10 bytes, an IPv4 address also 10, an IPv6 address 22.
        size_t total;
        switch (byte(3)) {
        case 1:
            total = 4 + 4 + 2;
            break;
        case 3:
            total = 4 + 1 + byte(4) + 2;
            break;
        case 4:
            total = 4 + 16 + 2;
            break;
        default:
            Fail(socksUnknownAddressType);
            return {};
        }
        if (in_.size() < total)
            return {};
        leftover_ = in_.substr(total);
        in_.clear();
        phase_ = Phase::Done;
        return {};
    }
    default:
        return {};
    }
}

} // namespace kv::plat
