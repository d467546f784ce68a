#include "streaming/rm/real_session.h"

#include <algorithm>
#include <chrono>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/live_broadcast_table.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/stream_task_closing.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/message_wait.h"
#include "platform/text.h"
#include "streaming/rm/real_replies.h"
#include "streaming/rm/rm_file_layout.h"

namespace kv {
namespace {

constexpr int kMaxPasses = 1000;
// A kept segment must hold more than this many milliseconds.
constexpr uint32_t kMinKeptSegmentMs = 8000;
// Index entries of a stream without key-frame marks, when the description
// gave no interval.
constexpr int32_t kDefaultKeyFrameInterval = 10;

// Before a stopped recording resumes, a block whose kept segment holds
// packets up to the segment's end goes on after them: its rest is all that
// is left to record, and a block received to its end is dropped.
void StartBlocksAfterTheirSegments(DownTaskInfo& task) {
    const size_t blocks =
        std::min(task.ZibDownRanges.size(), static_cast<size_t>(std::max(task.RangeCount, 0)));
    for (size_t i = 0; i < blocks; ++i) {
        ZibDownRange& block = task.ZibDownRanges[i];
        const int32_t segment = block.SegmentNo;
        if (segment < 1 || static_cast<size_t>(segment) > task.Stream().RtspLocalFiles.size())
            continue;
        const RtspLocalFile& entry = task.Stream().RtspLocalFiles[static_cast<size_t>(segment - 1)];
        if (entry.Deleted != 0 || entry.PacketCount < 1 ||
            entry.End <= static_cast<int64_t>(block.Start))
            continue;
        block.Start = static_cast<uint32_t>(entry.End) + 1;
        block.DoneAmount = 0;
        block.SegmentNo = 0;
    }
    RebuildBlockRanges(task);
}

std::string ClockText() {
    const plat::TDateTime now = plat::Now();
    return plat::FormatDateTime("hh:nn:ss", now);
}

} // namespace

RealSession::RealSession(TVuskThread& thread, RealStageHandlers& stages)
    : thread_(thread), stages_(stages),
      step_(thread, StreamSocketHandlers{
                        [this](plat::TWSocket& socket) { SocketDataAvailable(socket); }, nullptr,
                        [this](plat::TWSocket&, uint16_t) {
                            Log(LOG_LEVEL_ERROR, Text(TextId::KV20String44));
                        },
                        PROXY_TYPE_RTSP}) {}

ZibDownRange* RealSession::OwnBlock() const {
    return thread_.OwnBlock();
}

// --- the socket --------------------------------------------------------------

bool RealSession::ConnectRealSocket() {
    const bool connected = step_.ConnectStreamSocket();
    const int32_t p = Conn().ProxyIndex;
    int32_t type = PROXY_TYPE_DIRECT;
    if (p >= 1 && p <= g_ProxyInfo.Count()) {
        CoreLockGuard guard(g_TaskLock); // the window edits entries under it
        type = g_ProxyInfo.At(p).Type;
    }
    RtspProxyIndex = type == PROXY_TYPE_RTSP ? p : 0;
    if (connected && ConnState() == CONN_STATE_RUNNING)
        Log(LOG_LEVEL_SUCCESS,
            Text(TextId::g_String1_12) + "(" + thread_.UrlHost + ":" + thread_.UrlPort + ")");
    return connected;
}

void RealSession::SocketDataAvailable(plat::TWSocket& socket) {
    char buffer[kRealReadSize];
    const int n = socket.Receive(buffer, sizeof buffer);
    if (n < 1)
        return;
    g_TotalRecvBytes += n;
    try {
        if (thread_.Stage() == STAGE_DATA) {
            if (ConnState() != CONN_STATE_RUNNING)
                return;
            std::string bytes = std::move(DataCarry);
            DataCarry.clear();
            bytes.append(buffer, static_cast<size_t>(n));
            stages_.DataBytes(*this, bytes);
        } else {
            HandleReplyBytes(std::string(buffer, static_cast<size_t>(n)));
        }
    } catch (...) {
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        step_.EndWait();
    }
}

void RealSession::HandleReplyBytes(const std::string& bytes) {
    RealReplyContext context;
    context.Stage = thread_.Stage();
    context.Task = &Task();
    context.Log = [this](int32_t level, const std::string& text) { Log(level, text); };
    context.Stopped = [this] { return ConnState() == CONN_STATE_STOPPED; };
    RealReplyDecision d = HandleRealReplyBytes(State, context, bytes);
    if (d.ConnState)
        SetConnState(Conn(), *d.ConnState);
    if (d.Description) {
        stages_.Description(*this, *d.Description);
        return;
    }
    if (d.StepSucceeded)
        step_.StepSucceeded = 1;
    if (d.EnterDataStage) {
        thread_.SetStage(STAGE_DATA);
        DataCarry = std::move(d.DataBytes);
    }
    if (d.EndStep)
        step_.EndWait();
}

// --- the requests --------------------------------------------------------------

bool RealSession::SendStep(const RealRequest& request, const char* stage) {
    for (const std::string& line : request.Logged)
        Log(LOG_LEVEL_SENT, line);
    return step_.SendAndWait(request.Bytes, stage, false);
}

bool RealSession::SendRealOptions() {
    DataPass = RealDataPass();
    return SendStep(BuildRealOptions(State, RealRequestUrl(Task())), STAGE_REAL_OPTIONS);
}

bool RealSession::SendRealDescribe() {
    return SendStep(BuildRealDescribe(State, RealRequestUrl(Task()), Task(), StreamBandWidth,
                                      GetRealChallengeAnswers()),
                    STAGE_REAL_DESCRIBE);
}

bool RealSession::SendRealSetup(int32_t stream) {
    return SendStep(BuildRealSetup(State, RealRequestUrl(Task()), RealRequestRawUrl(Task()), stream,
                                   GetRealChallengeAnswers()),
                    STAGE_REAL_SETUP);
}

bool RealSession::SendRealSubscribe() {
    std::optional<RealRequest> request;
    {
        // The stream records are the task's, shared by its connections.
        CoreLockGuard guard(*thread_.TaskLock);
        request = BuildRealSubscribe(State, RealRequestUrl(Task()), Task());
    }
    return SendStep(*request, STAGE_REAL_SUBSCRIBE);
}

bool RealSession::SendRealPlay() {
    std::optional<uint32_t> from;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        from = RealPlayRangeStart(Task(), State.ContentKind, thread_.StartMode, OwnBlock());
    }
    return SendStep(BuildRealPlay(State, RealRequestUrl(Task()), from), STAGE_REAL_PLAY);
}

bool RealSession::SendRtspOkReply() {
    return SendStep(BuildRtspOkReply(State, ClockText()), STAGE_REAL_REPLY);
}

void RealSession::SendRtspSetParameterPing(int32_t seq) {
    step_.SendNow(BuildRtspSetParameterPing(seq));
}

// --- the driver ------------------------------------------------------------------

void RealSession::NameFreshRecording() {
    DownTaskInfo& task = Task();
    {
        CoreLockGuard guard(g_TaskLock);
        task.EditStream().StreamCount = 0;
        if (task.FileName.empty()) {
            const std::string& url = task.RedirectUrl.empty() ? thread_.TaskUrl : task.RedirectUrl;
            task.FileName = StripInvalidFileNameChars(UnescapedFileNameFromUrl(url));
        }
        g_DownTaskInfo.SetLocalFile(
            thread_.TaskIndex,
            task.DownToPath +
                (task.CreateUrlFolder == 1 ? UrlToLocalFolder(task.Url) : std::string()) +
                task.FileName);
        while (FindTaskWithSameLocalFile(thread_.TaskIndex) > 0)
            UniqueTaskFileName(thread_.TaskIndex);
    }
    thread_.RepaintRow();
}

bool RealSession::Run() {
    if (thread_.StartMode == START_MODE_FRESH) {
        if (plat::FileExists(Task().LocalFile)) {
            CoreLockGuard guard(g_TaskLock);
            UniqueTaskFileName(thread_.TaskIndex);
        }
        thread_.RepaintRow();
    } else if (thread_.StartMode == START_MODE_RESUME && Task().LiveStream != 1) {
        // The resumed recording records only what its segments lack; its
        // first connection begins on the first block (the block a stop left
        // to it may be gone), the planner gives out the rest.
        CoreLockGuard guard(*thread_.TaskLock);
        StartBlocksAfterTheirSegments(Task());
        Conn().RangeIndex = 1;
    }
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        DownTaskInfo& task = Task();
        if (task.RedirectUrl.empty() && thread_.StartMode == START_MODE_FRESH &&
            (task.RecvTotalBytes == 0 ||
             (task.LiveStream != 1 && task.Stream().ActiveLocalFilesCount == 0))) {
            ResetTaskForRestart(thread_.TaskIndex);
            RestartSession = 0;
        }
        KeepSegment = 1;
        if (thread_.StartMode == START_MODE_FRESH)
            NameFreshRecording();
        attempts_ = 0;
        State.CSeq = 0;
        Outcome outcome{AttemptResult::NextAttempt};
        while (outcome.What == AttemptResult::NextAttempt) {
            try {
                outcome = Attempt();
            } catch (...) {
                SetConnState(Conn(), CONN_STATE_NET_ERROR);
                DropOpenSegment();
                step_.ReleaseSocket();
                return false;
            }
        }
        if (outcome.What == AttemptResult::Return) {
            step_.ReleaseSocket();
            return outcome.Result;
        }
        const bool next = EndOfPass();
        step_.ReleaseSocket();
        if (!next)
            return ConnState() == CONN_STATE_STOPPED || ConnState() == CONN_STATE_DONE;
    }
    return false;
}

std::string RealSession::MessageA() const {
    return Text(TextId::g_String1_15) + std::to_string(RetryWaitTime) + " " +
           Text(TextId::g_String1_16);
}

std::string RealSession::MessageB() const {
    return "Options command failed, wait " + std::to_string(RetryWaitTime) + " " +
           Text(TextId::g_String1_16);
}

bool RealSession::LimitReached() const {
    return NoLimitRetryQuan != 0 && attempts_ >= MaxReConnQuan;
}

RealSession::Outcome RealSession::GiveUpNow() {
    Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_15) + Text(TextId::g_String1_72));
    {
        CoreLockGuard guard(*thread_.TaskLock);
        if (ZibDownRange* own = OwnBlock())
            own->ZibNo = 0;
        Conn().RangeIndex = 0;
    }
    SetConnState(Conn(), CONN_STATE_NET_ERROR);
    return {AttemptResult::Return, false};
}

std::optional<RealSession::Outcome> RealSession::RetryWait(const std::string& message,
                                                           bool dropSegment) {
    if (LimitReached()) {
        if (dropSegment)
            DropOpenSegment();
        return GiveUpNow();
    }
    step_.ReleaseSocket();
    Log(LOG_LEVEL_INFO, message);
    SetLastTick(Conn(), plat::GetTickCount());
    if (!step_.WaitRetryEvent()) {
        if (dropSegment)
            DropOpenSegment();
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
        return Outcome{AttemptResult::Return, true};
    }
    if (dropSegment)
        DropOpenSegment();
    return std::nullopt;
}

void RealSession::FreeSegmentStream() {
    CoreLockGuard guard(*thread_.TaskLock);
    if (ZibDownRange* own = OwnBlock())
        own->SegmentStream.reset();
}

void RealSession::DropOpenSegment() {
    CoreLockGuard guard(*thread_.TaskLock);
    ZibDownRange* own = OwnBlock();
    if (SegmentOpen != 1 || own == nullptr || own->SegmentNo <= 0)
        return;
    own->SegmentStream.reset();
    DownTaskInfo& task = Task();
    DropSegmentEntry(task, own->SegmentNo);
    ForgetBlockProgress(task, *own);
    SegmentOpen = 0;
    // Nothing reads an abandoned segment again.
    plat::DeleteFile(task.LocalFile + ".@@@" + std::to_string(own->SegmentNo));
}

void RealSession::PlanBlocksAndStartConnections() {
    DownTaskInfo& task = Task();
    std::vector<int32_t> starts;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        // On a resume this connection's block is still free to the planner,
        // which hands it to the first connection as on a fresh start.
        if (ZibDownRange* own = OwnBlock(); own && thread_.StartMode == START_MODE_RESUME) {
            own->ZibNo = 0;
            own->State = RANGE_STATE_PENDING;
        }
        thread_.Planner().PlanTimeBlocks(task.LiveStream == 1 ? 1 : task.ZibsQuan);
        for (int32_t b = 2; b <= task.RangeCount; ++b) {
            const ZibDownRange& r = task.ZibDownRanges[static_cast<size_t>(b - 1)];
            if (r.End != 0 && r.End >= r.Start && r.ZibNo > 0)
                starts.push_back(r.ZibNo);
        }
    }
    for (int32_t zib : starts) {
        if (SiteLimitAllows(thread_.TaskIndex)) {
            SendStartConnection(thread_.TaskIndex, 0, zib, START_MODE_BLOCK, thread_.Origin,
                                RtspProxyIndex);
            CoreLockGuard guard(g_TaskLock);
            CountSiteConnection(1, thread_.TaskIndex);
        } else {
            AddConnectionLog(thread_.TaskIndex, zib, LOG_LEVEL_WARNING, Text(TextId::KV33String14));
        }
    }
    CoreLockGuard guard(*thread_.TaskLock);
    if (ZibDownRange* own = OwnBlock()) {
        own->State = RANGE_STATE_FETCHING;
        own->EndReceived = false;
    }
}

RealSession::Outcome RealSession::Attempt() {
    const Outcome stopped{AttemptResult::Return, true};
    const Outcome next{AttemptResult::NextAttempt};
    // A stop that came first stands: from the user, or from a connection
    // that took this one's block over before it got this far.
    if (!EnterConnRunning(Conn()))
        return stopped;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        if (ZibDownRange* own = OwnBlock()) {
            own->State = RANGE_STATE_FETCHING;
            own->EndReceived = false;
        }
    }
    State.AlertSeen = 0;
    ++attempts_;
    SetLastTick(Conn(), plat::GetTickCount());

    {
        // Every connection of the task sets its cookie; the data file's save
        // reads it under the same lock.
        CoreLockGuard guard(g_TaskLock);
        Task().Cookie.clear();
    }
    const bool connected = ConnectRealSocket();
    if (ConnState() == CONN_STATE_STOPPED)
        return stopped;
    if (!connected)
        return RetryWait(MessageA()).value_or(next);

    SetLastTick(Conn(), plat::GetTickCount());
    const bool options = SendRealOptions();
    if (ConnState() == CONN_STATE_STOPPED)
        return stopped;
    if (!options)
        return RetryWait(MessageB()).value_or(next);

    SetLastTick(Conn(), plat::GetTickCount());
    bool described = SendRealDescribe();
    if (ConnState() == CONN_STATE_STOPPED) {
        DropOpenSegment();
        return stopped;
    }
    if (State.Unauthorized == 1) {
        SetLastTick(Conn(), plat::GetTickCount());
        described = SendRealDescribe();
        if (ConnState() == CONN_STATE_STOPPED) {
            Task().RedirectUrl.clear();
            DropOpenSegment();
            return stopped;
        }
    }
    if (!described) {
        if (GiveUp == 1) {
            DropOpenSegment();
            return GiveUpNow();
        }
        return RetryWait(MessageA(), true).value_or(next);
    }

    const int32_t mode = thread_.StartMode;
    const bool recorded = State.ContentKind != CONTENT_KIND_SMIL;
    if (recorded && (mode == START_MODE_FRESH || mode == START_MODE_RESUME) &&
        RestartSession == 0) {
        CoreLockGuard guard(*thread_.TaskLock);
        ZibDownRange* own = OwnBlock();
        if (mode == START_MODE_FRESH) {
            Task().RecvPackets = 0;
            if (own == nullptr || !own->SegmentStream) {
                SetConnState(Conn(), CONN_STATE_NET_ERROR);
                return {AttemptResult::Return, false};
            }
        } else if (Task().LiveStream == 1 && own != nullptr) {
            own->SegmentStream = std::make_shared<plat::TFileStream>(Task().LocalFile,
                                                                     plat::FileMode::OpenReadWrite);
            if (!RecoverLiveRecording(Task(), *own->SegmentStream)) {
                SetConnState(Conn(), CONN_STATE_NET_ERROR);
                return {AttemptResult::Return, false};
            }
            own->SegmentStream->Seek(Task().Stream().WritePosition, plat::SeekOrigin::Begin);
        }
    }
    if (recorded && (mode == START_MODE_FRESH || mode == START_MODE_RESUME))
        PlanBlocksAndStartConnections();
    if (!State.SessionId.empty())
        State.SessionValue = State.SessionId;

    const auto setupFailed = [&]() -> Outcome {
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        if (auto end = RetryWait(MessageA()))
            return *end;
        FreeSegmentStream();
        thread_.StartMode = START_MODE_BLOCK;
        return next;
    };
    int32_t streams = 0;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        streams = Task().Stream().StreamCount;
    }
    for (int32_t n = 0; n < streams; ++n) {
        SetLastTick(Conn(), plat::GetTickCount());
        const bool ok = SendRealSetup(n);
        if (ConnState() == CONN_STATE_STOPPED)
            return stopped;
        if (!ok)
            return setupFailed();
    }
    if (ConnState() != CONN_STATE_RUNNING)
        return setupFailed();

    if (State.ServerRequest == 1) {
        const bool ok = SendRtspOkReply();
        if (ConnState() == CONN_STATE_STOPPED)
            return stopped;
        if (!ok) {
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            if (auto end = RetryWait(MessageA()))
                return *end;
            return {AttemptResult::EndOfPass};
        }
    }

    SetLastTick(Conn(), plat::GetTickCount());
    bool playing = SendRealSubscribe();
    if (ConnState() == CONN_STATE_STOPPED)
        return stopped;
    if (playing) {
        SetLastTick(Conn(), plat::GetTickCount());
        playing = SendRealPlay();
        if (ConnState() == CONN_STATE_STOPPED)
            return stopped;
    }
    if (!playing) {
        if (auto end = RetryWait(MessageA()))
            return *end;
        FreeSegmentStream();
        DropOpenSegment();
        thread_.StartMode = START_MODE_BLOCK;
        return next;
    }
    return DataPhase();
}

RealSession::Outcome RealSession::DataPhase() {
    RestartSession = 0;
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_1));
    SetLastTick(Conn(), plat::GetTickCount());
    HeaderFixed = 0;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        DownTaskInfo& task = Task();
        if (State.ContentKind != CONTENT_KIND_SMIL && !task.Stream().RtspStreams.empty() &&
            task.Stream().RtspStreams[0].IndexInterval == 0)
            task.EditStream().RtspStreams[0].IndexInterval = kDefaultKeyFrameInterval;
    }
    if (!DataCarry.empty() && step_.Socket() != nullptr)
        step_.Socket()->Handle().PostCall([this] {
            std::string bytes = std::move(DataCarry);
            DataCarry.clear();
            if (ConnState() == CONN_STATE_RUNNING)
                stages_.DataBytes(*this, bytes);
        });
    step_.Wait();
    return {AttemptResult::EndOfPass};
}

void RealSession::ContinueLiveRecording() {
    const DownTaskInfo& task = Task();
    int32_t id = 0;
    if (task.LiveStream != 1 || !IsRecordingCategory(task.Category) ||
        !plat::TryStrToInt(task.Category.substr(1), id))
        return;
    if (const int32_t entry = FindBroadcastByID(id); entry > 0)
        ContinueLimitedRecording(thread_.TaskIndex, entry);
}

bool RealSession::EndOfPass() {
    SetLastTick(Conn(), plat::GetTickCount());
    try {
        DownTaskInfo& task = Task();
        const bool live = task.LiveStream == 1;
        int32_t state = ConnState();
        if (state == CONN_STATE_STOPPED || state == CONN_STATE_NET_ERROR) {
            if (state == CONN_STATE_NET_ERROR && live) {
                ContinueLiveRecording();
                SetConnState(Conn(), CONN_STATE_STOPPED);
                state = CONN_STATE_STOPPED;
            }
            if (state == CONN_STATE_STOPPED && task.RangeCount > 0)
                Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
            {
                CoreLockGuard guard(*thread_.TaskLock);
                if (ZibDownRange* own = OwnBlock()) {
                    KeepSegment = live || static_cast<uint32_t>(own->DoneAmount -
                                                                static_cast<int32_t>(own->Start)) >
                                              kMinKeptSegmentMs;
                    const std::string file = own->SegmentNo > 0 ? task.LocalFile + ".@@@" +
                                                                      std::to_string(own->SegmentNo)
                                                                : std::string();
                    const auto entry = static_cast<size_t>(own->SegmentNo - 1);
                    const bool hasEntry =
                        own->SegmentNo > 0 && entry < task.Stream().RtspLocalFiles.size();
                    if (KeepSegment == 1) {
                        if (own->SegmentNo == task.Stream().HeadSegmentNo || live)
                            FixRmHeader(thread_);
                        if (static_cast<uint32_t>(own->DoneAmount) > own->Start) {
                            if (hasEntry) {
                                task.EditStream().RtspLocalFiles[entry].Start =
                                    static_cast<int32_t>(own->Start);
                                task.EditStream().RtspLocalFiles[entry].End = own->DoneAmount;
                            }
                            own->Start = static_cast<uint32_t>(own->DoneAmount) + 1;
                        } else if (hasEntry) {
                            DropSegmentEntry(task, own->SegmentNo);
                            SegmentOpen = 0;
                            own->SegmentStream.reset();
                            plat::DeleteFile(file);
                        }
                        own->ZibNo = 0;
                        own->Length = static_cast<int32_t>(own->End - own->Start + 1);
                        own->DoneAmount = 0;
                        own->SegmentNo = 0;
                        own->State = RANGE_STATE_PENDING;
                    } else if (SegmentOpen == 1 && hasEntry) {
                        DropSegmentEntry(task, own->SegmentNo);
                        SegmentOpen = 0;
                        ForgetBlockProgress(task, *own);
                        own->SegmentStream.reset();
                        plat::DeleteFile(file);
                    }
                    own->SegmentStream.reset();
                }
            }
            if (state == CONN_STATE_STOPPED)
                return false;
            thread_.StartMode = START_MODE_BLOCK;
            {
                CoreLockGuard guard(*thread_.TaskLock);
                if (ZibDownRange* own = OwnBlock())
                    own->ZibNo = thread_.ConnIndex;
            }
            RestartSession = 1;
            return true;
        }
        if (state == CONN_STATE_DONE) {
            int32_t displaced = 0; // the connection whose block is taken over
            {
                CoreLockGuard guard(*thread_.TaskLock);
                ZibDownRange* own = OwnBlock();
                if (own)
                    own->SegmentStream.reset();
                if (State.ContentKind != CONTENT_KIND_SMIL && own && own->SegmentNo > 0) {
                    const auto entry = static_cast<size_t>(own->SegmentNo - 1);
                    if (entry < task.Stream().RtspLocalFiles.size()) {
                        task.EditStream().RtspLocalFiles[entry].Start =
                            static_cast<int32_t>(own->Start);
                        task.EditStream().RtspLocalFiles[entry].End = own->DoneAmount;
                    }
                    if ((own->SegmentNo == task.Stream().HeadSegmentNo || live) &&
                        HeaderFixed == 0) {
                        FixRmHeader(thread_);
                        HeaderFixed = 1;
                    }
                }
                const int32_t ownNo = Conn().RangeIndex;
                for (int32_t k = 1; k <= task.RangeCount; ++k) {
                    ZibDownRange& r = task.ZibDownRanges[static_cast<size_t>(k - 1)];
                    if (k == ownNo || r.Start > r.End || r.State != RANGE_STATE_PENDING)
                        continue;
                    if (r.ZibNo > 0 && r.ZibNo <= static_cast<int32_t>(task.ZibDownLogs.size())) {
                        SaveZibDownLog& other = task.ZibDownLogs[static_cast<size_t>(r.ZibNo - 1)];
                        other.RangeIndex = 0;
                        // Without a block it has nothing left to record.
                        if (r.ZibNo != thread_.ConnIndex) {
                            SetConnState(other, CONN_STATE_STOPPED);
                            displaced = r.ZibNo;
                        }
                    }
                    r.SegmentNo = 0;
                    r.ZibNo = thread_.ConnIndex;
                    r.State = RANGE_STATE_PENDING;
                    Conn().RangeIndex = k;
                    RestartSession = 1;
                    SetConnState(Conn(), CONN_STATE_DONE);
                    break;
                }
            }
            if (displaced > 0)
                thread_.WakeStreamConnection(displaced);
            if (RestartSession == 1) {
                thread_.StartMode = START_MODE_BLOCK;
                return true;
            }
            return false;
        }
    } catch (...) {
        RestartSession = 0;
    }
    return RestartSession == 1;
}

bool RunRealRtspSession(TVuskThread& thread, RealStageHandlers& stages) {
    RealSession session(thread, stages);
    return session.Run();
}

} // namespace kv
