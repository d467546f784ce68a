#include "engine/http_session.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <stdexcept>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/data_file.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/partial_file.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

namespace {

// What the last session run on this thread saw of an ICY status line.
thread_local uint8_t t_lastIcyResponse = 0;

// Renames of one local name are bounded: each one takes the next free
// number on disk, so a name held only by other tasks' records is tried a
// limited number of times.
constexpr int kMaxRenames = 100;

bool StartsWithText(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && plat::SameText(text.substr(0, prefix.size()), prefix);
}

bool ContainsText(const std::string& text, const std::string& part) {
    return plat::UpperCase(text).find(plat::UpperCase(part)) != std::string::npos;
}

std::string HostOf(const std::string& url) {
    std::string proto, user, pass, host, port, path;
    SplitUrl(url, proto, user, pass, host, port, path);
    return plat::Trim(host);
}

} // namespace

std::string HttpAgentFor(int32_t agentList, const std::string& userDefined, bool rtspHttpStream) {
    if (agentList != 0 && rtspHttpStream)
        return "RMA/1.0 (compatible; RealMedia)";
    switch (agentList) {
    case 0:
        return userDefined;
    case 1:
        return "Kestrovane";
    case 2:
        return "Microsoft Internet Explorer 3.0";
    case 3:
        return "Microsoft Internet Explorer 4.0";
    case 4:
        return "Microsoft Internet Explorer 5.0";
    case 5:
        return "Netscape Navigator 3.0";
    case 6:
        return "Netscape Communicator 4.0";
    case 7:
        return "Opera 3.6";
    default:
        return {};
    }
}

std::string RefererFromUrl(const std::string& url) {
    std::string proto, user, pass, host, port, path;
    SplitUrl(url, proto, user, pass, host, port, path);
    std::string folder;
    const size_t slash = path.rfind('/');
    if (!path.empty() && path != "/" && slash != std::string::npos)
        folder = path.substr(0, slash);
    return "http://" + host + folder;
}

void RunHttpSession(TVuskThread& thread) {
    HttpSession session(thread);
    session.Run();
}

void RunUnsizedHttpSession(TVuskThread&) {}

uint8_t LastHttpIcyResponse() {
    return t_lastIcyResponse;
}

int64_t SlotBufferStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    conn_.RecvBuffer.Append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    return count;
}

char* SlotBufferStream::WriteRoom(int64_t count) {
    return count > 0 ? conn_.RecvBuffer.Room(static_cast<size_t>(count)) : nullptr;
}

void SlotBufferStream::CommitRoom(int64_t count) {
    if (count > 0)
        conn_.RecvBuffer.Commit(static_cast<size_t>(count));
}

HttpSession::HttpSession(TVuskThread& thread)
    : thread_(thread), lock_(thread.TaskLock), buffer_(thread.Conn()) {
    if (!lock_)
        lock_ = std::make_shared<CoreCriticalSection>();
}

HttpSession::~HttpSession() {
    ReleaseClient();
}

void HttpSession::FailUnlessStopped(bool orDone) {
    const int32_t state = State();
    if (state == CONN_STATE_STOPPED || (orDone && state == CONN_STATE_DONE))
        return;
    SetState(CONN_STATE_NET_ERROR);
}

ZibDownRange* HttpSession::OwnBlock() const {
    DownTaskInfo& task = Task();
    if (q_ < 1 || q_ > task.RangeCount || q_ > static_cast<int32_t>(task.ZibDownRanges.size()))
        return nullptr;
    return &task.ZibDownRanges[static_cast<size_t>(q_ - 1)];
}

uint32_t HttpSession::OwnBlockStart() const {
    CoreLockGuard guard(*lock_);
    const ZibDownRange* block = OwnBlock();
    return block != nullptr ? block->Start : 0;
}

int64_t HttpSession::FileLength() const {
    const DownTaskInfo& task = Task();
    return thread_.ZipEntryName.empty() ? int64_t{task.Size}
                                        : task.DownloadTo - task.DownloadFrom + 1;
}

int64_t HttpSession::ZipOffset() const {
    return thread_.ZipEntryName.empty() ? 0 : Task().DownloadFrom - 1;
}

void HttpSession::RepaintRow() const {
    const int32_t task = thread_.TaskIndex;
    const bool recording = IsRecordingCategory(Task().Category);
    plat::TThread::Synchronize([task, recording] {
        const TaskRow row = FindTaskNode(task);
        if (row != 0)
            GetWindowServices().RepaintTaskRow(
                recording ? TaskListKind::Recordings : TaskListKind::Downloads, row);
    });
}

void HttpSession::ReleaseClient() {
    if (!client_)
        return;
    thread_.DetachComponent(ThreadComponent::Http);
    client_.reset();
    unsizedStream_.reset();
    unsizedFile_.reset();
}

void HttpSession::ReleaseBuffer() {
    SaveZibDownLog& conn = Conn();
    conn.RecvBuffer.Release();
    conn.BufferedBytes = 0;
}

// --- the attempts -------------------------------------------------------------

void HttpSession::Run() {
    DownTaskInfo& task = Task();
    if (thread_.StartMode == START_MODE_FRESH && !task.LocalFile.empty() &&
        plat::FileExists(task.LocalFile)) {
        UniqueTaskFileName(thread_.TaskIndex);
        RepaintRow();
    }
    int32_t attempts = 0;
    while (Attempt(attempts)) {
    }
    ReleaseClient();
    ReleaseBuffer();
    t_lastIcyResponse = IcyResponse;
    // A download without a size is complete only when its document ended
    // cleanly; one stopped or broken off has no size known to be whole.
    if (task.CanResume == 0 && State() != CONN_STATE_DONE) {
        CoreLockGuard guard(*lock_);
        task.Size = 0;
    }
}

void HttpSession::CreateClient() {
    DownTaskInfo& task = Task();
    client_ = std::make_unique<THttpCli>();
    windowClamp_ = 0;
    longPath_ = -1;
    THttpCli& c = *client_;
    c.HTTPStream = task.RtspHttpStream;
    c.MultiThreaded = true;
    c.OnCommand = [this](THttpCli& s, std::string& line) { HttpCommandLogged(s, line); };
    c.OnHeaderData = [this](THttpCli& s) { HttpHeaderData(s); };
    c.OnLocationChange = [this](THttpCli& s) { HttpLocationChanged(s); };
    c.OnRequestDone = [this](THttpCli& s, THttpRequest k, uint16_t e) { HttpRequestDone(s, k, e); };
    c.OnCookie = [](THttpCli&, const std::string&, bool&) {};
    c.OnDocBegin = [this](THttpCli& s) { HttpDocBegin(s); };
    c.OnDocData = [this](THttpCli& s, const char* b, int32_t n) { HttpDocData(s, b, n); };
    c.Accept = "*/*";
    c.Cookie = task.Cookie;
    c.Port = thread_.UrlPort;
    if (task.RtspHttpStream == 1) {
        c.Icy_MetaData = "1";
        c.Bandwidth = 57600;
        c.ClientID = "WinNT_5.0_6.0.11.853_RealPlayer_RN10PD_en-US_686";
        c.GUID = "00000000-0000-0000-0000-000000000000";
        c.RegionData = "0";
        c.SupportsMaximumASMBandwidth = "1";
        c.AcceptLanguage = "en-US, en, *";
        c.Accept_Encoding = "gzip";
    }
    const std::string agent = HttpAgentFor(AgentList, UserDefineAgent, task.RtspHttpStream == 1);
    if (!agent.empty() || AgentList == 0)
        c.Agent = agent;
    if (AgentList == 0 && ContainsText(agent, "nsplayer")) {
        c.Pragmarate = "1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0";
        c.xClientGUID = "{3300AD50-2C39-46c0-AE0A-881BA7497004}";
    }
    const plat::TWindowHandle window = c.WindowHandle();
    thread_.AttachComponent(ThreadComponent::Http, [window] { window.PostMessage(WM_HTTP_ABORT); });

    if (task.UseProxyServer == 1)
        SetUpProxy(c);

    const std::string redirect = task.RedirectUrl;
    c.URL = EscapeUrl(redirect.empty() ? thread_.TaskUrl : redirect);
    c.Reference = plat::Trim(task.Referer);
    c.Username = thread_.UrlUser;
    c.Password = thread_.UrlPassword;
    if (!redirect.empty() && !plat::SameText(HostOf(redirect), HostOf(task.Url))) {
        // The task's and the site's login belong to the task's own host; a
        // redirect target on another host gets only a login it names itself.
        std::string proto, user, pass, host, port, path;
        SplitUrl(redirect, proto, user, pass, host, port, path);
        c.Username = user;
        c.Password = pass;
    }
    c.NoCache = true;
    if (task.RtspHttpStream != 1 && task.MmsHttpStream != 1)
        c.DocChunkSize = kDownloadChunkSize;
}

void HttpSession::SetUpProxy(THttpCli& c) {
    SaveZibDownLog& conn = Conn();
    if (conn.ProxyIndex == 0)
        conn.ProxyIndex = ChooseConnectionProxy(thread_.TaskIndex, thread_.ConnIndex,
                                                static_cast<uint8_t>(thread_.StartMode.load()));
    const int32_t index = conn.ProxyIndex;
    if (index < 1 || index > g_ProxyInfo.Count()) {
        thread_.AddLog(LOG_LEVEL_INFO, "have not found usable proxy server");
        return;
    }
    KVProxyInfo proxy;
    {
        CoreLockGuard guard(g_TaskLock);
        proxy = g_ProxyInfo.At(index);
    }
    const std::string port = std::to_string(proxy.Port);
    if (proxy.Type == PROXY_TYPE_SOCKS4 || proxy.Type == PROXY_TYPE_SOCKS5) {
        c.SocksLevel() = proxy.Type == PROXY_TYPE_SOCKS4 ? "4" : "5";
        c.SocksServer() = proxy.Server;
        c.SocksPort() = port;
        if (proxy.Authorization == 1) {
            c.SocksAuthentication() = plat::TSocksAuthentication::socksAuthenticateUsercode;
            c.SocksUsercode() = plat::Trim(proxy.User);
            c.SocksPassword() = plat::Trim(proxy.Password);
        } else {
            c.SocksAuthentication() = plat::TSocksAuthentication::socksNoAuthentication;
            c.SocksUsercode().clear();
            c.SocksPassword().clear();
        }
    } else if (proxy.Type == PROXY_TYPE_HTTP) {
        c.Proxy = plat::Trim(proxy.Server);
        c.ProxyPort = port;
    } else {
        return;
    }
    thread_.AddLog(LOG_LEVEL_INFO,
                   Text(TextId::g_String1_59) + "(" + proxy.Server + ":" + port + ")");
}

bool HttpSession::MakeResumeBlock() {
    DownTaskInfo& task = Task();
    const std::string path = task.LocalFile + ".@@@";
    const uint32_t old = task.CreatedFileSize;
    // A partial file recorded as larger than the document leaves no range
    // to fetch: the task's record is damaged.
    if (old >= task.Size)
        return false;
    uint32_t created = task.Size;
    if (g_AllocateInSteps == 0) {
        if (!thread_.CreateLocalFile(1, path, task.Size))
            return false;
    } else {
        const uint32_t n = thread_.GetNextAllocationSize();
        if (n == 0 || !thread_.CreateLocalFile(1, path, old + n))
            return false;
        created = old + n;
    }
    CoreLockGuard guard(*lock_);
    task.RangeCount = 1;
    if (task.ZibDownRanges.empty())
        task.ZibDownRanges.resize(1);
    ZibDownRange& block = task.ZibDownRanges[0];
    block = ZibDownRange{};
    block.Start = old;
    block.End = created - 1;
    block.Length = static_cast<int32_t>(uint64_t{block.End} - block.Start + 1);
    task.CreatedFileSize = created;
    q_ = 1;
    return true;
}

bool HttpSession::Attempt(int32_t& attempts) {
    DownTaskInfo& task = Task();
    SaveZibDownLog& conn = Conn();
    RedirectPending = 0;
    IcyResponse = 0;
    ++attempts;

    const int32_t mode = thread_.StartMode;
    if (mode != START_MODE_BLOCK) {
        // A stop that came first stands: no request goes out.
        if (!EnterConnStarting(conn))
            return false;
        q_ = thread_.NewRangeAssigned == 1 ? conn.RangeIndex : 1;
    } else {
        q_ = conn.RangeIndex;
        ServerFileSize = 0;
        thread_.NewRangeAssigned = 0;
        // Under the task's lock, where other connections take blocks over:
        // a stop that came first (the block was run into while this
        // connection started) stands, and a block with nothing left is
        // finished by the take-over rule.  Either way the server is not
        // asked again for bytes the task has.
        CoreLockGuard guard(*lock_);
        if (State() == CONN_STATE_STOPPED)
            return false;
        if (ZibDownRange* block = OwnBlock()) {
            if (block->Start > block->End) {
                if (!thread_.Planner().FinishBlock(q_).NewRangeAssigned)
                    return false;
                attempts = 0;
                return true;
            }
            block->DoneAmount = 0;
            block->State = RANGE_STATE_PENDING;
        }
        if (!EnterConnStarting(conn))
            return false;
    }
    SetLastTick(conn, plat::GetTickCount());

    ReleaseClient();
    CreateClient();
    ReleaseBuffer();
    client_->ReceiveStream = &buffer_;

    if (mode == START_MODE_RESUME && thread_.NewRangeAssigned == 0 && task.RangeCount == 0 &&
        task.Size != task.CreatedFileSize) {
        if (!MakeResumeBlock()) {
            SetState(CONN_STATE_NET_ERROR);
            return false;
        }
    }

    if (mode == START_MODE_FRESH && thread_.NewRangeAssigned == 0) {
        client_->ContentRangeBegin =
            thread_.ZipEntryName.empty() ? "0" : std::to_string(task.DownloadFrom - 1);
    } else {
        uint32_t start = 0;
        {
            CoreLockGuard guard(*lock_);
            const ZibDownRange* block = OwnBlock();
            if (block == nullptr) {
                // A resumed task with no block left has nothing to fetch.
                SetState(CONN_STATE_DONE);
                return false;
            }
            start = block->Start;
        }
        client_->ContentRangeBegin = std::to_string(start);
    }
    client_->ContentRangeEnd.clear();
    LocationUrl.clear();

    thread_.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_14) + " (" + thread_.UrlHost + ":" +
                                       thread_.UrlPort + ")");
    SetLastTick(conn, plat::GetTickCount());
    if (State() == CONN_STATE_STOPPED)
        return false;

    try {
        client_->GetAndWait();
        if (thread_.ProtocolSwitch != PROTO_SWITCH_MMS &&
            thread_.ProtocolSwitch != PROTO_SWITCH_RTSP && RedirectPending == 1)
            HttpLocationChanged(*client_);
    } catch (const std::exception&) {
        FailUnlessStopped(true);
    }
    if (client_->RequestDoneError == HTTP_ERROR_TOO_MANY_REDIRECTS) {
        // A redirect loop: the connection ends with a network error.
        thread_.AddLog(LOG_LEVEL_ERROR, "Error occured");
        FailUnlessStopped();
        thread_.NoRetry = 1;
    }

    if (thread_.NoRetry == 1) {
        ReleaseClient();
        return false;
    }
    SetLastTick(conn, plat::GetTickCount());

    if (thread_.ProtocolSwitch >= PROTO_SWITCH_FTP && thread_.ProtocolSwitch <= PROTO_SWITCH_RTSP) {
        if (thread_.ProtocolSwitch == PROTO_SWITCH_FTP)
            thread_.ProtocolKind = URL_PROTO_FTP;
        SetState(CONN_STATE_STOPPED);
        ReleaseClient();
        SendStartConnection(thread_.TaskIndex, 0, 1, thread_.StartMode, thread_.Origin, 0);
        return false;
    }

    const int32_t state = State();
    if (state == CONN_STATE_STOPPED) {
        uint64_t position = 0;
        int32_t blocks = task.RangeCount;
        ReleaseClient();
        if (task.CanResume == 1 && blocks > 0) {
            if (conn.BufferedBytes > 0)
                FlushRecvBuffer();
            CoreLockGuard guard(*lock_);
            thread_.Planner().CommitBlockProgress(q_ - 1);
            if (const ZibDownRange* block = OwnBlock())
                position = uint64_t{block->Start} + static_cast<uint32_t>(block->DoneAmount);
            blocks = task.RangeCount;
        }
        ReleaseBuffer();
        std::string text = Text(TextId::g_String1_37);
        if (blocks >= 1)
            text += ", " + std::to_string(position) + " " + Text(TextId::g_String1_38);
        thread_.AddLog(LOG_LEVEL_INFO, text);
        return false;
    }
    if (state == CONN_STATE_DONE) {
        if (task.CanResume != 1)
            return false;
        ReleaseClient();
        bool waiting = false;
        {
            CoreLockGuard guard(*lock_);
            const ZibDownRange* block = OwnBlock();
            waiting =
                thread_.NewRangeAssigned == 1 && block != nullptr && block->Start <= block->End;
        }
        if (!waiting)
            return false;
        attempts = 0;
        thread_.ProtocolSwitch = PROTO_SWITCH_NONE;
        thread_.StartMode = START_MODE_BLOCK;
        return true;
    }
    if ((state == CONN_STATE_RUNNING || state == CONN_STATE_NET_ERROR) && task.CanResume == 1) {
        ReleaseClient();
        if (conn.BufferedBytes > 0)
            FlushRecvBuffer();
        {
            CoreLockGuard guard(*lock_);
            thread_.Planner().CommitBlockProgress(q_ - 1);
        }
        ReleaseBuffer();
    }
    ReleaseClient();
    // Every failed attempt waits before the next, whatever state it ended in.
    if (thread_.WaitBeforeRetry(attempts))
        return true;
    // Past the limit a newly assigned range still gets its attempt.
    return thread_.NoRetry == 0 && State() != CONN_STATE_STOPPED && thread_.NewRangeAssigned == 1;
}

// Writes the buffered bytes at their place in the partial file.  The write
// runs without the task's lock, so the task's other connections go on
// counting their chunks meanwhile: only this connection moves its block's
// Start, and a take-over never cuts the block below Start + DoneAmount, so
// the buffered bytes stay this connection's while they are written.  The
// caller must not hold the lock.
void HttpSession::FlushRecvBuffer() {
    DownTaskInfo& task = Task();
    SaveZibDownLog& conn = Conn();
    std::shared_ptr<plat::TFileStream> file;
    int64_t position = 0;
    int64_t count = 0;
    {
        CoreLockGuard guard(*lock_);
        const ZibDownRange* block = OwnBlock();
        if (block == nullptr) {
            ReleaseBuffer();
            return;
        }
        position = int64_t{block->Start} + block->DoneAmount - conn.BufferedBytes - ZipOffset();
        if (!task.FileStream)
            task.FileStream =
                plat::TFileStream::TryOpen(task.LocalFile + ".@@@", plat::FileMode::OpenReadWrite);
        file = task.FileStream;
        // Bytes past the end of what the partial file holds (a zip entry's
        // response runs on past the entry) are not written.
        const int64_t room = std::max<int64_t>(FileLength() - position, 0);
        count = std::min(static_cast<int64_t>(conn.RecvBuffer.Size()), room);
    }
    const bool written = file && position >= 0 &&
                         (count == 0 || file->WriteAt(position, conn.RecvBuffer.Data(), count));

    CoreLockGuard guard(*lock_);
    ZibDownRange* block = OwnBlock();
    if (block == nullptr) {
        ReleaseBuffer();
        return;
    }
    if (!written) {
        // Nothing moves past data that did not reach the file, and it no
        // longer counts as received: it is fetched again.
        thread_.AddLog(LOG_LEVEL_ERROR, "Error occured:" + task.LocalFile + ".@@@");
        FailUnlessStopped();
        std::atomic_ref<uint32_t>(task.RecvTotalBytes)
            .fetch_sub(static_cast<uint32_t>(std::max(conn.BufferedBytes, 0)));
        block->DoneAmount = 0;
        conn.RecvBuffer.Clear();
        conn.BufferedBytes = 0;
        return;
    }
    block->Start += static_cast<uint32_t>(conn.BufferedBytes);
    block->Length = block->Start > block->End
                        ? 0
                        : static_cast<int32_t>(uint64_t{block->End} - block->Start + 1);
    block->DoneAmount = 0;
    conn.RecvBuffer.Clear();
    conn.BufferedBytes = 0;
}

// --- request lines and response headers ---------------------------------------

void HttpSession::HttpCommandLogged(THttpCli&, std::string& line) {
    if (plat::Trim(line).empty() || RedirectPending != 0)
        return;
    if (Task().RtspHttpStream == 1) {
        for (const char* hidden : {"SupportsMaximumASMBandwidth", "Connection: Keep-Alive",
                                   "Icy-MetaData", "GUID:", "Bandwidth:", "ClientID", "RegionData"})
            if (line.find(hidden) != std::string::npos)
                return;
    }
    thread_.AddLog(LOG_LEVEL_SENT, HttpLogLine(line));
}

void HttpSession::HttpHeaderData(THttpCli& sender) {
    if (State() != CONN_STATE_STARTING || sender.ResponseHeaders.empty())
        return;
    DownTaskInfo& task = Task();
    const std::string line = sender.ResponseHeaders.back();
    // The size is the one of the response whose document starts, not of a
    // redirect or an error page before it.
    if (sender.ResponseHeaders.size() == 1)
        ServerFileSize = 0;
    thread_.AddLog(LOG_LEVEL_RECEIVED, line);
    const int32_t mode = thread_.StartMode;
    const std::string trimmed = plat::Trim(line);
    if (StartsWithText(trimmed, "ICY")) {
        if (mode == START_MODE_FRESH || mode == START_MODE_RESUME)
            IcyResponse = 1;
        if (ContainsText(line, "resource not found")) {
            SetState(CONN_STATE_NET_ERROR);
            thread_.NoRetry = 1;
            sender.AbortRequest();
        }
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string name = plat::UpperCase(plat::Trim(line.substr(0, colon)));
    const std::string value = plat::Trim(line.substr(colon + 1));
    try {
        if (name == "LOCATION") {
            HandleLocationLine(value);
        } else if (name == "CONTENT-LENGTH") {
            const int64_t length = plat::StrToInt64(value);
            // A length below 0 (or a zip file's size past what a task's
            // size holds) is no size a partial file can be made of.
            if (length < 0)
                throw std::range_error("Content-Length");
            if (length > kMaxTaskFileSize) {
                // Another attempt would get the same answer: the task fails,
                // whatever its other connections' states.
                thread_.AddLog(LOG_LEVEL_ERROR, FileTooLargeText(length));
                {
                    CoreLockGuard guard(g_TaskLock);
                    task.TaskStatus = TASK_STATUS_ERROR;
                }
                FailUnlessStopped();
                thread_.NoRetry = 1;
                sender.AbortRequest();
                return;
            }
            ResponseLength = static_cast<int32_t>(length);
            if (mode == START_MODE_FRESH && thread_.NewRangeAssigned == 0) {
                const int64_t total = thread_.ZipEntryName.empty()
                                          ? int64_t{length}
                                          : task.DownloadFrom + int64_t{length} - 1;
                if (total > UINT32_MAX)
                    throw std::range_error("Content-Length");
                ServerFileSize = static_cast<int32_t>(total);
            }
        } else if (name == "CONTENT-RANGE") {
            if (mode == START_MODE_RESUME) {
                const size_t slash = value.find('/');
                ServerFileSize = plat::StrToInt(plat::Trim(
                    slash == std::string::npos ? std::string() : value.substr(slash + 1)));
            }
        } else if (name == "SET-COOKIE") {
            if (mode == START_MODE_FRESH || mode == START_MODE_RESUME) {
                const std::string cookie = plat::Trim(value.substr(0, value.find(';')));
                {
                    CoreLockGuard guard(g_TaskLock);
                    task.Cookie = cookie;
                }
                sender.Cookie = cookie;
            }
        } else if (name == "CONTENT-DISPOSITION") {
            const size_t eq = line.find('=');
            const std::string fileName =
                eq == std::string::npos ? std::string() : plat::Trim(line.substr(eq + 1));
            if (!fileName.empty() && MayRenameLocalFile())
                RenameLocalFile(StripInvalidFileNameChars(fileName));
        }
    } catch (const std::exception&) {
        thread_.AddLog(LOG_LEVEL_ERROR, "Error occured");
        FailUnlessStopped();
        sender.AbortRequest();
    }
}

void HttpSession::HandleLocationLine(const std::string& value) {
    LocationUrl = value;
    const std::string upper = plat::UpperCase(value);
    int32_t to = PROTO_SWITCH_NONE;
    if (upper.rfind("MMS://", 0) == 0 || upper.rfind("MMSU://", 0) == 0 ||
        upper.rfind("MMST://", 0) == 0)
        to = PROTO_SWITCH_MMS;
    else if (upper.rfind("RTSP://", 0) == 0 || upper.rfind("PNM://", 0) == 0)
        to = PROTO_SWITCH_RTSP;
    if (to == PROTO_SWITCH_NONE) {
        RedirectPending = 1;
        return;
    }
    thread_.ProtocolSwitch = to;
    {
        CoreLockGuard guard(g_TaskLock);
        Task().RedirectUrl = value;
        Task().RedirectProtocol = GetUrlProtocol(value);
    }
    thread_.SetTaskRedirectUrl(value);
    client_->AbortRequest();
}

// The local name follows the server only on a download's first response:
// once the partial file exists under the task's name (a resume, a block of
// a planned download), a new name would leave its data behind.
bool HttpSession::MayRenameLocalFile() const {
    return thread_.StartMode == START_MODE_FRESH && thread_.NewRangeAssigned == 0;
}

void HttpSession::RenameLocalFile(const std::string& name) {
    DownTaskInfo& task = Task();
    std::string local;
    bool fits = false;
    {
        // Fields change under g_TaskLock, blocks under the task's lock.
        CoreLockGuard guard(g_TaskLock);
        CoreLockGuard blocks(*lock_);
        local = task.DownToPath +
                (task.CreateUrlFolder == 1 ? UrlToLocalFolder(task.Url) : std::string()) + name;
        fits = TaskNamesFit(task, name, local);
        if (fits) {
            task.FileName = name;
            g_DownTaskInfo.SetLocalFile(thread_.TaskIndex, local);
        }
    }
    if (!fits) {
        // A name the data file could not hold is not taken.
        thread_.AddLog(LOG_LEVEL_ERROR, TaskKeepsNameLine(local));
        return;
    }
    for (int i = 0; i < kMaxRenames && FindTaskWithSameLocalFile(thread_.TaskIndex) > 0; ++i)
        UniqueTaskFileName(thread_.TaskIndex);
    RepaintRow();
}

bool HttpSession::RedirectFits(const std::string& url) const {
    DownTaskInfo redirected;
    {
        // Fields change under g_TaskLock, blocks under the task's lock.
        CoreLockGuard guard(g_TaskLock);
        CoreLockGuard blocks(*lock_);
        redirected = Task();
    }
    redirected.RedirectUrl = url;
    return TaskRecordFits(redirected);
}

void HttpSession::HttpLocationChanged(THttpCli& sender) {
    DownTaskInfo& task = Task();
    const std::string location = sender.Location;
    if (plat::UpperCase(plat::Trim(task.RedirectUrl)).rfind("FTP://", 0) == 0 ||
        thread_.ProtocolSwitch == PROTO_SWITCH_MMS || thread_.ProtocolSwitch == PROTO_SWITCH_RTSP)
        return;
    if (location == thread_.TaskUrl || location == task.RedirectUrl) {
        // Back to the URL already requested (a server that sets a cookie
        // first): the client follows it, and its answer is the document.
        RedirectPending = 0;
        return;
    }
    RedirectPending = 0;
    sender.Reference = RefererFromUrl(location);
    const std::string trimmed = plat::Trim(location);
    const int32_t scheme = UrlProtocolOf(trimmed);
    if (scheme != 1 && scheme != 2 && scheme != 4) {
        thread_.AddLog(LOG_LEVEL_ERROR, "Error occured");
        FailUnlessStopped();
        sender.AbortRequest();
        return;
    }
    if (!RedirectFits(location)) {
        // A target the task's record could not hold in the data file.
        thread_.AddLog(LOG_LEVEL_ERROR, TaskTooLongRefusal(location));
        FailUnlessStopped();
        thread_.NoRetry = 1;
        sender.AbortRequest();
        return;
    }
    {
        CoreLockGuard guard(g_TaskLock);
        task.RedirectUrl = location;
        task.RedirectProtocol = GetUrlProtocol(location);
    }
    thread_.SetTaskRedirectUrl(location);
    if (!IsRecordingCategory(task.Category) && !location.empty() && location.back() != '/' &&
        MayRenameLocalFile()) {
        const size_t slash = trimmed.rfind('/');
        RenameLocalFile(StripInvalidFileNameChars(
            slash == std::string::npos ? trimmed : trimmed.substr(slash + 1)));
    }
    if (plat::UpperCase(trimmed).rfind("FTP://", 0) == 0) {
        RedirectPending = 1;
        thread_.ProtocolSwitch = PROTO_SWITCH_FTP;
        sender.AbortRequest();
    }
}

void HttpSession::HttpRequestDone(THttpCli& sender, THttpRequest kind, uint16_t error) {
    if (kind != HTTP_REQUEST_GET)
        return;
    if (Task().CanResume == 0) {
        const int32_t state = State();
        // A recording ends with what it has recorded, however its stream
        // ended (its scheduled end, a stop, a broken connection): another
        // attempt would record over its file.  Any other download without a
        // size is complete only when the server ended its document cleanly.
        // (A streaming server's ICY status line leaves the status at 0.)
        const bool recorded = IsRecordingCategory(Task().Category) &&
                              (state == CONN_STATE_RUNNING || state == CONN_STATE_STOPPED);
        if (recorded || (state == CONN_STATE_RUNNING && error == 0 && sender.StatusCode < 400))
            SetState(CONN_STATE_DONE);
        else if (state != CONN_STATE_STOPPED && state != CONN_STATE_DONE)
            SetState(CONN_STATE_NET_ERROR);
        sender.ReceiveStream = nullptr;
        unsizedStream_.reset();
        unsizedFile_.reset();
        sender.AbortRequest();
        return;
    }
    if (sender.StatusCode == 0 || sender.StatusCode >= 400) {
        FailUnlessStopped(true);
    } else if (thread_.ProtocolSwitch == PROTO_SWITCH_MMS ||
               thread_.ProtocolSwitch == PROTO_SWITCH_RTSP) {
        SetState(CONN_STATE_DONE);
        sender.ReceiveStream = nullptr;
        ReleaseBuffer();
        sender.AbortRequest();
    }
}

} // namespace kv
