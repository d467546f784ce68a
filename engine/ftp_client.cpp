/*
 * Runs FTP requests over a control socket and a data socket, driven by socket events and window
 * messages. A request is either one command or a bit mask of numbered steps; RunNextStep starts
 * the lowest pending step, a reply handler judges the answer, and EndRequest moves on to the next
 * step or hands over to FinishRequest, which posts the completion notice. State, request_done_ and
 * in_transfer_ are shared by the handlers and decide whether a late event still counts, so they
 * are set before sockets are closed or commands sent. RunAndWait turns this into a blocking call
 * by pumping messages until the notice is delivered.
 */
#include "engine/ftp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/socket_errors.h"

namespace kv {

namespace {

// Steps of a multi-step request, numbered in the order they run.
constexpr uint8_t kStepConnect = 1;
constexpr uint8_t kStepUser = 2;
constexpr uint8_t kStepPass = 3;
constexpr uint8_t kStepCwd = 4;
constexpr uint8_t kStepCdup = 5;
constexpr uint8_t kStepType = 6;
constexpr uint8_t kStepDataPort = 7;
// REST has to come directly before RETR: RunNextStep keeps the resume position only when the step
// before RETR was REST and the server answered 350.
constexpr uint8_t kStepRest = 8;
constexpr uint8_t kStepRetr = 9;
constexpr uint8_t kStepList = 12;
constexpr uint8_t kStepNlst = 13;
constexpr uint8_t kStepSyst = 14;
constexpr uint8_t kStepSize = 19;
constexpr uint8_t kStepQuit = 24;
// Upper bound of the scan in RunNextStep. Step numbers must stay within 1 to 32, because Bit maps
// them onto a 32-bit mask.
constexpr uint8_t kLastStep = 24;

// Step 1 is bit 0, so step 9 gives 1 << 8 = 256. Step 0 is not valid, as the shift count would be
// negative.
constexpr uint32_t Bit(uint8_t step) {
    return 1u << (step - 1);
}

// One byte is held back when reading, so at most 4095 bytes of an unfinished reply line are kept.
constexpr int kReplyBufferSize = 4096;
constexpr int kDataChunk = 4096;

// The number at the start of a reply (leading blanks and a sign allowed);
// false when the line does not start with one.
bool ReplyCode(const std::string& line, int32_t& code) {
    // On failure code is left untouched, which is why callers set it to 0 first.
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    size_t start = i;
    int64_t value = 0;
    // At most nine digits are read, so the value fits an int32_t whatever the server sends.
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && i - start < 9) {
        value = value * 10 + (line[i] - '0');
        ++i;
    }
    if (i == start)
        return false;
    code = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// A final reply line begins with a digit and its number is not followed by
// "-".
bool IsFinalReply(const std::string& line) {
    // "220-Welcome" is a continuation and "220 Ready" is final. A line that starts with a blank or
    // a letter counts as continuation text.
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
        return false;
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    return i >= line.size() || line[i] != '-';
}

// The second number of a line ("213 123456"), as a signed 32-bit value; 0
// when it is missing or out of range.
int32_t SecondNumber(const std::string& line) {
    // Skips the reply code, then everything up to the next digit. For "213 123456" the parse
    // starts at the 1.
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    while (i < line.size() && !std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    int32_t value = 0;
    auto res = std::from_chars(line.data() + i, line.data() + line.size(), value);
    // from_chars reports both a missing number and one above 2147483647 as an error, so "213
    // 3000000000" gives 0.
    return res.ec == std::errc() ? value : 0;
}

// The first quoted text of a reply; a doubled quote stands for one quote.
std::string QuotedText(const std::string& line) {
    // For example, 257 "/a""b" created yields /a"b. Without a closing quote the rest of the line
    // is taken, and without an opening one the result is empty.
    size_t i = line.find('"');
    if (i == std::string::npos)
        return {};
    std::string out;
    for (++i; i < line.size(); ++i) {
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                break;
            }
        } else {
            out += line[i];
        }
    }
    return out;
}

// The data port of a 227 reply: after "(" four numbers are skipped, then
// high byte "," low byte.  0 when the reply does not hold one.
int PasvPort(const std::string& reply) {
    // Reads "(10,0,0,5,19,137)" as port 19 * 256 + 137 = 5001. The first four numbers are
    // range-checked but not used; the data connection goes to the address of the control
    // connection.
    size_t i = reply.find('(');
    if (i == std::string::npos)
        return 0;
    int numbers[6];
    const char* p = reply.data() + i + 1;
    const char* end = reply.data() + reply.size();
    for (int k = 0; k < 6; ++k) {
        while (p < end && *p == ' ')
            ++p;
        auto res = std::from_chars(p, end, numbers[k]);
        // Each number must fit one byte, which keeps the resulting port at 65535 or below.
        if (res.ec != std::errc() || numbers[k] < 0 || numbers[k] > 255)
            return 0;
        p = res.ptr;
        // A comma is required after the first five numbers only; what follows the sixth is not
        // looked at.
        if (k < 5) {
            if (p >= end || *p != ',')
                return 0;
            ++p;
        }
    }
    return numbers[4] * 256 + numbers[5];
}

// Shapes a socket error like a server reply, so that it can stand in LastReply and be shown in the
// same way.
std::string SocketErrorReply(int code) {
    return "500 " + plat::WSocketErrorDesc(code) + " (Winsock error #" + std::to_string(code) + ")";
}

} // namespace

// The command word is compared in upper case and after leading blanks, so " pass secret" is masked
// as well. Lines with another first word come back unchanged.
std::string FtpLogLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::string word;
    while (i < line.size() && line[i] != ' ')
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    return word == "PASS" ? "PASS ********" : line;
}

// The control socket's handlers stay in place for the life of the object. Those of the data socket
// are set by StartTransfer and cleared by DataPort, because they belong to one transfer.
TFtpClient::TFtpClient()
    : window_([this](uint32_t m, uint64_t w, int64_t l) { WindowProc(m, w, l); }) {
    ControlSocket.OnDnsLookupDone = [this](plat::TWSocket&, uint16_t e) { ControlDnsDone(e); };
    ControlSocket.OnSessionConnected = [this](plat::TWSocket&, uint16_t e) { ControlConnected(e); };
    ControlSocket.OnDataAvailable = [this](plat::TWSocket&, uint16_t) { ControlDataReceived(); };
    ControlSocket.OnSessionClosed = [this](plat::TWSocket&, uint16_t e) { ControlClosed(e); };
    listen_socket_.OnSessionAvailable = [this](plat::TWSocket&, uint16_t) {
        DataSessionAvailable();
    };
}

// The handlers capture this, so they are detached before the members are destroyed; otherwise a
// socket closing during destruction could call back into a half-destroyed object.
TFtpClient::~TFtpClient() {
    ControlSocket.OnSessionClosed = nullptr;
    DataSocket.OnSessionClosed = nullptr;
    DataSocket.OnSessionConnected = nullptr;
    listen_socket_.OnSessionAvailable = nullptr;
}

// A file name and a caller's stream exclude each other: setting one drops the other. An empty name
// leaves the stream in place, just as a null stream leaves the name.
void TFtpClient::SetLocalFileName(const std::string& name) {
    local_file_name_ = name;
    if (!name.empty())
        caller_stream_ = nullptr;
}

void TFtpClient::SetLocalStream(plat::TFileStream* stream) {
    caller_stream_ = stream;
    if (stream)
        local_file_name_.clear();
}

// Inverse of SetShareMode. A flag value outside 0, 32, 48 and 64 reads as exclusive, including the
// 16 that SetShareMode stores for it.
TFtpShareMode TFtpClient::ShareMode() const {
    switch (share_flags_) {
    case 0:
        return TFtpShareMode::ftpShareCompat;
    case 32:
        return TFtpShareMode::ftpShareDenyWrite;
    case 48:
        return TFtpShareMode::ftpShareDenyRead;
    case 64:
        return TFtpShareMode::ftpShareDenyNone;
    default:
        return TFtpShareMode::ftpShareExclusive;
    }
}

void TFtpClient::SetShareMode(TFtpShareMode mode) {
    switch (mode) {
    case TFtpShareMode::ftpShareCompat:
        share_flags_ = 0;
        break;
    case TFtpShareMode::ftpShareDenyWrite:
        share_flags_ = 32;
        break;
    case TFtpShareMode::ftpShareDenyRead:
        share_flags_ = 48;
        break;
    case TFtpShareMode::ftpShareDenyNone:
        share_flags_ = 64;
        break;
    default:
        share_flags_ = 16;
    }
}

// Only allowed while disconnected; HandleFtpError throws, so a refused call changes nothing. The
// proxy and the SOCKS types force passive mode, since the listening socket of active mode does not
// go through them.
void TFtpClient::SetConnectionType(TFtpConnectionType type) {
    if (Connected)
        HandleFtpError("FTP component connected");
    connection_type_ = type;
    std::string level;
    switch (type) {
    case TFtpConnectionType::ftpProxy:
        PassiveData = true;
        break;
    case TFtpConnectionType::ftpSocks4:
        level = "4";
        break;
    case TFtpConnectionType::ftpSocks4A:
        level = "4A";
        break;
    case TFtpConnectionType::ftpSocks5:
        level = "5";
        break;
    default:
        // An unknown type falls back to a direct connection.
        connection_type_ = TFtpConnectionType::ftpDirect;
    }
    // Both sockets get the same settings, so the data connection takes the same route as the
    // control connection. For the types without a SOCKS level authentication is switched off,
    // while the level set earlier stays.
    auto auth = plat::TSocksAuthentication::socksNoAuthentication;
    if (!level.empty()) {
        PassiveData = true;
        auth = plat::TSocksAuthentication::socksAuthenticateUsercode;
        ControlSocket.SocksLevel = level;
        DataSocket.SocksLevel = level;
    }
    ControlSocket.SocksAuthentication = auth;
    DataSocket.SocksAuthentication = auth;
}

void TFtpClient::SetPassive(bool passive) {
    // Active mode can only be chosen for a direct connection; with the other types the argument is
    // ignored.
    PassiveData = connection_type_ == TFtpConnectionType::ftpDirect ? passive : true;
}

void TFtpClient::SetSocksServer(const std::string& v) {
    ControlSocket.SocksServer = v;
    DataSocket.SocksServer = v;
}
void TFtpClient::SetSocksPort(const std::string& v) {
    ControlSocket.SocksPort = v;
    DataSocket.SocksPort = v;
}
void TFtpClient::SetSocksUserCode(const std::string& v) {
    ControlSocket.SocksUsercode = v;
    DataSocket.SocksUsercode = v;
}
void TFtpClient::SetSocksPassword(const std::string& v) {
    ControlSocket.SocksPassword = v;
    DataSocket.SocksPassword = v;
}

// Gives -1 for an empty name, a missing file or a size beyond INT32_MAX. RunNextStep turns -1 into
// 0, which means no resume.
int32_t TFtpClient::GetFileSize(const std::string& name) {
    if (name.empty() || !plat::FileExists(name))
        return -1;
    int64_t size = plat::FileSizeOf(name);
    return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

// ---- the request machinery ----

void TFtpClient::WindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    if (msg == WM_FTP_REQUEST_DONE) {
        // Notices of an earlier request may still sit in the queue. Only the one with the current
        // number is delivered, and only once.
        if (wparam != request_id_ || !done_pending_)
            return;
        // Cleared before the handler runs, so that a request the handler starts can mark its own
        // notice as pending.
        done_pending_ = false;
        if (OnRequestDone)
            OnRequestDone(*this, RequestType, static_cast<uint16_t>(lparam));
    } else if (msg == WM_FTP_ABORT) {
        AbortConnections();
    }
}

void TFtpClient::SetState(uint8_t state) {
    // Observers hear about changes only, so setting the same state twice raises no second event.
    if (State == state)
        return;
    State = state;
    if (OnStateChange)
        OnStateChange(*this);
}

// Throws and never returns, so the checks that call it need no return of their own.
void TFtpClient::HandleFtpError(const std::string& msg) {
    throw FtpException(msg);
}

// INTERNAL_READY is the state between two steps of a running request; it is accepted so that the
// next step can send its command.
void TFtpClient::CheckReady() {
    if (State != FTP_STATE_READY && State != FTP_STATE_INTERNAL_READY)
        HandleFtpError("FTP component not ready");
}

void TFtpClient::Display(std::string msg) {
    if (OnDisplay)
        OnDisplay(*this, msg);
}

void TFtpClient::SendCommand(std::string cmd) {
    if (OnCommand)
        OnCommand(*this, cmd);
    Display("> " + cmd);
    // The command is reported and displayed even when the socket is not connected; in that case
    // nothing is sent.
    if (ControlSocket.State() == plat::TSocketState::wsConnected)
        ControlSocket.SendStr(cmd + "\r\n");
}

void TFtpClient::StartCommand(TFtpRequest kind, const std::string& text,
                              std::initializer_list<int32_t> accepted, ReplyKind handler) {
    // ABOR, STAT and QUIT may be sent while another command is awaiting its reply, so they skip
    // the ready and connected checks.
    if (text != "ABOR" && text != "STAT" && text != "QUIT") {
        CheckReady();
        if (!Connected)
            HandleFtpError("FTP component not connected");
    }
    // Inside a multi-step request the type of the whole request is kept, so the completion notice
    // names that and not the last command.
    if (!multi_step_)
        RequestType = kind;
    // The list ends at the first 0. Taking at most 15 codes keeps the last slot 0, and an empty
    // list makes NextReply accept codes below 500.
    std::fill(std::begin(accepted_), std::end(accepted_), 0);
    size_t n = 0;
    for (int32_t code : accepted)
        if (n < 15)
            accepted_[n++] = code;
    request_done_ = false;
    reply_handler_ = handler;
    // Only the first word is kept, "CWD" for "CWD /pub". NextReply and ParseReplyResults choose by
    // it.
    last_command_ = text.substr(0, text.find(' '));
    error_message_.clear();
    // The state changes before the command goes out, because HandleReplyLine passes lines to the
    // reply handler only while a response is awaited.
    SetState(FTP_STATE_WAITING_RESPONSE);
    SendCommand(text);
}

// Runs the steps in the order of their numbers, whatever the order in which the bits were
// combined. The checks come before any field is touched, so a refused call leaves a running
// request alone.
void TFtpClient::StartSteps(TFtpRequest kind, uint32_t steps) {
    if (Connected && (steps & Bit(kStepConnect)))
        HandleFtpError("FTP component already connected");
    CheckReady();
    saved_reply_ = LastReply;
    // -1 means that no reply has been put aside. StartQuit stores one, and FinishRequest then
    // restores it.
    saved_code_ = -1;
    RequestType = kind;
    ReplyError = 0;
    pending_steps_ = steps;
    last_step_ = 0;
    multi_step_ = true;
    aborted_ = false;
    LastReply.clear();
    error_message_.clear();
    try {
        RunNextStep();
    } catch (...) {
        // When the very first step throws, the request is undone and the caller gets the
        // exception; no completion notice is posted. Later steps are handled in EndRequest
        // instead.
        multi_step_ = false;
        pending_steps_ = 0;
        SetState(FTP_STATE_READY);
        throw;
    }
}

// Starts one step and returns; the reply to it leads back here through EndRequest. Skipped steps
// are passed over in the same loop, and when none is left the request is finished.
void TFtpClient::RunNextStep() {
    for (uint8_t step = 1; step <= kLastStep; ++step) {
        if (!(pending_steps_ & Bit(step)))
            continue;
        pending_steps_ &= ~Bit(step);
        uint8_t before = last_step_;
        // Set even when the step is then skipped, so "before" is the previous step of the request,
        // not necessarily the last command sent.
        last_step_ = step;
        // A server that answers USER with 230 has already logged the user in; only 331 asks for
        // the password.
        if (step == kStepPass && before == kStepUser && StatusCode != 331)
            continue; // no password asked for
        if (step == kStepCwd && HostDirName.empty())
            continue;
        // Resumes where the local file ends: 5000 bytes on disk become "REST 5000". A missing or
        // empty file gives 0, and REST is skipped. With ftpNoAutoResumeAt, or without a local file
        // name, the caller's own position is used.
        if (step == kStepRest && !(Options & ftpNoAutoResumeAt) && !local_file_name_.empty())
            ResumePosition = std::max<int32_t>(GetFileSize(local_file_name_), 0);
        if (step == kStepRest && ResumePosition <= 0)
            continue;
        // Without a 350 to REST the server sends the file from its beginning, so the position goes
        // back to 0 and OpenTransferStream does not seek. Requests without a REST step take this
        // path too.
        if (step == kStepRetr && !(before == kStepRest && StatusCode == 350))
            ResumePosition = 0;
        RunStep(step);
        return;
    }
    FinishRequest(ReplyError);
}

void TFtpClient::RunStep(uint8_t step) {
    TFtpRequest kind = RequestType;
    switch (step) {
    case kStepConnect:
        ConnectControl(kind);
        break;
    case kStepUser:
        StartUser();
        break;
    case kStepPass:
        StartPass();
        break;
    case kStepCwd:
        StartCwd();
        break;
    case kStepCdup:
        StartCdup();
        break;
    case kStepType:
        StartType();
        break;
    case kStepDataPort:
        DataPort(kind);
        break;
    case kStepRest:
        StartRest();
        break;
    case kStepRetr:
        StartTransfer("RETR", kind);
        break;
    case kStepList:
        StartTransfer("LIST", kind);
        break;
    case kStepNlst:
        StartTransfer("NLST", kind);
        break;
    case kStepSyst:
        StartSyst();
        break;
    case kStepSize:
        StartSize();
        break;
    case kStepQuit:
        StartQuit();
        break;
    default:
        EndRequest(0);
    }
}

// The single exit for a command. Depending on the outcome it reports an abort, starts the next
// step or finishes the request. An error ends a multi-step request at once, and the steps still
// pending, QUIT included, are dropped.
void TFtpClient::EndRequest(int32_t error) {
    // The reply, the closed event and an abort can all arrive here for the same command; only the
    // first one counts.
    if (request_done_)
        return;
    request_done_ = true;
    if (aborted_) {
        ReplyError = 426;
        StatusCode = 426;
        error_message_ = "426 Operation aborted.";
        FinishRequest(426);
        return;
    }
    // The ABORT state stops the chain, so closing the sockets during an abort cannot start another
    // command.
    if (error == 0 && multi_step_ && State != FTP_STATE_ABORT) {
        SetState(FTP_STATE_INTERNAL_READY);
        try {
            RunNextStep();
        } catch (const FtpException& e) {
            // A step refused locally (the connection went away): the
            // request ends with the refusal as its error.
            error_message_ = e.what();
            ReplyError = 500;
            FinishRequest(500);
        }
        return;
    }
    FinishRequest(error);
}

void TFtpClient::FinishRequest(int32_t error) {
    request_done_ = true;
    if (State != FTP_STATE_ABORT)
        SetState(FTP_STATE_READY);
    // Must come before the data connection is closed, because DataClosed then ignores the event
    // that the closing causes.
    in_transfer_ = false;
    DropStream();
    CloseDataConnection();
    // The caller should see the reply to the real work and not the answer to the closing QUIT.
    if (multi_step_ && saved_code_ != -1) {
        LastReply = saved_reply_;
        StatusCode = saved_code_;
    }
    multi_step_ = false;
    pending_steps_ = 0;
    done_pending_ = true;
    ++request_id_;
    // Posted rather than called directly, so OnRequestDone runs from the message loop and not
    // inside the socket event that ended the request. The raised number makes older notices stale.
    window_.PostMessage(WM_FTP_REQUEST_DONE, request_id_, error);
}

// Reports a local failure as if the server had replied with this code. An earlier error message is
// kept, since it is closer to the cause.
void TFtpClient::FailRequest(int32_t code, const std::string& reply) {
    LastReply = reply;
    StatusCode = code;
    ReplyError = code;
    if (error_message_.empty())
        error_message_ = reply;
    EndRequest(code);
}

// ---- starters of single commands ----

void TFtpClient::StartUser() {
    if (UserName.empty())
        HandleFtpError("UserName emtpy");
    std::string text = "USER " + UserName;
    // An FTP proxy learns the real server from the user name, for example "USER joe@host:2121".
    // The standard port is left out.
    if (connection_type_ == TFtpConnectionType::ftpProxy) {
        text += "@" + HostName;
        if (Port != "ftp" && Port != "21")
            text += ":" + Port;
    }
    StartCommand(ftpUserAsync, text, {331, 230});
}

void TFtpClient::StartPass() {
    // Reached in a multi-step request only if the server asked for a password; the exception then
    // ends that request with code 500.
    if (PassWord.empty())
        HandleFtpError("Password emtpy");
    StartCommand(ftpPassAsync, "PASS " + PassWord, {230});
}

void TFtpClient::StartCwd() {
    if (HostDirName.empty())
        HandleFtpError("HostDirName emtpy");
    StartCommand(ftpCwdAsync, "CWD " + HostDirName, {200, 250, 257});
}

void TFtpClient::StartCdup() {
    StartCommand(ftpCDupAsync, "CDUP", {250});
}

void TFtpClient::StartType() {
    StartCommand(ftpTypeSetAsync, std::string("TYPE ") + type_, {200});
}

void TFtpClient::StartTypeBinary() {
    SetBinary(true);
    StartType();
}

void TFtpClient::StartTypeAscii() {
    SetBinary(false);
    StartType();
}

void TFtpClient::StartSyst() {
    StartCommand(ftpSystAsync, "SYST", {215});
}

void TFtpClient::StartPwd() {
    StartCommand(ftpPwdAsync, "PWD", {250, 257});
}

void TFtpClient::StartQuote() {
    // The local file name field carries the raw command text here. With no list of accepted codes,
    // replies below 500 count as success.
    StartCommand(ftpQuoteAsync, local_file_name_, {});
}

void TFtpClient::StartRest() {
    // Codes below 500 are accepted here; whether it was the 350 that allows resuming is decided in
    // RunNextStep before RETR.
    StartCommand(ftpRestAsync, "REST " + std::to_string(ResumePosition), {});
}

void TFtpClient::StartAbor() {
    StartCommand(ftpAbortXferAsync, "ABOR", {});
}

void TFtpClient::StartQuit() {
    // Puts the last reply aside before QUIT overwrites it; FinishRequest brings it back.
    if (multi_step_) {
        saved_reply_ = LastReply;
        saved_code_ = StatusCode;
    }
    StartCommand(ftpQuitAsync, "QUIT", {221});
}

void TFtpClient::StartSize() {
    // Cleared first, so a failed SIZE does not leave the size of an earlier file.
    RemoteSize = 0;
    StartCommand(ftpSizeAsync, "SIZE " + HostFileName, {213});
}

// ---- starters of multi-step requests ----

void TFtpClient::StartConnect() {
    StartSteps(ftpConnectAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass));
}
void TFtpClient::StartDataPort() {
    StartSteps(ftpPortAsync, Bit(kStepDataPort));
}
void TFtpClient::StartList() {
    StartSteps(ftpDirAsync, Bit(kStepDataPort) | Bit(kStepList));
}
void TFtpClient::StartNlst() {
    StartSteps(ftpLsAsync, Bit(kStepDataPort) | Bit(kStepNlst));
}
void TFtpClient::StartReceive() {
    // There is no REST step here, so RunNextStep sets ResumePosition to 0 and the file is fetched
    // from the start.
    StartSteps(ftpGetAsync, Bit(kStepDataPort) | Bit(kStepRetr));
}
void TFtpClient::StartResumeGet() {
    StartSteps(ftpRestGetAsync, Bit(kStepDataPort) | Bit(kStepRest) | Bit(kStepRetr));
}
void TFtpClient::StartFullGet() {
    StartSteps(ftpReceiveAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) |
                                    Bit(kStepCwd) | Bit(kStepType) | Bit(kStepDataPort) |
                                    Bit(kStepRetr) | Bit(kStepQuit));
}
void TFtpClient::StartFullResumeGet() {
    StartSteps(ftpRestartGetAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) |
                                       Bit(kStepCwd) | Bit(kStepType) | Bit(kStepDataPort) |
                                       Bit(kStepRest) | Bit(kStepRetr) | Bit(kStepQuit));
}
void TFtpClient::StartFullList() {
    StartSteps(ftpDirectoryAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) |
                                      Bit(kStepCwd) | Bit(kStepDataPort) | Bit(kStepList) |
                                      Bit(kStepQuit));
}
void TFtpClient::StartFullNlst() {
    StartSteps(ftpLsFullAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) | Bit(kStepCwd) |
                                   Bit(kStepDataPort) | Bit(kStepNlst) | Bit(kStepQuit));
}
void TFtpClient::StartFullSyst() {
    StartSteps(ftpSystemAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) |
                                   Bit(kStepSyst) | Bit(kStepQuit));
}
void TFtpClient::StartFullSize() {
    StartSteps(ftpSizeAsync, Bit(kStepConnect) | Bit(kStepUser) | Bit(kStepPass) | Bit(kStepCwd) |
                                 Bit(kStepSize) | Bit(kStepQuit));
}

// ---- the control connection ----

void TFtpClient::StartOpen() {
    if (!multi_step_) {
        CheckReady();
        if (Connected)
            HandleFtpError("FTP component already connected");
    }
    ConnectControl(ftpOpenAsync);
}

void TFtpClient::ConnectControl(TFtpRequest kind) {
    if (!multi_step_)
        RequestType = kind;
    // Drops the rest of a reply from an earlier connection, which would otherwise be put in front
    // of the new banner.
    reply_buffer_.clear();
    ReplyError = 0;
    request_done_ = false;
    // The banner is judged by the WAITING_BANNER state in HandleReplyLine, so no reply handler is
    // needed yet.
    reply_handler_ = ReplyKind::None;
    SetState(FTP_STATE_DNS_LOOKUP);
    ControlSocket.DnsLookup(connection_type_ == TFtpConnectionType::ftpProxy ? ProxyServer
                                                                             : HostName);
}

void TFtpClient::ControlDnsDone(uint16_t error) {
    // A look-up that completes after an abort finds another state and is ignored.
    if (State != FTP_STATE_DNS_LOOKUP)
        return;
    if (error != 0) {
        FailRequest(500, SocketErrorReply(error));
        return;
    }
    ControlSocket.Addr = ControlSocket.DnsResult();
    ControlSocket.LocalAddr = LocalAddr;
    ControlSocket.Proto = "tcp";
    std::string port = connection_type_ == TFtpConnectionType::ftpProxy ? ProxyPort : Port;
    ControlSocket.Port = port == "ftp" ? "21" : port;
    // Set before connecting, so the first line received is taken as the banner.
    SetState(FTP_STATE_WAITING_BANNER);
    try {
        ControlSocket.Connect();
    } catch (const std::exception& e) {
        SetState(FTP_STATE_READY);
        FailRequest(500, std::string("500 ESocketException: ") + e.what());
    }
}

void TFtpClient::ControlConnected(uint16_t error) {
    if (error == 0) {
        // The connect step is not over yet: HandleReplyLine ends it once the server has sent its
        // 220 banner.
        Connected = true;
        return;
    }
    // A failed connect leaves the socket closed without a closed event.
    SetState(FTP_STATE_READY);
    FailRequest(500, SocketErrorReply(error));
}

void TFtpClient::ControlClosed(uint16_t) {
    // Both flags are read before SetState is called below, because that overwrites the state they
    // depend on.
    bool aborting = State == FTP_STATE_ABORT;
    bool waiting = State == FTP_STATE_WAITING_RESPONSE || State == FTP_STATE_WAITING_BANNER;
    if (Connected) {
        Connected = false;
        if (!aborting)
            SetState(FTP_STATE_NOT_CONNECTED);
        if (OnSessionClosed)
            OnSessionClosed(*this, 0);
    }
    if (aborting) {
        EndRequest(ReplyError);
        return;
    }
    SetState(FTP_STATE_INTERNAL_READY);
    // A refused banner has already set ReplyError, so it keeps its own code instead of the general
    // 500. After a finished QUIT request_done_ is set, and the closing is not an error.
    if (waiting && !request_done_ && ReplyError == 0) {
        // The server went away while a reply was still awaited.
        FailRequest(500, "500 Connection closed by the server");
        return;
    }
    EndRequest(ReplyError);
}

// Collects received bytes and hands on complete lines; an unfinished line stays in reply_buffer_
// for the next event.
void TFtpClient::ControlDataReceived() {
    char buf[kReplyBufferSize];
    int room = kReplyBufferSize - 1 - static_cast<int>(reply_buffer_.size());
    if (room <= 0) {
        // A line longer than the buffer: what is held goes out as one line.
        std::string line;
        line.swap(reply_buffer_);
        HandleReplyLine(line);
        return;
    }
    int n = ControlSocket.Receive(buf, room);
    // Zero bytes means that the server has closed its side.
    if (n == 0) {
        ControlSocket.Close();
        return;
    }
    if (n < 0)
        return;
    reply_buffer_.append(buf, static_cast<size_t>(n));
    for (;;) {
        size_t end;
        if (Options & ftpAcceptLF) {
            end = reply_buffer_.find('\n');
        } else {
            end = reply_buffer_.find("\r\n");
            // Moves end to the line feed, so both modes erase the same way. "220 hi\r\n" gives end
            // 7; the line is "220 hi\r" before trimming, and 8 characters are erased.
            if (end != std::string::npos)
                end += 1;
        }
        if (end == std::string::npos)
            break;
        std::string line = reply_buffer_.substr(0, end);
        reply_buffer_.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        HandleReplyLine(line);
        // Handling a line can close the connection, as after QUIT; lines still buffered are then
        // left alone.
        if (ControlSocket.State() != plat::TSocketState::wsConnected)
            break;
    }
}

void TFtpClient::HandleReplyLine(const std::string& line) {
    // Set for continuation lines too, so after a multi-line reply it holds the final line, while
    // OnResponse has seen them one by one.
    LastReply = line;
    if (OnResponse)
        OnResponse(*this);
    bool final_reply = IsFinalReply(line);
    if (State == FTP_STATE_WAITING_BANNER) {
        Display("< " + line);
        if (!final_reply)
            return;
        int32_t code = 0;
        ReplyCode(line, code);
        StatusCode = code;
        if (code == 220) {
            SetState(FTP_STATE_CONNECTED);
            if (OnSessionConnected)
                OnSessionConnected(*this, 0);
            EndRequest(0);
        } else {
            // The request is not ended here: closing the socket leads to ControlClosed, which ends
            // it with this ReplyError.
            ReplyError = code;
            error_message_ = line;
            ControlSocket.Close();
        }
        return;
    }
    // Lines that arrive while no reply is awaited are shown but do not affect the request.
    if (State != FTP_STATE_WAITING_RESPONSE) {
        Display("< " + line);
        return;
    }
    if (!final_reply)
        return;
    // A final reply restarts the time limit, so Timeout bounds the silence of the server and not
    // the length of the whole request.
    deadline_ = Timeout > 0 ? plat::GetTickCount64() + uint64_t(Timeout) * 1000 : 0;
    switch (reply_handler_) {
    case ReplyKind::Next:
        NextReply(line);
        break;
    case ReplyKind::TransferFirst:
        TransferFirstReply(line);
        break;
    case ReplyKind::TransferFinal:
        TransferFinalReply(line);
        break;
    case ReplyKind::None:
        Display("< " + line);
        HandleFtpError("Program error: FNext is nil");
    }
}

void TFtpClient::NextReply(const std::string& line) {
    Display("< " + line);
    int32_t code = 0;
    ReplyCode(line, code);
    StatusCode = code;
    bool ok;
    // Without a list any code below 500 will do: 350 passes and 502 fails. With a list the code
    // must be one of its entries.
    if (accepted_[0] == 0) {
        ok = code < 500;
    } else {
        ok = false;
        for (int i = 0; i < 16 && accepted_[i] != 0; ++i)
            ok = ok || accepted_[i] == code;
    }
    if (ok) {
        ReplyError = 0;
        // Kept because the connection is made later, in StartTransfer, when LastReply may already
        // hold the answer to REST.
        if (code == 227 && PassiveData)
            pasv_reply_ = line;
        ParseReplyResults(line);
    } else {
        ReplyError = code;
        if (error_message_.empty())
            error_message_ = line;
    }
    // Worked out before EndRequest, which may start another command and so change last_command_.
    // Closing afterwards makes ControlClosed find the request already done.
    bool close_after = ok && last_command_ == "QUIT";
    EndRequest(ReplyError);
    if (close_after)
        ControlSocket.Close();
}

void TFtpClient::ParseReplyResults(const std::string& line) {
    if (last_command_ == "SIZE")
        RemoteSize = SecondNumber(line);
    else if (last_command_ == "CWD" || last_command_ == "MKD" || last_command_ == "PWD" ||
             last_command_ == "CDUP")
        ReplyDirectory = QuotedText(line);
}

// ---- the data connection ----

void TFtpClient::CloseDataConnection() {
    listen_socket_.Close();
    if (DataSocket.State() != plat::TSocketState::wsClosed)
        DataSocket.Close();
}

// Prepares the data connection: PASV asks the server for a port, while active mode listens first
// and then announces its own port with PORT.
void TFtpClient::DataPort(TFtpRequest kind) {
    if (!Connected)
        HandleFtpError("FTP component not connected");
    CloseDataConnection();
    DataSocket.Proto = "tcp";
    DataSocket.Addr = "0.0.0.0";
    DataSocket.Port = "0";
    // Handlers of an earlier transfer are removed, so that its late events cannot reach the new
    // one.
    DataSocket.OnDataAvailable = nullptr;
    DataSocket.OnSessionClosed = nullptr;
    DataSocket.OnSessionConnected = nullptr;
    TransferCount = 0;
    if (PassiveData) {
        StartCommand(kind, "PASV", {200, 227});
        return;
    }
    listen_socket_.Addr = "0.0.0.0";
    listen_socket_.Port = "0";
    listen_socket_.LingerOnOff = plat::TSocketLingerOnOff::wsLingerOn;
    listen_socket_.LingerTimeout = 10;
    try {
        // Must come before PORT is built, since port "0" lets the system choose and the real
        // number is known only after listening.
        listen_socket_.Listen();
    } catch (const std::exception& e) {
        FailRequest(550, std::string("550 ESocketException: ") + e.what());
        return;
    }
    int port = std::atoi(listen_socket_.GetXPort().c_str());
    char text[64];
    if (ControlSocket.GetPeerAddr() == "127.0.0.1") {
        // The port is sent as two bytes: 5001 becomes "19,137", because 19 * 256 + 137 = 5001.
        std::snprintf(text, sizeof text, "PORT 127,0,0,1,%d,%d", port >> 8, port & 255);
    } else {
        in_addr a{};
        inet_pton(AF_INET, ControlSocket.GetXAddr().c_str(), &a);
        // s_addr is in network byte order, so its bytes in memory are already the four numbers in
        // the order PORT wants them.
        auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
        std::snprintf(text, sizeof text, "PORT %d,%d,%d,%d,%d,%d", b[0], b[1], b[2], b[3],
                      port >> 8, port & 255);
    }
    StartCommand(kind, text, {200, 227});
}

// Closes only a stream opened here. A stream given by the caller is just forgotten, and stays open
// for its owner.
void TFtpClient::DropStream() {
    own_stream_.reset();
    local_stream_ = nullptr;
}

bool TFtpClient::OpenTransferStream() {
    DropStream();
    // The caller's stream takes precedence over the file name. Without a resume position it is
    // written from wherever it stands.
    if (caller_stream_) {
        local_stream_ = caller_stream_;
        if (ResumePosition > 0 && local_stream_->Seek(ResumePosition, plat::SeekOrigin::Begin) < 0)
            return false;
        return true;
    }
    // OpenOrCreate keeps the bytes already fetched when resuming; Create starts the file afresh.
    own_stream_ = plat::TFileStream::TryOpen(local_file_name_, ResumePosition > 0
                                                                   ? plat::FileMode::OpenOrCreate
                                                                   : plat::FileMode::Create);
    if (!own_stream_)
        return false;
    if (ResumePosition > 0 && own_stream_->Seek(ResumePosition, plat::SeekOrigin::Begin) < 0)
        return false;
    local_stream_ = own_stream_.get();
    return true;
}

// Common start of RETR, LIST and NLST. The local file is opened and a passive connection begun
// before the command is sent; the request ends only when both the final reply and the closed event
// have come.
void TFtpClient::StartTransfer(const std::string& cmd, TFtpRequest kind) {
    if (!Connected) {
        FailRequest(550, cmd + ": not connected");
        return;
    }
    // The data needs a destination: a file, a caller's stream or the display handler.
    if (local_file_name_.empty() && !DisplayFileFlag && !caller_stream_)
        HandleFtpError("LocalFileName empty");
    transfer_command_ = cmd;
    TransferCount = 0;
    LastChunkSize = 0;
    DataSocketError = 0;
    transfer_reply_done_ = false;
    data_closed_ = false;
    // Set before connecting, because the data handlers ignore events while it is false.
    in_transfer_ = true;
    DataSocket.OnDataAvailable = [this](plat::TWSocket&, uint16_t) { DataReceived(); };
    DataSocket.OnSessionClosed = [this](plat::TWSocket&, uint16_t e) { DataClosed(e); };
    if (!DisplayFileFlag && !OpenTransferStream()) {
        DropStream();
        in_transfer_ = false;
        FailRequest(550, "Unable to open local file " + local_file_name_);
        return;
    }
    start_tick_ = plat::GetTickCount64();
    if (PassiveData) {
        int port = PasvPort(pasv_reply_);
        if (port == 0) {
            DropStream();
            in_transfer_ = false;
            FailRequest(550, "550 Invalid PASV reply: " + pasv_reply_);
            return;
        }
        DataSocket.Addr = ControlSocket.Addr;
        DataSocket.Port = std::to_string(port);
        DataSocket.LingerOnOff = plat::TSocketLingerOnOff::wsLingerOff;
        // Only a failure matters here; on success the data events carry the transfer on.
        DataSocket.OnSessionConnected = [this](plat::TWSocket&, uint16_t e) {
            if (e == 0 || !in_transfer_)
                return;
            // Not connected: no closed event follows, so the end is here.
            data_closed_ = true;
            DataSocketError = e;
            DropStream();
            in_transfer_ = false;
            FailRequest(550, "Unable to establish data connection, error #" + std::to_string(e));
        };
        try {
            DataSocket.Connect();
        } catch (const plat::ESocketException& e) {
            DropStream();
            in_transfer_ = false;
            FailRequest(550, std::string("550 ESocketException: ") + e.what());
            return;
        }
    }
    std::string text = cmd;
    if (!HostFileName.empty())
        text += " " + HostFileName;
    StartCommand(kind, text, {}, ReplyKind::TransferFirst);
}

void TFtpClient::TransferFirstReply(const std::string& line) {
    Display("< " + line);
    int32_t code = 0;
    ReplyCode(line, code);
    StatusCode = code;
    // A preliminary reply means that the data is on its way, so the state stays as it is and a
    // second reply is awaited. Any other code ends the transfer, 226 included.
    if ((code >= 150 && code <= 159) || code == 125) {
        reply_handler_ = ReplyKind::TransferFinal;
        return;
    }
    ReplyError = code;
    error_message_ = line;
    in_transfer_ = false;
    CloseDataConnection();
    DropStream();
    ResumePosition = 0;
    EndRequest(code);
}

void TFtpClient::TransferFinalReply(const std::string& line) {
    Display("< " + line);
    int32_t code = 0;
    ReplyCode(line, code);
    StatusCode = code;
    if (code == 125 || code == 226 || code == 250) {
        // The final reply may overtake the last data, so the transfer is not complete until the
        // data connection has closed as well.
        transfer_reply_done_ = true;
        CheckTransferEnd();
        return;
    }
    ReplyError = code;
    if (error_message_.empty())
        error_message_ = line;
    in_transfer_ = false;
    DropStream();
    CloseDataConnection();
    Display("! " + transfer_command_ + " Failed");
    ResumePosition = 0;
    EndRequest(code);
}

void TFtpClient::DataSessionAvailable() {
    int fd = listen_socket_.Accept();
    if (fd < 0)
        return;
    // Only the server of the control connection may connect here.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    char peer[INET_ADDRSTRLEN] = "";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        inet_ntop(AF_INET, &sa.sin_addr, peer, sizeof peer);
    // The listener stays open after a refusal, so the server can still connect.
    if (peer != ControlSocket.GetPeerAddr()) {
        ::close(fd);
        Display(std::string("! Data connection from ") + peer + " refused");
        return;
    }
    // One data connection is enough for a transfer; the accepted descriptor is handed to
    // DataSocket.
    listen_socket_.Close();
    DataSocket.Dup(fd);
}

// Pushes the deadline forward, so a long download does not time out while data keeps coming. The
// position includes the resumed part: 5000 + 4096 is reported as 9096.
void TFtpClient::NotifyProgress(bool& abort) {
    if (Timeout > 0)
        deadline_ = plat::GetTickCount64() + uint64_t(Timeout) * 1000;
    if (OnProgress)
        OnProgress(*this, TransferCount + ResumePosition, abort);
}

void TFtpClient::DataReceived() {
    if (!in_transfer_)
        return;
    bool abort = false;
    // Called before reading, so it reports the chunks received so far, and the first call shows no
    // new bytes. DataClosed reports the last chunk.
    NotifyProgress(abort);
    if (abort) {
        Display("! Abort requested");
        LastChunkSize = 0; // the handler has had this chunk
        DataSocket.Close();
        return;
    }
    char buf[kDataChunk];
    int n = DataSocket.Receive(buf, sizeof buf);
    if (n < 0) {
        // An empty socket is no failure and the next event tries again; on other errors the
        // connection is shut down.
        if (DataSocket.LastError() != plat::WSAEWOULDBLOCK) {
            Display("! Data: Receive error " + std::to_string(DataSocket.LastError()));
            DataSocket.Shutdown(SHUT_RDWR);
        }
        return;
    }
    if (n == 0)
        return;
    TransferCount += n;
    LastChunkSize = n;
    if (local_stream_ && !local_stream_->WriteBuffer(buf, n)) {
        Display("! Error writing local file");
        DataSocket.Shutdown(SHUT_RDWR);
        return;
    }
    if (DisplayFileFlag && OnDisplayFile) {
        std::string chunk(buf, static_cast<size_t>(n));
        size_t pos = 0;
        // Nothing is carried over between chunks, so a line that crosses a chunk border reaches
        // the handler in two pieces. "a\r\nb" gives "a" and "b".
        while (pos < chunk.size()) {
            size_t end = chunk.find('\n', pos);
            std::string text = chunk.substr(pos, end == std::string::npos ? end : end - pos);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            OnDisplayFile(*this, text);
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    }
}

void TFtpClient::DataClosed(uint16_t error) {
    if (!in_transfer_ || data_closed_)
        return;
    // The last chunk is reported like every other one.
    bool abort = false;
    if (LastChunkSize > 0)
        NotifyProgress(abort);
    // The stream goes before the end check, so a file opened here is closed by the time the next
    // step or the completion notice runs.
    DropStream();
    data_closed_ = true;
    DataSocketError = error;
    end_tick_ = plat::GetTickCount64();
    CheckTransferEnd();
}

// Called from both sides, after the final reply and after the closed event. Whichever comes second
// completes the transfer, and clearing in_transfer_ keeps that from happening twice.
void TFtpClient::CheckTransferEnd() {
    if (!transfer_reply_done_ || !data_closed_ || !in_transfer_)
        return;
    in_transfer_ = false;
    ReportTransferDone();
    ResumePosition = 0;
    transfer_command_.clear();
    EndRequest(DataSocketError);
}

void TFtpClient::ReportTransferDone() {
    uint64_t ms = end_tick_ > start_tick_ ? end_tick_ - start_tick_ : 0;
    std::string msg = "! " + std::to_string(TransferCount) + " bytes received/sent in " +
                      std::to_string(ms / 1000) + " seconds";
    // Without a measurable time the rate is left out, as it would divide by zero.
    if (ms > 0) {
        // Small counts multiply first to keep precision: 10000 bytes in 400 ms give 25000. From
        // 32768 on the division comes first and rounds down: 100000 bytes in 300 ms give 333 *
        // 1000 = 333000.
        int64_t rate = TransferCount < 32768 ? int64_t(TransferCount) * 1000 / int64_t(ms)
                                             : int64_t(TransferCount) / int64_t(ms) * 1000;
        msg += " (" + std::to_string(rate) + " Bytes/sec)";
    }
    Display(msg);
}

// ---- abort and waiting ----

void TFtpClient::AbortConnections() {
    if (request_done_)
        ReplyError = 0; // nothing was running, so nothing failed
    else if (multi_step_)
        aborted_ = true;
    // Makes ControlClosed take its abort branch and keeps EndRequest from starting a further step;
    // FinishRequest leaves this state alone until the last line here.
    SetState(FTP_STATE_ABORT);
    in_transfer_ = false;
    DropStream();
    ControlSocket.CancelDnsLookup();
    listen_socket_.Close();
    if (DataSocket.State() != plat::TSocketState::wsClosed)
        DataSocket.Close();
    if (ControlSocket.State() != plat::TSocketState::wsClosed)
        ControlSocket.Close();
    Connected = false;
    // A request still running without a connection (a look-up) ends here.
    if (!request_done_)
        EndRequest(ReplyError);
    multi_step_ = false;
    pending_steps_ = 0;
    // Reset only after the request has ended, since EndRequest uses it to report 426.
    aborted_ = false;
    SetState(FTP_STATE_READY);
}

// A starter that refuses by throwing and a request that fails both give false.
bool TFtpClient::RunAndWait(void (TFtpClient::*starter)()) {
    try {
        (this->*starter)();
        return WaitUntilReady();
    } catch (const std::exception&) {
        return false;
    }
}

bool TFtpClient::WaitUntilReady() {
    deadline_ = Timeout > 0 ? plat::GetTickCount64() + uint64_t(Timeout) * 1000 : 0;
    for (;;) {
        bool ready = State == FTP_STATE_READY || State == FTP_STATE_INTERNAL_READY;
        // Waits for the notice as well as for the state, so OnRequestDone has run before the
        // caller goes on.
        if (ready && !done_pending_)
            return ReplyError == 0;
        uint64_t now = plat::GetTickCount64();
        bool quit = false;
        if (!ready && Timeout > 0 && now >= deadline_) {
            AbortConnections();
            // The ended request's notice goes out before the call returns.
            for (int i = 0; i < 10 && done_pending_; ++i)
                plat::ProcessMessages(0);
            // Set after the abort, which writes its own values into these fields.
            error_message_ = "426 Timeout";
            StatusCode = 426;
            ReplyError = 426;
            return false;
        }
        int wait_ms = 100;
        // Waits at most 100 ms at a time, or less when the deadline is nearer: with 30 ms left it
        // waits 30. The deadline is read again in each round, as replies and progress move it.
        if (deadline_ > now)
            wait_ms = static_cast<int>(std::min<uint64_t>(deadline_ - now, 100));
        // When the request is done and only its notice is outstanding, the queue is emptied
        // without waiting.
        quit = plat::ProcessMessages(ready ? 0 : wait_ms);
        if (quit) {
            // The thread is ending: the request is given up and the quit
            // stays for the thread's own loop.
            AbortConnections();
            // ProcessMessages has consumed the quit, so it is posted again; otherwise the outer
            // loop would never see it.
            plat::PostQuitMessage();
            error_message_ = "426 Timeout";
            StatusCode = 426;
            ReplyError = 426;
            return false;
        }
    }
}

} // namespace kv
