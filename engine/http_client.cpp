/*
 * Runs HTTP/1.0 requests one at a time, driven by socket events and by messages the component
 * posts to its own window. StartRequest splits the URL, picks the server or proxy to connect to
 * and starts the name lookup; HostResolved, SocketConnected and SocketDataReceived then carry the
 * request through connection, header and document. State ties them together: a request may start
 * only at HTTP_STATE_READY, and ChangeState back to that value announces the end. A Location
 * header leads through FollowLocation to a new lookup. Document bytes go to ReceiveStream and to
 * OnDocData.
 */
#include "engine/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/codecs.h"
#include "platform/socket_errors.h"
#include "platform/text.h"

namespace kv {

namespace {

// A string shorter than the prefix compares unequal, so no length check is needed. The comparison
// is case-sensitive.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Gives an empty string where std::string::substr would throw, so fixed positions can be read from
// a short header line.
std::string Substr(const std::string& s, size_t from, size_t count = std::string::npos) {
    return from >= s.size() ? std::string() : s.substr(from, count);
}

std::string SocketErrorText(int code) {
    return plat::WSocketErrorDesc(code) + " (Error #" + std::to_string(code) + ")";
}

} // namespace

// --- streams -----------------------------------------------------------------

int64_t THttpMemoryStream::Read(void* buffer, int64_t count) {
    // The 0 returned at the end of the data is what SendNextPostChunk takes as the end of the
    // document to post.
    if (count <= 0 || Position >= Size())
        return 0;
    int64_t n = std::min(count, Size() - Position);
    std::memcpy(buffer, Data.data() + Position, static_cast<size_t>(n));
    Position += n;
    return n;
}

int64_t THttpMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    // Grows the data only when the write passes its end; a write in the middle replaces the bytes
    // there. The full count is returned, since HandleBodyData aborts the request on anything else.
    if (Position + count > Size())
        Data.resize(static_cast<size_t>(Position + count));
    std::memcpy(Data.data() + Position, buffer, static_cast<size_t>(count));
    Position += count;
    return count;
}

// --- free routines -------------------------------------------------------------

void ParseHttpUrl(const std::string& url, std::string& proto, std::string& user, std::string& pass,
                  std::string& host, std::string& port, std::string& path) {
    // On entry path is the document a relative URL starts from, on return it is the result, so the
    // old value is saved before the clearing.
    const std::string base = path;
    proto.clear();
    user.clear();
    pass.clear();
    host.clear();
    port.clear();
    path.clear();
    if (url.empty())
        return;

    // The base loses its last segment: "./c" on "/a/b.htm" gives "/a/c". Only path is set; host
    // and proto stay empty for a relative URL.
    if (StartsWith(url, "./")) {
        size_t slash = base.rfind('/');
        path = (slash == std::string::npos ? std::string("/") : base.substr(0, slash + 1)) +
               url.substr(2);
        return;
    }
    if (StartsWith(url, "../")) {
        size_t slash = base.rfind('/');
        std::string b = slash == std::string::npos ? std::string("/") : base.substr(0, slash + 1);
        std::string rest = url;
        while (StartsWith(rest, "../")) {
            // Each "../" takes one more folder off the base: "../x" on "/a/b/c.htm" starts from
            // "/a/b/", drops to "/a/" and gives "/a/x". At the root the base stays "/", however
            // many "../" follow.
            rest.erase(0, 3);
            // b ends with "/": drop its last segment.
            size_t prev = b.size() >= 2 ? b.rfind('/', b.size() - 2) : std::string::npos;
            b = prev == std::string::npos ? std::string("/") : b.substr(0, prev + 1);
        }
        path = b + rest;
        return;
    }

    std::string rest;
    bool scheme = false;
    size_t sep = url.find("://");
    if (sep != std::string::npos) {
        bool valid =
            sep > 0 && std::all_of(url.begin(), url.begin() + static_cast<long>(sep), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                       c == '.';
            });
        if (valid) {
            proto = url.substr(0, sep);
            rest = url.substr(sep + 3);
            scheme = true;
        }
    }
    if (!scheme) {
        if (StartsWith(url, "/")) {
            proto = "http";
            // "//host/x" names a host and goes on to the split below, while "/x" is a path alone
            // and leaves host empty.
            if (!StartsWith(url, "//")) {
                path = url;
                return;
            }
            rest = url.substr(2);
        } else if (plat::StartsText("http:", url)) {
            proto = "http";
            // "http:/x" has no host: everything after the colon becomes the path. The size test
            // guards the read of url[6].
            if (url.size() < 7 || url[6] != '/') {
                path = Substr(url, 5);
                return;
            }
            rest = url.substr(6);
        } else if (plat::StartsText("mailto:", url)) {
            proto = "mailto";
            rest = url.substr(url.find(':') + 1);
        } else {
            // A plain "host/path" leaves proto empty, and callers that need one put "http" there
            // themselves.
            if (sep != std::string::npos)
                proto = "http";
            rest = url;
        }
    }

    // The host part ends at the first "/" or "?", and path keeps that character: "h?q=1" gives
    // host "h" and path "?q=1".
    size_t cut = rest.find_first_of("/?");
    std::string authority = cut == std::string::npos ? rest : rest.substr(0, cut);
    if (cut != std::string::npos)
        path = rest.substr(cut);
    // The last "@" separates the login from the host, so a user name may hold one: "u@x:p@h" gives
    // user "u@x", password "p" and host "h".
    size_t at = authority.rfind('@');
    std::string hostport = at == std::string::npos ? authority : authority.substr(at + 1);
    if (at != std::string::npos) {
        std::string info = authority.substr(0, at);
        size_t colon = info.find(':');
        // Without a colon the position is npos and the whole text becomes the user, with pass left
        // empty.
        user = info.substr(0, colon);
        if (colon != std::string::npos)
            pass = info.substr(colon + 1);
    }
    size_t colon = hostport.rfind(':');
    host = hostport.substr(0, colon);
    if (colon != std::string::npos)
        port = hostport.substr(colon + 1);
}

std::string BaseOfUrl(const std::string& url) {
    size_t query = url.find('?');
    std::string head = query == std::string::npos ? url : url.substr(0, query);
    size_t last = head.find_last_of("/:");
    return last == std::string::npos ? std::string() : url.substr(0, last + 1);
}

// The extension is given without its dot: "a.exe" with "htm" gives "a.htm", and a name without a
// dot gets the extension appended.
std::string ReplaceExtension(const std::string& name, const std::string& extension) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "." + extension;
    return name.substr(0, dot + 1) + extension;
}

// Day and month names come from fixed English tables, as HTTP requires, and not from the locale.
// The time is written as given, with no zone conversion; the caller appends " GMT".
std::string FormatHttpDate(plat::TDateTime value) {
    static const char kDays[] = "MonTueWedThuFriSatSun";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    plat::DateTimeParts p = plat::DecodeDateTime(value);
    // Turns the day number into an index into kDays: Sunday 1 gives 6, Monday 2 gives 0. The index
    // times 3 is where the name starts, and "%.3s" stops after it.
    int monday_first = (plat::DayOfWeek(value) + 5) % 7; // DayOfWeek: 1 = Sunday
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d",
                  kDays + monday_first * 3, p.day, kMonths + (p.month - 1) * 3, p.year, p.hour,
                  p.minute, p.second);
    return buf;
}

std::string EncodeBuffer(int mode, const char* bytes, int32_t length) {
    if (length <= 0)
        return {};
    // Modes 1 and 2 both mean Base64; any other value gives the uuencoded line below.
    if (mode == 1 || mode == 2)
        return Base64Encode(std::string(bytes, static_cast<size_t>(length)));
    // One uuencoded line: the length character, then 6-bit groups over the
    // length rounded up to whole groups of three bytes.
    static const char kUu[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    // The first character carries the byte count: 3 bytes give 2 + 33 = 35, "#". The count starts
    // over after 64 bytes.
    std::string out(1, static_cast<char>((length - 1) % 64 + 33));
    for (int32_t i = 0; i < length; i += 3) {
        // Bytes past the end read as 0, which fills up the last group. "Cat" packs into one 24-bit
        // value whose four 6-bit parts 16, 54, 5 and 52 give "0V%T", so the line is "#0V%T".
        auto at = [&](int32_t k) { return k < length ? static_cast<unsigned char>(bytes[k]) : 0u; };
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kUu[(v >> shift) & 63];
    }
    return out;
}

std::string EncodeText(int mode, const std::string& text) {
    return EncodeBuffer(mode, text.data(), static_cast<int32_t>(text.size()));
}

// Base64 is readable by anyone, so a line with a login keeps its header name and loses the rest
// before it goes to a log. Other lines come back unchanged.
std::string HttpLogLine(const std::string& line) {
    for (const char* prefix : {"Authorization: Basic ", "Proxy-Authorization: Basic "}) {
        if (plat::StartsText(prefix, line))
            return line.substr(0, std::strlen(prefix)) + "********";
    }
    return line;
}

// --- the component -------------------------------------------------------------

THttpCli::THttpCli() : window_([this](uint32_t m, uint64_t w, int64_t l) { WindowProc(m, w, l); }) {
    // Each socket event leads to one method. The closed event is missing here because its target
    // changes during a redirect; UseClosedHandler sets it.
    Socket.OnSessionConnected = [this](plat::TWSocket&, uint16_t e) { SocketConnected(e); };
    Socket.OnDataAvailable = [this](plat::TWSocket&, uint16_t e) { SocketDataReceived(e); };
    Socket.OnDataSent = [this](plat::TWSocket&, uint16_t e) { SendNextPostChunk(e); };
    Socket.OnDnsLookupDone = [this](plat::TWSocket&, uint16_t e) { HostResolved(e); };
    Socket.OnSocksConnected = [this](plat::TWSocket&, uint16_t e) {
        if (OnSocksConnected)
            OnSocksConnected(*this, e);
    };
    Socket.OnSocksError = [this](plat::TWSocket&, uint16_t e, const std::string& msg) {
        if (OnSocksError)
            OnSocksError(*this, e, msg);
    };
    UseClosedHandler(false);
}

THttpCli::~THttpCli() {
    // Cleared first, so that a close while the members are torn down no longer calls into this
    // object.
    Socket.OnSessionClosed = nullptr;
    Socket.CancelDnsLookup();
}

// Chooses what the next close of the socket means: the end of the request, or the moment to go on
// to the redirect target. Call it before Socket.Close(), since the close triggers the handler.
void THttpCli::UseClosedHandler(bool follow_location) {
    if (follow_location)
        Socket.OnSessionClosed = [this](plat::TWSocket&, uint16_t) { FollowLocation(); };
    else
        Socket.OnSessionClosed = [this](plat::TWSocket&, uint16_t e) { SocketClosed(e); };
}

// Carries out the steps posted by the other methods, so that they run from the message loop and
// not in the middle of a socket event. request_id_ travels as wparam and ties a step to its
// request.
void THttpCli::WindowProc(uint32_t msg, uint64_t wparam, int64_t) {
    // A step posted for a request that has since been aborted or replaced
    // belongs to nobody.
    if ((msg == WM_HTTP_SET_READY || msg == WM_HTTP_RELOCATE) && wparam != request_id_)
        return;
    switch (msg) {
    case WM_HTTP_REQUEST_DONE:
        // Cleared before the handler runs, because a request started in the handler can set it
        // again.
        done_pending_ = false;
        if (OnRequestDone)
            OnRequestDone(*this, RequestType, static_cast<uint16_t>(RequestDoneError));
        break;
    case WM_HTTP_SET_READY:
        ChangeState(HTTP_STATE_READY);
        break;
    case WM_HTTP_RELOCATE:
        ResolveHost();
        break;
    case WM_HTTP_ABORT:
        AbortRequest();
        break;
    default:
        break;
    }
}

void THttpCli::ChangeState(THttpState state) {
    // Reaching READY twice, for instance when the server closes after PostSetReady has already
    // been carried out, posts no second WM_HTTP_REQUEST_DONE.
    if (State == state)
        return;
    State = state;
    if (OnStateChange)
        OnStateChange(*this);
    if (state == HTTP_STATE_READY) {
        // RequestAndWait watches this flag: State is READY already, but OnRequestDone has not run
        // until the message is served.
        done_pending_ = true;
        window_.PostMessage(WM_HTTP_REQUEST_DONE);
    }
}

// Ends the request by message instead of at once, so the code handling the current socket data can
// finish first.
void THttpCli::PostSetReady() {
    window_.PostMessage(WM_HTTP_SET_READY, request_id_);
}

void THttpCli::NotifyHeaderBegin() {
    HeaderInProgress = true;
    if (OnHeaderBegin)
        OnHeaderBegin(*this);
}

void THttpCli::NotifyHeaderEnd() {
    HeaderInProgress = false;
    if (OnHeaderEnd)
        OnHeaderEnd(*this);
}

void THttpCli::ResetRequestState() {
    ResponseHeaders.clear();
    RequestDoneError = 0;
    DocumentName.clear();
    StatusCode = 0;
    ReceivedCount = 0;
    SentCount = 0;
    HeaderLineCount = 0;
    BodyChunkCount = 0;
    ContentType.clear();
    PostPending = false;
    // -1 means that no length was announced. It must differ from 0, which makes ParseHeaderLine
    // end the request right after the header.
    ContentLength = -1;
    // The starting point for a relative Location header; HandleLocation moves it along with each
    // redirect.
    Location = URL;
    // Left over by an aborted exchange, never meant for this one.
    LocationPending = false;
    HeaderInProgress = false;
    receive_length_ = 0;
    line_handler_ = LineHandlerKind::None;
    redirects_ = 0;
}

// Throws when a request is running or a POST has no SendStream; both checks come before any state
// is changed. Failures after that are reported through StatusCode, ReasonPhrase and
// RequestDoneError.
void THttpCli::StartRequest(THttpRequest kind) {
    if (State != HTTP_STATE_READY)
        throw EHttpException("HTTP component is busy", HTTP_ERROR_BUSY);
    if (kind == HTTP_REQUEST_POST && !SendStream)
        throw EHttpException("HTTP component has nothing to post", HTTP_ERROR_NO_DATA);
    // From here on, ready and redirect messages still queued for the previous request no longer
    // match and are dropped by WindowProc.
    ++request_id_;
    // A connection the last response left open (a document of length 0
    // ends without waiting for the close) is not this request's.
    Socket.OnSessionClosed = nullptr;
    if (Socket.State() != plat::TSocketState::wsClosed)
        Socket.Close();
    UseClosedHandler(false);
    ChangeState(HTTP_STATE_NOT_CONNECTED);
    RequestType = kind;
    ResetRequestState();
    // Copies are needed because WriteRequestHeader empties the two fields and a Content-Range
    // reply fills them with other values. FollowLocation restores the wanted range from these
    // copies.
    range_begin_ = ContentRangeBegin;
    range_end_ = ContentRangeEnd;

    std::string proto, user, pass, host, port, path;
    ParseHttpUrl(URL, proto, user, pass, host, port, path);
    TargetHost = host;
    TargetPort = port;
    DocumentName = path;
    // A login in the URL replaces the one set on the component; a URL without one leaves it in
    // force.
    if (!user.empty())
        Username = user;
    if (!pass.empty())
        Password = pass;
    std::string connect_host, connect_port;
    if (!Proxy.empty()) {
        RequestPath = (proto.empty() ? std::string("http") : proto) + "://" + host +
                      (port.empty() ? std::string() : ":" + port) + path;
        std::string pproto, puser, ppass, phost, pport, ppath;
        ParseHttpUrl(Proxy, pproto, puser, ppass, phost, pport, ppath);
        connect_host = phost;
        connect_port = pport.empty() ? ProxyPort : pport;
        // Remembered because HandleLocation writes the new server's port into Port, also when a
        // proxy is in use.
        proxy_port_ = connect_port;
    } else {
        RequestPath = path;
        connect_host = host;
        connect_port = port.empty() ? std::string("80") : port;
    }
    if (RequestPath.empty())
        RequestPath = "/";
    DeriveDocumentName();
    HostName = connect_host;
    Port = connect_port;
    ResolveHost();
}

// Starts the lookup for a new request and again for each redirect. The answer arrives in
// HostResolved.
void THttpCli::ResolveHost() {
    DnsResult.clear();
    ChangeState(HTTP_STATE_DNS_LOOKUP);
    Socket.LocalAddr = LocalAddr;
    try {
        Socket.DnsLookup(HostName);
    } catch (const std::exception& e) {
        // Failures before any response are given status 404, so that RequestAndWait throws for
        // them as it does for a server's error, with ReasonPhrase as the text.
        StatusCode = 404;
        ReasonPhrase = e.what();
        Connected = false;
        ChangeState(HTTP_STATE_READY);
    }
}

void THttpCli::HostResolved(uint16_t error) {
    if (error != 0) {
        // During an abort a failed lookup is ignored, since AbortRequest sets its own result.
        if (State != HTTP_STATE_ABORTING) {
            RequestDoneError = error;
            StatusCode = 404;
            ReasonPhrase = "can't resolve hostname to IP address";
            // No connection was made, so no closed event can be relied on; the closing steps are
            // called directly.
            SocketClosed(error);
        }
        return;
    }
    DnsResult = Socket.DnsResult();
    ChangeState(HTTP_STATE_DNS_LOOKUP_DONE);
    Socket.Addr = DnsResult;
    Socket.LocalAddr = LocalAddr;
    Socket.Port = Port;
    Socket.Proto = "tcp";
    try {
        // Only an immediate failure shows up here as an exception; the outcome of the attempt
        // itself comes to SocketConnected.
        Socket.Connect();
    } catch (const plat::ESocketException& e) {
        RequestDoneError = e.ErrorCode;
        StatusCode = 404;
        ReasonPhrase = "can't connect: " + SocketErrorText(e.ErrorCode);
        Socket.Close();
        SocketClosed(static_cast<uint16_t>(e.ErrorCode));
    }
}

void THttpCli::SocketConnected(uint16_t error) {
    if (error != 0) {
        RequestDoneError = error;
        StatusCode = 404;
        ReasonPhrase = SocketErrorText(error);
        SocketClosed(error);
        return;
    }
    Connected = true;
    ChangeState(HTTP_STATE_CONNECTED);
    if (OnSessionConnected)
        OnSessionConnected(*this);
    // Set before the request is sent, so the first line of the answer already finds its handler.
    line_handler_ = LineHandlerKind::Header;
    ChangeState(HTTP_STATE_WAITING_HEADER);
    try {
        // Indexed by RequestType, so the order must match the values of THttpRequest.
        static const char* const kMethods[] = {"GET", "GET", "POST", "HEAD"};
        // Version 1.0 keeps servers from answering with chunked transfer coding, which the
        // receiving code here does not take apart.
        WriteRequestHeader(kMethods[RequestType], "1.0");
        if (RequestType == HTTP_REQUEST_POST) {
            if (OnSendBegin)
                OnSendBegin(*this);
            // Must be set before the call, because SendNextPostChunk returns at once without it.
            // Later chunks are sent from the socket's data-sent event.
            PostPending = true;
            SendNextPostChunk(0);
        }
    } catch (...) {
        CloseSocket();
    }
}

// Collects the lines first and sends them as one block, so that OnBeforeHeaderSend sees the
// complete list before anything is written. The order of the add calls is the order on the wire.
void THttpCli::WriteRequestHeader(const std::string& method, const std::string& version) {
    request_buffer_.clear();
    if (OnRequestHeaderBegin)
        OnRequestHeaderBegin(*this);
    std::vector<std::string> h;
    // The line is built even when the condition is false, so each expression passed in must also
    // work for empty or zero values.
    auto add = [&h](bool when, const std::string& line) {
        if (when)
            h.push_back(line);
    };
    add(true, method + " " + RequestPath + " HTTP/" + version);
    add(!Sender.empty(), "From: " + Sender);
    add(!Accept.empty(), "Accept: " + Accept);
    add(!Reference.empty(), "Referer: " + Reference);
    add(!AcceptLanguage.empty(), "Accept-Language: " + AcceptLanguage);
    add(method == "POST" && !ContentTypePost.empty(), "Content-Type: " + ContentTypePost);
    add(!Agent.empty(), "User-Agent: " + Agent);
    add(!Icy_MetaData.empty(), "Icy-MetaData: " + Icy_MetaData);
    add(!PlayerCookie.empty(), "PlayerCookie: " + PlayerCookie);
    add(Bandwidth >= 1, "Bandwidth: " + std::to_string(Bandwidth));
    add(!ClientID.empty(), "ClientID: " + ClientID);
    add(!GUID.empty(), "GUID: " + GUID);
    add(!RegionData.empty(), "RegionData: " + RegionData);
    add(!SupportsMaximumASMBandwidth.empty(),
        "SupportsMaximumASMBandwidth: " + SupportsMaximumASMBandwidth);
    add(true, HTTPStream == 1 ? "Connection: Keep-Alive" : "Connection: Close");
    add(!Accept_Encoding.empty(), "Accept-Encoding: " + Accept_Encoding);
    add(!xClientGUID.empty(), "Pragma: xClientGUID=" + xClientGUID);
    add(!Pragmarate.empty(), "Pragma: no-cache,rate=" + Pragmarate);
    // Names the server that holds the document, not the proxy connected to. Port 80 is left out;
    // port "8080" gives "Host: h:8080".
    add(true, "Host: " + TargetHost +
                  (TargetPort.empty() || TargetPort == "80" ? std::string() : ":" + TargetPort));
    add(NoCache, "Pragma: no-cache");
    if (method == "POST")
        add(true, "Content-Length: " + std::to_string(SendStream ? SendStream->Size() : 0));
    add(ModifiedSince != 0, "If-Modified-Since: " + FormatHttpDate(ModifiedSince) + " GMT");
    // Basic login is the Base64 text of "user:password": "a" and "b" give "YTpi".
    add(!Username.empty(), "Authorization: Basic " + EncodeText(1, Username + ":" + Password));
    add(!Proxy.empty() && !ProxyUsername.empty(),
        "Proxy-Authorization: Basic " + EncodeText(1, ProxyUsername + ":" + ProxyPassword));
    add(!Cookie.empty(), "Cookie: " + Cookie);
    if (!ContentRangeBegin.empty() || !ContentRangeEnd.empty()) {
        // Either end may be empty: begin "100" with no end gives "bytes=100-", everything from
        // byte 100 on. The fields are emptied afterwards because the answer's Content-Range is
        // stored in them.
        h.push_back("Range: bytes=" + ContentRangeBegin + "-" + ContentRangeEnd);
        ContentRangeBegin.clear();
        ContentRangeEnd.clear();
    }
    accept_ranges_.clear();
    if (OnBeforeHeaderSend)
        OnBeforeHeaderSend(*this, method, h);
    for (const auto& line : h)
        WriteCommandLine(line);
    if (OnRequestHeaderEnd)
        OnRequestHeaderEnd(*this);
    // The empty line ends the header. It passes through OnCommand like the others.
    WriteCommandLine(std::string());
    Socket.SendStr(request_buffer_);
    request_buffer_.clear();
}

void THttpCli::WriteCommandLine(std::string line) {
    if (OnCommand)
        OnCommand(*this, line);
    if (!line.empty())
        request_buffer_ += line;
    request_buffer_ += "\r\n";
}

void THttpCli::SendNextPostChunk(uint16_t) {
    // The data-sent event also comes for requests without a document to post, and after the last
    // chunk; both stop here.
    if (!PostPending || !SendStream)
        return;
    char buf[8193];
    int64_t n = SendStream->Read(buf, sizeof buf);
    // One chunk goes out per call, and its data-sent event asks for the next, so no more than one
    // piece of the document is read ahead. A read of 0 ends the posting.
    if (n > 0) {
        SentCount += static_cast<int32_t>(n);
        if (OnSendData)
            OnSendData(*this, buf, static_cast<int32_t>(n));
        Socket.Send(buf, static_cast<int>(n));
    } else {
        PostPending = false;
        if (OnSendEnd)
            OnSendEnd(*this);
    }
}

void THttpCli::SocketDataReceived(uint16_t) {
    // Large chunks skip the line buffer, but only once the header is done and no bytes are left in
    // that buffer; otherwise they would overtake the earlier ones.
    if (State == HTTP_STATE_WAITING_BODY && line_handler_ == LineHandlerKind::Body &&
        receive_length_ == 0 && DocChunkSize > kLineBufferSize) {
        ReceiveDocumentChunk();
        return;
    }
    // Unfinished lines stay in the buffer, so its size is the limit for one header line. A full
    // buffer without a line feed ends in the exception.
    int32_t room = kLineBufferSize - receive_length_;
    if (room <= 0)
        throw EHttpException("HTTP line too long", HTTP_ERROR_LINE_TOO_LONG);
    int n = Socket.Receive(receive_buffer_ + receive_length_, room);
    if (RequestType == HTTP_REQUEST_NONE || n <= 0)
        return;
    receive_length_ += n;
    // A completely filled buffer puts the zero at index kLineBufferSize, so the array needs one
    // byte more than that.
    receive_buffer_[receive_length_] = '\0';

    if (State == HTTP_STATE_WAITING_BODY) {
        int32_t len = receive_length_;
        receive_length_ = 0;
        if (line_handler_ == LineHandlerKind::Body)
            HandleBodyData(receive_buffer_, len);
        else
            PostSetReady();
        return;
    }
    body_switched_ = false;
    // Goes line by line until ParseHeaderLine sets body_switched_; what is left then belongs to
    // the document or is not wanted. An incomplete line stays at the front of the buffer for the
    // next event.
    while (receive_length_ > 0 && !body_switched_) {
        char* lf = static_cast<char*>(std::memchr(receive_buffer_, '\n', receive_length_));
        if (!lf)
            break;
        int32_t end = static_cast<int32_t>(lf - receive_buffer_);
        // Lines may end in "\r\n" or "\n" alone. The difference is kept, so that a line that turns
        // out to be document text can be restored exactly.
        bool cr = end > 0 && receive_buffer_[end - 1] == '\r';
        std::string line(receive_buffer_, static_cast<size_t>(cr ? end - 1 : end));
        // The rest moves to the front before the line is parsed, because ParseHeaderLine takes the
        // first document bytes from the start of the buffer. Source and target can overlap, hence
        // memmove.
        std::memmove(receive_buffer_, lf + 1, static_cast<size_t>(receive_length_ - end - 1));
        receive_length_ -= end + 1;
        receive_buffer_[receive_length_] = '\0';
        if (State == HTTP_STATE_WAITING_HEADER || State == HTTP_STATE_WAITING_BODY) {
            if (line_handler_ == LineHandlerKind::Header)
                ParseHeaderLine(line, cr ? "\r\n" : "\n");
            else if (line_handler_ == LineHandlerKind::Body)
                HandleBodyData((line + (cr ? "\r\n" : "\n")).data(),
                               static_cast<int32_t>(line.size() + (cr ? 2 : 1)));
            else
                PostSetReady();
        }
        // In any other state nobody expects lines: they are dropped.
    }
}

// Document bytes straight from the socket, up to DocChunkSize at a time:
// into the receive stream's own room when it has one (from the second chunk
// on, once OnDocBegin has run), else into a buffer of the component's.
void THttpCli::ReceiveDocumentChunk() {
    char* room =
        ReceiveStream && BodyChunkCount > 0 ? ReceiveStream->WriteRoom(DocChunkSize) : nullptr;
    if (!room && doc_buffer_.size() != static_cast<size_t>(DocChunkSize))
        doc_buffer_.assign(static_cast<size_t>(DocChunkSize), '\0');
    char* target = room ? room : doc_buffer_.data();
    const int n = Socket.Receive(target, DocChunkSize);
    if (RequestType == HTTP_REQUEST_NONE || n <= 0)
        return;
    // The bytes are already in the stream's memory; the commit tells it how many came, and the
    // flag passed on keeps HandleBodyData from writing them again.
    if (room)
        ReceiveStream->CommitRoom(n);
    HandleBodyData(target, n, room != nullptr);
}

void THttpCli::ParseHeaderLine(const std::string& line, const std::string& line_end) {
    if (HeaderLineCount == 0)
        NotifyHeaderBegin();
    ++HeaderLineCount;

    if (plat::StartsText("<HTML>", line)) {
        // A document without a header.
        if (ContentType.empty())
            ContentType = "text/html";
        ChangeState(HTTP_STATE_WAITING_BODY);
        line_handler_ = LineHandlerKind::Body;
        NotifyHeaderEnd();
        // The line was already taken out of the buffer, so it is put back with its own line end in
        // front of the remaining bytes.
        std::string data = line + line_end + std::string(receive_buffer_, receive_length_);
        receive_length_ = 0;
        body_switched_ = true;
        HandleBodyData(data.data(), static_cast<int32_t>(data.size()));
        return;
    }

    if (line.empty()) {
        // An empty line ends the header, in one of three ways: a redirect closes the connection
        // and goes on in FollowLocation, a length of 0 ends the request, and otherwise the
        // document follows.
        if (LocationPending) {
            NotifyHeaderEnd();
            receive_length_ = 0;
            HeaderLineCount = 0;
            BodyChunkCount = 0;
            body_switched_ = true;
            // Must come before the close, which is what calls FollowLocation.
            UseClosedHandler(true);
            Socket.Close();
        } else if (ContentLength == 0) {
            NotifyHeaderEnd();
            body_switched_ = true;
            // Nothing more will come, so the end is not left to the server's close. The socket may
            // stay open; StartRequest closes it before the next request.
            PostSetReady();
        } else {
            size_t dot = DocumentName.rfind('.');
            std::string ext = dot == std::string::npos ? std::string()
                                                       : plat::LowerCase(DocumentName.substr(dot));
            // A web page produced by a program or by an address without an extension is named as a
            // page: "get.exe" becomes "get.htm", "page" becomes "page.htm".
            if ((ext == ".exe" || ext.empty()) && ContentType == "text/html")
                DocumentName = ReplaceExtension(DocumentName, "htm");
            ChangeState(HTTP_STATE_WAITING_BODY);
            line_handler_ = LineHandlerKind::Body;
            NotifyHeaderEnd();
            body_switched_ = true;
            // Data received together with the end of the header is the first piece of the
            // document. The length is reset first, so the next receive starts at the front of the
            // buffer.
            if (receive_length_ > 0) {
                int32_t len = receive_length_;
                receive_length_ = 0;
                HandleBodyData(receive_buffer_, len);
            }
            // The rest of a server's error page is not fetched. The close leads through
            // SocketClosed to READY, with StatusCode kept.
            if (StatusCode >= 400)
                CloseSocket();
        }
        return;
    }

    ResponseHeaders.push_back(line);
    if (StartsWith(line, "HTTP/1.0") || StartsWith(line, "HTTP/1.1")) {
        // In "HTTP/1.1 404 Not Found" the code stands at positions 9 to 11 and the reason starts
        // at 13. Substr makes a missing reason an empty text.
        StatusCode = plat::StrToInt(Substr(line, 9, 3));
        ReasonPhrase = Substr(line, 13);
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        // Header names are not case-sensitive in HTTP, so they are compared in lower case. Spaces
        // after the colon are skipped.
        std::string name = plat::LowerCase(line.substr(0, colon));
        size_t v = line.find_first_not_of(' ', colon + 1);
        std::string value = v == std::string::npos ? std::string() : line.substr(v);
        if (name == "location") {
            HandleLocation(value);
        } else if (name == "content-length") {
            ContentLength = plat::StrToInt64(plat::Trim(value));
        } else if (name == "content-range") {
            // "bytes 100-199/1000": 100 and 199.
            size_t dash = value.find('-');
            size_t slash = value.find('/', dash == std::string::npos ? 0 : dash);
            if (dash == std::string::npos) {
                ContentRangeBegin = Substr(value, 6);
                ContentRangeEnd.clear();
            } else {
                // Position 6 is the first after "bytes ". In the example the dash is at 9 and the
                // slash at 13, so three characters are taken from 6 and three from 10.
                ContentRangeBegin = dash > 6 ? value.substr(6, dash - 6) : std::string();
                ContentRangeEnd =
                    Substr(value, dash + 1,
                           slash == std::string::npos ? std::string::npos : slash - dash - 1);
            }
        } else if (name == "accept-ranges") {
            accept_ranges_ = value;
        } else if (name == "content-type") {
            ContentType = plat::LowerCase(value);
        } else if (name == "www-authenticate") {
            AuthenticateHeaders.push_back(value);
        } else if (name == "set-cookie") {
            bool accept = true;
            if (OnCookie)
                OnCookie(*this, value, accept);
        }
    }
    // Called after the line's values are stored, so the handler can read both the updated fields
    // and the line itself, the last entry of ResponseHeaders.
    if (OnHeaderData)
        OnHeaderData(*this);
}

// Only works out where to go next; the move happens at the end of the header. It keeps Location as
// the full URL and RequestPath as what the request line needs: the path for a direct connection,
// the full URL for a proxy.
void THttpCli::HandleLocation(const std::string& value) {
    LocationPending = true;
    std::string proto, user, pass, host, port, path;
    std::string cur_proto, cur_user, cur_pass, cur_host, cur_port, cur_path;
    ParseHttpUrl(Location, cur_proto, cur_user, cur_pass, cur_host, cur_port, cur_path);
    if (cur_proto.empty())
        cur_proto = "http";

    if (StartsWith(value, "http://") || StartsWith(value, "ftp://")) {
        ParseHttpUrl(value, proto, user, pass, host, port, path);
        if (!user.empty() && !pass.empty()) {
            Username = user;
            Password = pass;
        } else if (!host.empty() && !plat::SameText(host, TargetHost)) {
            // The login given for this host is not handed to another one.
            Username.clear();
            Password.clear();
        }
        Port = port.empty() ? std::string("80") : port;
        if (!host.empty()) {
            TargetHost = host;
            TargetPort = port;
        }
        // HostName is what ResolveHost looks up. With a proxy it must stay the proxy's name; only
        // TargetHost changes.
        if (Proxy.empty() && !host.empty())
            HostName = host;
        // Built from its parts without the login, so a user name and password in the redirect do
        // not stay in Location.
        Location = proto + "://" + TargetHost + (port.empty() ? std::string() : ":" + port) + path;
        RequestPath = Proxy.empty() ? (path.empty() ? std::string("/") : path) : Location;
        return;
    }
    if (StartsWith(value, "/")) {
        Location = cur_proto + "://" + cur_host +
                   (cur_port.empty() ? std::string() : ":" + cur_port) + value;
        path = value;
    } else {
        Location = BaseOfUrl(Location) + value;
        std::string p2, u2, w2, h2, o2;
        path.clear();
        ParseHttpUrl(Location, p2, u2, w2, h2, o2, path);
    }
    RequestPath = Proxy.empty() ? (path.empty() ? std::string("/") : path) : Location;
}

// `inStream`: the bytes already stand in the receive stream's room.
void THttpCli::HandleBodyData(const char* data, int32_t len, bool inStream) {
    // OnDocBegin runs before the first write, so the handler can still prepare the stream that
    // takes the document.
    if (BodyChunkCount == 0 && OnDocBegin)
        OnDocBegin(*this);
    // A count above 0 tells SocketClosed to call OnDocEnd, and lets ReceiveDocumentChunk use the
    // stream's own memory.
    ++BodyChunkCount;
    ReceivedCount += len;
    if (ReceiveStream && !inStream && ReceiveStream->Write(data, len) != len) {
        // The document cannot be kept (a full disk): the request ends as
        // aborted rather than as a complete document.
        AbortRequest();
        return;
    }
    // Runs after the bytes were stored; a failed write never gets here.
    if (OnDocData)
        OnDocData(*this, data, len);
}

// The common end of a connection, also called directly when the lookup or the connection fails. An
// error of 0 leaves an earlier RequestDoneError in place.
void THttpCli::SocketClosed(uint16_t error) {
    if (error != 0)
        RequestDoneError = error;
    Connected = false;
    // The server closed before the empty line. A Location header already received is still
    // followed; otherwise the request ends with what has arrived.
    if (HeaderInProgress) {
        NotifyHeaderEnd();
        if (LocationPending && State != HTTP_STATE_ABORTING)
            FollowLocation();
        else
            PostSetReady();
        return;
    }
    if (BodyChunkCount > 0 && OnDocEnd)
        OnDocEnd(*this);
    PostSetReady();
}

void THttpCli::FollowLocation() {
    // The part from "#" on is for the reader of the page and does not belong in the file name:
    // ".../d.htm#x" is saved as "d.htm".
    std::string doc = Location.substr(0, Location.find('#'));
    DocumentName = doc;
    DeriveDocumentName();
    Connected = false;
    LocationPending = false;
    // A redirected POST goes on as a GET, without sending the document again.
    if (RequestType == HTTP_REQUEST_POST)
        RequestType = HTTP_REQUEST_GET;
    // Restored before OnLocationChange, so a close caused by that handler ends the request instead
    // of coming back here.
    UseClosedHandler(false);
    if (OnLocationChange)
        OnLocationChange(*this);
    // The handler (or an abort that closed the socket) ended the request.
    if (State == HTTP_STATE_READY || State == HTTP_STATE_ABORTING)
        return;
    // The redirect's own header values must not mix with the next answer; an old ContentLength of
    // 0, for instance, would end it after its header.
    ResponseHeaders.clear();
    HeaderLineCount = 0;
    BodyChunkCount = 0;
    ContentLength = -1;
    ContentType.clear();
    StatusCode = 0;
    if (!Proxy.empty())
        Port = proxy_port_;
    // Stops pages that redirect to each other forever. kMaxRedirects redirects are followed; the
    // next one ends the request with an error.
    if (++redirects_ > kMaxRedirects) {
        StatusCode = 404;
        ReasonPhrase = "Too many redirects";
        RequestDoneError = HTTP_ERROR_TOO_MANY_REDIRECTS;
        ChangeState(HTTP_STATE_READY);
        return;
    }
    // The document moved, the part of it wanted did not.
    ContentRangeBegin = range_begin_;
    ContentRangeEnd = range_end_;
    // Posted, because the socket is still busy with its closed event. The id lets an abort in the
    // meantime cancel the step.
    window_.PostMessage(WM_HTTP_RELOCATE, request_id_);
}

void THttpCli::CloseSocket() {
    Socket.Close();
}

void THttpCli::AbortRequest() {
    // With no request running only a connection left open is closed; status and error of the last
    // request stay as they are.
    if (State == HTTP_STATE_READY) {
        if (Socket.State() != plat::TSocketState::wsClosed)
            Socket.Close();
        return;
    }
    // Must be read before ChangeState overwrites State.
    bool lookup_running = State == HTTP_STATE_DNS_LOOKUP;
    ++request_id_; // a redirect already posted is not followed
    // Set before the lookup is cancelled and the socket closed, since HostResolved, SocketClosed
    // and FollowLocation check for it in the events these calls may cause.
    ChangeState(HTTP_STATE_ABORTING);
    Socket.CancelDnsLookup();
    StatusCode = 404;
    ReasonPhrase = "Connection aborted on request";
    RequestDoneError = HTTP_ERROR_ABORTED;
    // During a lookup there is no connection whose close could report the end, so the closing
    // steps are called here.
    if (lookup_running)
        SocketClosed(0);
    else
        Socket.Close();
    // READY is set at once, so a new request can follow immediately. A ready message posted by
    // SocketClosed then changes nothing, or carries an id the new request has outdated.
    ChangeState(HTTP_STATE_READY);
}

// Serves messages until the request is READY and OnRequestDone has been delivered, so other
// handlers of the thread can run during the wait. Throws for any status from 400 up, including the
// 404 set for lookup, connection and abort failures.
void THttpCli::RequestAndWait(THttpRequest kind) {
    StartRequest(kind);
    // A quit taken here belongs to nobody waiting: the wait goes on.
    while (State != HTTP_STATE_READY || done_pending_)
        plat::ProcessMessages(-1);
    if (StatusCode >= 400)
        throw EHttpException(ReasonPhrase, static_cast<uint16_t>(StatusCode));
}

// Turns a path or URL into a file name: "/a/b.zip?x=/y" becomes "b.zip". The query goes first, so
// its slashes do not count; an empty path or one ending in "/" becomes "document.htm".
void THttpCli::DeriveDocumentName() {
    DocumentName = DocumentName.substr(0, DocumentName.find('?'));
    if (DocumentName.empty() || DocumentName.back() == '/') {
        DocumentName = "document.htm";
        return;
    }
    size_t slash = DocumentName.rfind('/');
    if (slash != std::string::npos)
        DocumentName = DocumentName.substr(slash + 1);
    // Keeps the first 255 bytes; a longer name loses its end, extension included.
    if (DocumentName.size() > 255)
        DocumentName.resize(255);
    DocumentName = DocumentName.substr(0, DocumentName.find('?'));
}

} // namespace kv
