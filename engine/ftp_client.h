// TFtpClient: the program's FTP client component.
//
// One control connection and, for a transfer, one data connection (passive
// with PASV, or active with PORT), both TWSocket objects, directly, through
// an FTP proxy (the user name carries "@" and the target host) or through a
// SOCKS 4, 4A or 5 server.  Commands go out asynchronously; each final
// reply is checked against the codes the command accepts.  Several commands
// can be chained into one request (the Start... calls with "Full" or
// "Resume" in their names) that runs step by step in a fixed order.  The
// synchronous calls (Open, User, Pass, ...) start one request and pump the
// owning thread's loop until the component is ready again or Timeout
// seconds pass without a reply or data ("426 Timeout").
//
// The component belongs to the thread that creates it: its sockets, its
// hidden window and all its events run there.  PostAbort hands an abort
// from any other thread to the owner.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/window_messages.h"
#include "platform/file_stream.h"
#include "platform/socket_loop.h"
#include "platform/wsocket.h"

namespace kv {

// Local refusals of the component ("FTP component not ready", ...).
class FtpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TFtpShareMode : uint8_t {
    ftpShareCompat,
    ftpShareExclusive,
    ftpShareDenyWrite,
    ftpShareDenyRead,
    ftpShareDenyNone,
};

enum class TFtpConnectionType : uint8_t { ftpDirect, ftpProxy, ftpSocks4, ftpSocks4A, ftpSocks5 };

// TFtpOptions is a set of these bits.
constexpr uint8_t ftpAcceptLF = 1;
constexpr uint8_t ftpNoAutoResumeAt = 2;

// States of the component.
constexpr uint8_t FTP_STATE_NOT_CONNECTED = 0;
constexpr uint8_t FTP_STATE_READY = 1;
constexpr uint8_t FTP_STATE_INTERNAL_READY = 2;
constexpr uint8_t FTP_STATE_DNS_LOOKUP = 3;
constexpr uint8_t FTP_STATE_CONNECTED = 4;
constexpr uint8_t FTP_STATE_ABORT = 5;
constexpr uint8_t FTP_STATE_WAITING_BANNER = 7;
constexpr uint8_t FTP_STATE_WAITING_RESPONSE = 8;

// Request kinds reported to OnRequestDone.
using TFtpRequest = uint8_t;
constexpr TFtpRequest ftpOpenAsync = 1;
constexpr TFtpRequest ftpUserAsync = 2;
constexpr TFtpRequest ftpPassAsync = 3;
constexpr TFtpRequest ftpCwdAsync = 4;
constexpr TFtpRequest ftpConnectAsync = 5;
constexpr TFtpRequest ftpReceiveAsync = 6; // connect ... RETR, QUIT
constexpr TFtpRequest ftpDirAsync = 7;
constexpr TFtpRequest ftpLsAsync = 8;
constexpr TFtpRequest ftpPortAsync = 9;
constexpr TFtpRequest ftpGetAsync = 10;
constexpr TFtpRequest ftpDirectoryAsync = 11; // connect ... LIST, QUIT
constexpr TFtpRequest ftpLsFullAsync = 12;    // connect ... NLST, QUIT
constexpr TFtpRequest ftpSystemAsync = 13;    // connect ... SYST, QUIT
constexpr TFtpRequest ftpSystAsync = 14;
constexpr TFtpRequest ftpQuitAsync = 15;
constexpr TFtpRequest ftpAbortXferAsync = 16;
constexpr TFtpRequest ftpSizeAsync = 17;
constexpr TFtpRequest ftpPwdAsync = 32;
constexpr TFtpRequest ftpQuoteAsync = 33;
constexpr TFtpRequest ftpCDupAsync = 34;
constexpr TFtpRequest ftpTypeSetAsync = 37;
constexpr TFtpRequest ftpRestAsync = 38;
constexpr TFtpRequest ftpRestGetAsync = 39;
constexpr TFtpRequest ftpRestartGetAsync = 40; // connect ... REST, RETR, QUIT

class TFtpClient {
public:
    using TFtpDisplay = std::function<void(TFtpClient& sender, std::string& msg)>;
    using TFtpCommand = std::function<void(TFtpClient& sender, std::string& cmd)>;
    using TNotifyEvent = std::function<void(TFtpClient& sender)>;
    using TFtpProgress = std::function<void(TFtpClient& sender, int32_t count, bool& abort)>;
    using TFtpSessionEvent = std::function<void(TFtpClient& sender, uint16_t error)>;
    using TFtpRequestDone =
        std::function<void(TFtpClient& sender, TFtpRequest rq_type, uint16_t error)>;

    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    plat::TWSocket ControlSocket;
    plat::TWSocket DataSocket;

    // Settings, set by the caller before a request.
    int32_t Timeout = 15; // seconds of silence a synchronous call allows; 0 none
    bool MultiThreaded = false;
    std::string HostName;
    std::string Port = "ftp";
    std::string LocalAddr = "0.0.0.0";
    std::string UserName;
    std::string PassWord;
    std::string HostDirName;
    std::string HostFileName;
    bool DisplayFileFlag = false;
    uint8_t Options = ftpAcceptLF;
    std::string ProxyServer;
    std::string ProxyPort = "ftp"; // the FTP proxy's port
    int32_t ResumePosition = 0;
    bool PassiveData = false;

    const std::string& LocalFileName() const { return local_file_name_; }
    // A non-empty name makes the local stream the component's own again.
    void SetLocalFileName(const std::string& name);
    // The caller's stream (not owned) for the next transfers; nullptr none.
    void SetLocalStream(plat::TFileStream* stream);
    plat::TFileStream* LocalStream() const { return local_stream_; }

    bool Binary() const { return type_ == 'I'; }
    void SetBinary(bool binary) { type_ = binary ? 'I' : 'A'; }
    TFtpShareMode ShareMode() const;
    void SetShareMode(TFtpShareMode mode);
    TFtpConnectionType ConnectionType() const { return connection_type_; }
    // Refused with "FTP component connected" while connected.
    void SetConnectionType(TFtpConnectionType type);
    // For ftpDirect PassiveData takes the value; otherwise it stays on.
    void SetPassive(bool passive);

    // SOCKS settings, written to both sockets, read from the control socket.
    const std::string& SocksServer() const { return ControlSocket.SocksServer; }
    const std::string& SocksPort() const { return ControlSocket.SocksPort; }
    const std::string& SocksUserCode() const { return ControlSocket.SocksUsercode; }
    const std::string& SocksPassword() const { return ControlSocket.SocksPassword; }
    void SetSocksServer(const std::string& v);
    void SetSocksPort(const std::string& v);
    void SetSocksUserCode(const std::string& v);
    void SetSocksPassword(const std::string& v);

    // Results.
    uint8_t State = FTP_STATE_READY;
    int32_t StatusCode = 0;
    int32_t ReplyError = 0;
    std::string LastReply;
    const std::string& ErrorMessage() const { return error_message_; }
    std::string ReplyDirectory;
    int32_t RemoteSize = 0;
    int32_t TransferCount = 0;
    // Bytes of the chunk read last.  OnProgress fires before each read and
    // once more when the data connection closes after a chunk, so a handler
    // that counts LastChunkSize and clears it sees every byte once.
    int32_t LastChunkSize = 0;
    uint16_t DataSocketError = 0;
    bool Connected = false;
    TFtpRequest RequestType = 0;

    // Events.
    TFtpDisplay OnDisplay;
    TFtpDisplay OnDisplayFile;
    TFtpCommand OnCommand;
    TNotifyEvent OnResponse;
    TFtpProgress OnProgress;
    TFtpSessionEvent OnSessionConnected;
    TFtpSessionEvent OnSessionClosed;
    TFtpRequestDone OnRequestDone;
    TNotifyEvent OnStateChange;

    // Synchronous calls: true when the request ended with ReplyError 0; a
    // local refusal gives false without touching StatusCode.
    bool Open() { return RunAndWait(&TFtpClient::StartOpen); }
    bool User() { return RunAndWait(&TFtpClient::StartUser); }
    bool Pass() { return RunAndWait(&TFtpClient::StartPass); }
    bool Connect() { return RunAndWait(&TFtpClient::StartConnect); }
    bool Cwd() { return RunAndWait(&TFtpClient::StartCwd); }
    bool SendType() { return RunAndWait(&TFtpClient::StartType); }
    bool Abort() { return RunAndWait(&TFtpClient::AbortConnections); }
    bool Dir() { return RunAndWait(&TFtpClient::StartList); }
    bool Ls() { return RunAndWait(&TFtpClient::StartNlst); }
    bool Size() { return RunAndWait(&TFtpClient::StartSize); }
    bool FetchSize() { return RunAndWait(&TFtpClient::StartFullSize); }
    bool Get() { return RunAndWait(&TFtpClient::StartReceive); }
    bool ResumeGet() { return RunAndWait(&TFtpClient::StartResumeGet); }
    bool Quit() { return RunAndWait(&TFtpClient::StartQuit); }
    bool RunAndWait(void (TFtpClient::*starter)());
    bool WaitUntilReady();

    // Request starters: each returns at once; OnRequestDone follows.  They
    // raise FtpException for a local refusal.
    void StartOpen();
    void StartUser();
    void StartPass();
    void StartCwd();
    void StartCdup();
    void StartType();
    void StartTypeBinary();
    void StartTypeAscii();
    void StartSyst();
    void StartPwd();
    void StartQuote(); // LocalFileName sent as the command
    void StartRest();
    void StartAbor();
    void StartQuit();
    void StartSize();
    void StartConnect();       // connect, USER, PASS
    void StartDataPort();      // PORT or PASV
    void StartList();          // data port, LIST
    void StartNlst();          // data port, NLST
    void StartReceive();       // data port, RETR
    void StartResumeGet();     // data port, REST, RETR
    void StartFullGet();       // connect ... TYPE, data port, RETR, QUIT
    void StartFullResumeGet(); // connect ... TYPE, data port, REST, RETR, QUIT
    void StartFullList();      // connect ... CWD, data port, LIST, QUIT
    void StartFullNlst();      // connect ... CWD, data port, NLST, QUIT
    void StartFullSyst();      // connect, USER, PASS, SYST, QUIT
    void StartFullSize();      // connect, USER, PASS, CWD, SIZE, QUIT
    // Closes both connections at once; the running request ends.
    void AbortConnections();
    // The abort from any thread while the component lives.
    void PostAbort() const { window_.PostMessage(WM_FTP_ABORT); }
    // The abort through a copy of WindowHandle(): safe from any thread even
    // when the component may be gone (the message is then dropped).
    static bool PostAbort(const plat::TWindowHandle& window) {
        return window.PostMessage(WM_FTP_ABORT);
    }
    plat::TWindowHandle WindowHandle() const { return window_.Handle(); }

    // Size of a local file, -1 when there is none.
    static int32_t GetFileSize(const std::string& name);

private:
    enum class ReplyKind : uint8_t { None, Next, TransferFirst, TransferFinal };

    void WindowProc(uint32_t msg, uint64_t wparam, int64_t lparam);
    void SetState(uint8_t state);
    void CheckReady();
    [[noreturn]] void HandleFtpError(const std::string& msg);
    void Display(std::string msg);
    void SendCommand(std::string cmd);
    void StartCommand(TFtpRequest kind, const std::string& text,
                      std::initializer_list<int32_t> accepted, ReplyKind handler = ReplyKind::Next);
    void StartSteps(TFtpRequest kind, uint32_t steps);
    void RunNextStep();
    void RunStep(uint8_t step);
    void EndRequest(int32_t error);
    void FinishRequest(int32_t error);
    void FailRequest(int32_t code, const std::string& reply);

    void ConnectControl(TFtpRequest kind);
    void ControlDnsDone(uint16_t error);
    void ControlConnected(uint16_t error);
    void ControlClosed(uint16_t error);
    void ControlDataReceived();
    void HandleReplyLine(const std::string& line);
    void NextReply(const std::string& line);
    void ParseReplyResults(const std::string& line);

    void DataPort(TFtpRequest kind);
    void StartTransfer(const std::string& cmd, TFtpRequest kind);
    bool OpenTransferStream();
    void DropStream();
    void TransferFirstReply(const std::string& line);
    void TransferFinalReply(const std::string& line);
    void DataSessionAvailable();
    void DataReceived();
    void DataClosed(uint16_t error);
    void CheckTransferEnd();
    void ReportTransferDone();
    void CloseDataConnection();
    void NotifyProgress(bool& abort);

    plat::THiddenWindow window_;
    plat::TWSocket listen_socket_; // the active-mode listener
    std::string local_file_name_;
    std::unique_ptr<plat::TFileStream> own_stream_;
    plat::TFileStream* local_stream_ = nullptr;
    plat::TFileStream* caller_stream_ = nullptr;
    char type_ = 'I';
    uint16_t share_flags_ = 16;
    TFtpConnectionType connection_type_ = TFtpConnectionType::ftpDirect;

    std::string error_message_;
    std::string reply_buffer_;
    std::string saved_reply_;
    int32_t saved_code_ = -1;
    std::string pasv_reply_;
    std::string transfer_command_;
    std::string last_command_; // first word of the command sent last
    int32_t accepted_[16] = {};
    ReplyKind reply_handler_ = ReplyKind::None;
    bool request_done_ = true;
    bool done_pending_ = false;
    uint64_t request_id_ = 0;

    uint32_t pending_steps_ = 0;
    uint8_t last_step_ = 0;
    bool multi_step_ = false;
    bool aborted_ = false; // an abort met a running multi-step request

    bool transfer_reply_done_ = false;
    bool data_closed_ = false;
    bool in_transfer_ = false;
    uint64_t start_tick_ = 0, end_tick_ = 0;
    uint64_t deadline_ = 0;
};

// A command line fit for the connection log: "PASS ********" for a PASS
// command, whatever the case of its word; every other line unchanged.
std::string FtpLogLine(const std::string& line);

} // namespace kv
