// THttpCli: the program's HTTP/1.0 client component.
//
// One GET, HEAD or POST at a time over an owned TWSocket, directly, through
// an HTTP proxy or through a SOCKS server set on the socket.  The component
// belongs to the thread that creates it: its socket events and the messages
// of its hidden window run there, and that thread must pump its loop while
// a request runs (GetAndWait and HeadAndWait do).  Another thread stops a
// request with PostAbortRequest, which hands the abort to the owner.
//
// A document ends when the server closes the connection; there is no
// chunked decoding and no keep-alive reuse.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/window_messages.h"
#include "platform/date_time.h"
#include "platform/file_stream.h"
#include "platform/socket_loop.h"
#include "platform/wsocket.h"

namespace kv {

// The streams the component reads a POST body from and writes a document to;
// they belong to the caller.
class THttpStream {
public:
    virtual ~THttpStream() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Size() const = 0;
    // A stream that takes bytes in place gives room for `count` more bytes
    // (valid until its next change), and CommitRoom counts what was put
    // there as written; other streams give nullptr.
    virtual char* WriteRoom(int64_t) { return nullptr; }
    virtual void CommitRoom(int64_t) {}
};

// A stream in memory (Data), read from and written at Position.
class THttpMemoryStream final : public THttpStream {
public:
    THttpMemoryStream() = default;
    explicit THttpMemoryStream(std::string data) : Data(std::move(data)) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Size() const override { return static_cast<int64_t>(Data.size()); }
    std::string Data;
    int64_t Position = 0;
};

// A file stream of the platform seen as an HTTP stream (not owned).
class THttpFileStream final : public THttpStream {
public:
    explicit THttpFileStream(plat::TFileStream& file) : file_(file) {}
    int64_t Read(void* buffer, int64_t count) override { return file_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return file_.Write(buffer, count); }
    int64_t Size() const override { return file_.Size(); }

private:
    plat::TFileStream& file_;
};

class EHttpException : public std::runtime_error {
public:
    EHttpException(const std::string& msg, uint16_t code)
        : std::runtime_error(msg), ErrorCode(code) {}
    uint16_t ErrorCode;
};

enum THttpRequest : uint8_t {
    HTTP_REQUEST_NONE = 0,
    HTTP_REQUEST_GET = 1,
    HTTP_REQUEST_POST = 2,
    HTTP_REQUEST_HEAD = 3,
};

enum THttpState : uint8_t {
    HTTP_STATE_READY = 0,
    HTTP_STATE_NOT_CONNECTED = 1,
    HTTP_STATE_CONNECTED = 2,
    HTTP_STATE_DNS_LOOKUP = 3,
    HTTP_STATE_DNS_LOOKUP_DONE = 4,
    HTTP_STATE_WAITING_HEADER = 5,
    HTTP_STATE_WAITING_BODY = 6,
    HTTP_STATE_ABORTING = 7,
};

// Codes of EHttpException and of RequestDoneError for local failures.
constexpr uint16_t HTTP_ERROR_BUSY = 1;
constexpr uint16_t HTTP_ERROR_NO_DATA = 2;
constexpr uint16_t HTTP_ERROR_ABORTED = 3;
constexpr uint16_t HTTP_ERROR_LINE_TOO_LONG = 4;
constexpr uint16_t HTTP_ERROR_TOO_MANY_REDIRECTS = 5;

class THttpCli {
public:
    using TNotifyEvent = std::function<void(THttpCli& sender)>;
    using TOnCommand = std::function<void(THttpCli& sender, std::string& s)>;
    using TDocDataEvent = std::function<void(THttpCli& sender, const char* buffer, int32_t len)>;
    using TCookieRcvdEvent =
        std::function<void(THttpCli& sender, const std::string& data, bool& accept)>;
    using THttpRequestDone =
        std::function<void(THttpCli& sender, THttpRequest rq_type, uint16_t error)>;
    using TSessionEvent = std::function<void(THttpCli& sender, uint16_t error)>;
    using TSocksErrorEvent =
        std::function<void(THttpCli& sender, uint16_t error, const std::string& msg)>;
    using TBeforeHeaderSendEvent = std::function<void(THttpCli& sender, const std::string& method,
                                                      std::vector<std::string>& headers)>;

    THttpCli();
    ~THttpCli();
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // Redirects followed within one request; one more ends the request with
    // HTTP_ERROR_TOO_MANY_REDIRECTS.
    static constexpr int kMaxRedirects = 20;

    plat::TWSocket Socket;

    // Both kinds of wait pump the owning thread's loop here.
    bool MultiThreaded = false;

    // Request properties, set by the caller before each request.
    std::string URL;
    std::string Port;
    std::string LocalAddr = "0.0.0.0";
    std::string Proxy;
    std::string ProxyPort = "80";
    std::string Sender;
    std::string Agent = "Mozilla/3.0 (compatible)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::string AcceptLanguage;
    std::string Reference;
    std::string Username, Password;
    std::string ProxyUsername, ProxyPassword;
    bool NoCache = false;
    plat::TDateTime ModifiedSince = 0;
    std::string Cookie;
    std::string ContentTypePost = "application/x-www-form-urlencoded";
    std::string ContentRangeBegin, ContentRangeEnd;
    THttpStream* ReceiveStream = nullptr;
    THttpStream* SendStream = nullptr;
    // The most document bytes one socket read takes and one OnDocData call
    // hands over.  8192 suits callers that parse pieces; a bulk download
    // takes more at a time, which saves system calls and acknowledgements.
    int32_t DocChunkSize = kLineBufferSize;

    // Streaming identification lines.
    uint8_t HTTPStream = 0;
    int32_t Bandwidth = 0;
    std::string ClientID, GUID, RegionData, SupportsMaximumASMBandwidth, Accept_Language,
        Icy_MetaData, PlayerCookie, Accept_Encoding, xClientGUID, Pragmarate;

    // SOCKS settings, straight on the socket.
    std::string& SocksServer() { return Socket.SocksServer; }
    std::string& SocksPort() { return Socket.SocksPort; }
    std::string& SocksLevel() { return Socket.SocksLevel; }
    std::string& SocksUsercode() { return Socket.SocksUsercode; }
    std::string& SocksPassword() { return Socket.SocksPassword; }
    plat::TSocksAuthentication& SocksAuthentication() { return Socket.SocksAuthentication; }

    // Results and the running state.
    THttpState State = HTTP_STATE_READY;
    THttpRequest RequestType = HTTP_REQUEST_NONE;
    std::string HostName, TargetHost, RequestPath, DocumentName;
    // The port of the URL (or of the last redirect), empty when it names
    // none; the Host line carries it unless it is 80.
    std::string TargetPort;
    std::string Location;
    bool Connected = false;
    std::string DnsResult;
    int32_t StatusCode = 0;
    std::string ReasonPhrase;
    // The Content-Length received (-1 = none); 64 bits, so that a length
    // beyond what a task's size holds reaches the session to be refused.
    int64_t ContentLength = -1;
    std::string ContentType;
    const std::string& AcceptRanges() const { return accept_ranges_; }
    std::vector<std::string> AuthenticateHeaders;
    std::vector<std::string> ResponseHeaders;
    int32_t ReceivedCount = 0;
    int32_t SentCount = 0;
    int32_t RequestDoneError = 0;
    bool LocationPending = false;
    bool HeaderInProgress = false;
    int32_t HeaderLineCount = 0;
    int32_t BodyChunkCount = 0;
    bool PostPending = false;

    // Events.
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnHeaderData; // the line is ResponseHeaders.back()
    TOnCommand OnCommand;      // each request line, may change it
    TNotifyEvent OnHeaderBegin, OnHeaderEnd;
    TNotifyEvent OnRequestHeaderBegin, OnRequestHeaderEnd;
    TNotifyEvent OnDocBegin;
    TDocDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDocDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    THttpRequestDone OnRequestDone;
    TNotifyEvent OnLocationChange;
    TCookieRcvdEvent OnCookie;
    TSessionEvent OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TBeforeHeaderSendEvent OnBeforeHeaderSend;

    // Start a request and pump the thread's loop until the component is
    // ready again (OnRequestDone has fired by then); raise EHttpException
    // with StatusCode when it is 400 or more (local failures give 404).
    void GetAndWait() { RequestAndWait(HTTP_REQUEST_GET); }
    void HeadAndWait() { RequestAndWait(HTTP_REQUEST_HEAD); }
    void PostAndWait() { RequestAndWait(HTTP_REQUEST_POST); }
    void RequestAndWait(THttpRequest kind);
    // Start a request and return at once.
    void StartGet() { StartRequest(HTTP_REQUEST_GET); }
    void StartRequest(THttpRequest kind);
    // Ends the running request at once; on the owning thread.
    void AbortRequest();
    // The abort from any thread while the component lives: handed to the
    // owning thread through the hidden window.
    void PostAbortRequest() const { window_.PostMessage(WM_HTTP_ABORT); }
    plat::TWindowHandle WindowHandle() const { return window_.Handle(); }

    static constexpr int32_t kLineBufferSize = 8192;

private:
    enum class LineHandlerKind : uint8_t { None, Header, Body };

    void WindowProc(uint32_t msg, uint64_t wparam, int64_t lparam);
    void ResetRequestState();
    void ResolveHost();
    void HostResolved(uint16_t error);
    void SocketConnected(uint16_t error);
    void SocketClosed(uint16_t error);
    void SocketDataReceived(uint16_t error);
    void ReceiveDocumentChunk();
    void SendNextPostChunk(uint16_t error);
    void WriteRequestHeader(const std::string& method, const std::string& version);
    void WriteCommandLine(std::string line);
    void DeliverLine(const std::string& line, const std::string& line_end);
    void ParseHeaderLine(const std::string& line, const std::string& line_end);
    void HandleLocation(const std::string& value);
    void HandleBodyData(const char* data, int32_t len, bool inStream = false);
    void FollowLocation();
    void CloseSocket();
    void ChangeState(THttpState state);
    void PostSetReady();
    void NotifyHeaderBegin();
    void NotifyHeaderEnd();
    void DeriveDocumentName();
    void UseClosedHandler(bool follow_location);

    plat::THiddenWindow window_;
    char receive_buffer_[kLineBufferSize + 1] = {};
    std::vector<char> doc_buffer_; // document reads larger than the line buffer
    int32_t receive_length_ = 0;
    std::string request_buffer_;
    std::string accept_ranges_;
    LineHandlerKind line_handler_ = LineHandlerKind::None;
    bool body_switched_ = false; // set when a header line switched to the body
    bool done_pending_ = false;  // WM_HTTP_REQUEST_DONE posted, not yet handled
    std::string proxy_port_;     // the proxy's port chosen at the request's start
    // The range the caller asked for, asked again of each redirect target.
    std::string range_begin_, range_end_;
    int redirects_ = 0;
    uint64_t request_id_ = 0; // tags this request's posted messages
};

// Free routines of the HTTP unit.
void ParseHttpUrl(const std::string& url, std::string& proto, std::string& user, std::string& pass,
                  std::string& host, std::string& port, std::string& path);
std::string BaseOfUrl(const std::string& url);
std::string ReplaceExtension(const std::string& name, const std::string& extension);
std::string FormatHttpDate(plat::TDateTime value);
// Mode 1 and 2: Base64; mode 0: one uuencoded line.
std::string EncodeBuffer(int mode, const char* bytes, int32_t length);
std::string EncodeText(int mode, const std::string& text);

// A request line fit for the connection log: the credentials of an
// "Authorization: Basic" or "Proxy-Authorization: Basic" line are replaced
// by "********"; every other line is returned unchanged.
std::string HttpLogLine(const std::string& line);

} // namespace kv
