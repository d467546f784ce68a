/*
 * Runs one connection of a Windows Media recording from connect to finish. Run loops over
 * RunAttempts, which loops over Attempt: Retry repeats the connect under the same attempt count,
 * Restart goes back to Run and clears the count, End leaves both loops. Attempt sends the commands
 * in a fixed order, since later ones use what earlier replies left in the session, then PlanBlocks
 * picks the packet range and DataPhase waits while the handlers store data. The connection state
 * and flags such as GiveUp and RestartSession carry the handlers' verdict back to this code. Task
 * ranges are touched under TaskLock.
 */
#include "streaming/wm/mms_session.h"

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
#include "engine/stream_task_closing.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/message_wait.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "streaming/wm/local_ip_list.h"

namespace kv {

// The work area has room for a full carry plus one read: 40961 + 40960 = 81921 of its 81922 bytes.
// The carry storage leaves 122892 - 40961 = 81931 bytes for the ASF header. The socket callback
// captures this, so the session has to stay at one address while step_ lives.
MmsSession::MmsSession(TVuskThread& thread, MmsStageHandlers& stages)
    : CarryStorage(kStreamCarryStorageSize), WorkArea(kMmsWorkAreaSize),
      PacketBuffer(kMmsCarrySize), thread_(thread), stages_(stages),
      step_(thread, {[this](plat::TWSocket& s) { MmsSocketDataAvailable(s); }, {}}) {}

void RunMmsSession(TVuskThread& thread, MmsStageHandlers& stages) {
    MmsSession session(thread, stages);
    session.Run();
}

// --- commands ----------------------------------------------------------------

bool MmsSession::SendMmsConnect() {
    // The stage string names the step being waited for; Attempt passes the same string to
    // AfterStep, where it becomes the code in the failure log.
    return step_.SendAndWait(BuildMmsConnect(), STAGE_MMS_CONNECT);
}

bool MmsSession::SendMmsFunnelInfo() {
    return step_.SendAndWait(BuildMmsFunnelInfo(), STAGE_MMS_FUNNEL_INFO);
}

bool MmsSession::SendMmsConnectFunnel() {
    // The transport text carries this socket's own local port, so it can be built only once the
    // connection is up, and anew for a new socket.
    const std::string transport =
        MmsTransportText(FunnelLocalAddress(LocalIpList()), step_.LocalPort());
    return step_.SendAndWait(BuildMmsConnectFunnel(transport), STAGE_MMS_CONNECT_FUNNEL);
}

bool MmsSession::SendMmsOpenFile() {
    return step_.SendAndWait(BuildMmsOpenFile(thread_.UrlPath, AuthKind), STAGE_MMS_OPEN_FILE);
}

bool MmsSession::SendMmsAuthResponse() {
    // Counted before the message is built: Attempt zeroes the round, so the first NTLM response
    // goes out as round 1 and the second as round 2. Other kinds leave it at 0.
    if (AuthKind == MMS_AUTH_NTLM)
        ++NtlmRound;
    return step_.SendAndWait(
        BuildMmsSecurityResponse(AuthKind, NtlmRound, thread_.UrlUser, thread_.UrlPassword),
        STAGE_MMS_AUTH);
}

bool MmsSession::SendMmsReadBlock() {
    // Cleared before sending because the reply is handled inside the wait below. Without this a
    // retry would add its header packets to those of the failed attempt.
    HeaderState = 0;
    HeaderBytes = 0;
    AsfNotes.FilePropertiesSeen = 0;
    return step_.SendAndWait(BuildMmsReadBlock(Unauthorized != 0), STAGE_MMS_READ_BLOCK);
}

bool MmsSession::SendMmsStreamSwitch() {
    // The counts must be known by now, so this command follows the read-block stage. One audio and
    // one video stream give 2.
    const int32_t streams =
        Task().Stream().AsfAudioStreamCount + Task().Stream().AsfVideoStreamCount;
    return step_.SendAndWait(BuildMmsStreamSwitch(streams), STAGE_MMS_STREAM_SWITCH);
}

bool MmsSession::SendMmsStartPlaying() {
    // StartPosition is a packet number that PlanBlocks takes from the connection's own block, so
    // planning has to come before this command.
    const std::string bytes = BuildMmsStartPlaying(Unauthorized != 0, StartPosition);
    Log(LOG_LEVEL_SENT, Text(TextId::g_String1_47) + " " + STAGE_MMS_START_PLAYING);
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_76) + " " + std::to_string(StartPosition) + " " +
                            Text(TextId::g_String1_71));
    return step_.SendAndWait(bytes, STAGE_MMS_START_PLAYING, false);
}

void MmsSession::SendMmsPong() {
    // Sent without waiting for an answer, so it does not start a second wait when used while one
    // is running.
    step_.SendNow(BuildMmsPong());
}

void MmsSession::SendMmsEndOfStream() {
    step_.SendNow(BuildMmsEndOfStream());
}

// --- the run -----------------------------------------------------------------

void MmsSession::Run() {
    for (;;) {
        // The restarts in DataPhaseEnded set START_MODE_BLOCK first, so a recording that already
        // has its file is not named again.
        if (thread_.StartMode == START_MODE_FRESH)
            NameFreshRecording();
        attempts_ = 0;
        if (RunAttempts() == Outcome::End)
            break;
    }
    step_.ReleaseSocket();
}

// Settles the file name and local path before the first connect. The name is completed under
// g_TaskLock; the search for a free name follows after the lock is released.
void MmsSession::NameFreshRecording() {
    DownTaskInfo& task = Task();
    {
        CoreLockGuard guard(g_TaskLock);
        // The look-up by local file follows the name.
        auto buildLocal = [this, &task] {
            g_DownTaskInfo.SetLocalFile(
                thread_.TaskIndex,
                task.DownToPath +
                    (task.CreateUrlFolder == 1 ? UrlToLocalFolder(task.Url) : std::string()) +
                    task.FileName);
        };
        // A name already given is kept. An empty one is taken from the redirect URL if there is
        // one, else from the thread's URL.
        if (task.FileName.empty()) {
            // No folder part of the URL's name reaches the local path.
            const std::string& url = task.RedirectUrl.empty() ? thread_.TaskUrl : task.RedirectUrl;
            task.FileName = StripInvalidFileNameChars(UnescapedFileNameFromUrl(url));
            buildLocal();
        }
        // The extension is compared in lower case and appended, not replaced: "clip.WMV" stays as
        // it is, "clip.mp3" becomes "clip.mp3.asf". The local path is rebuilt only when the name
        // changed.
        const std::string ext = plat::LowerCase(plat::ExtractFileExt(task.FileName));
        if (ext != ".asf" && ext != ".wma" && ext != ".wmv") {
            task.FileName += ".asf";
            buildLocal();
        }
    }
    // Repeated because the new name may itself belong to another task; 0 means no task shares the
    // local file.
    while (FindTaskWithSameLocalFile(thread_.TaskIndex) != 0)
        UniqueTaskFileName(thread_.TaskIndex);
    thread_.RepaintRow();
}

MmsSession::Outcome MmsSession::RunAttempts() {
    for (;;) {
        switch (Attempt()) {
        case AttemptResult::End:
            return Outcome::End;
        case AttemptResult::Restart:
            return Outcome::Restart;
        case AttemptResult::Retry:
            break;
        }
    }
}

bool MmsSession::WaitRetryEvent() {
    return step_.WaitRetryEvent();
}

// The common path for a failed connect or command: end at the limit, or release the socket, wait
// and let the caller try again. A modeAfter of 0 leaves StartMode unchanged.
MmsSession::AttemptResult MmsSession::FailureRule(const std::string& text,
                                                  const std::string& suffix, int32_t modeAfter) {
    // The limit applies while NoLimitRetryQuan is non-zero. attempts_ already includes the failed
    // attempt, so with MaxReConnQuan 3 the third failure ends the run without another wait.
    if (NoLimitRetryQuan != 0 && attempts_ >= MaxReConnQuan) {
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_15) + Text(TextId::g_String1_72));
        return AttemptResult::End;
    }
    step_.ReleaseSocket();
    Log(LOG_LEVEL_INFO, text + std::to_string(RetryWaitTime) + " " + suffix);
    // A false result means the wait was broken off, which ends the run as a stop does.
    if (!WaitRetryEvent()) {
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
        return AttemptResult::End;
    }
    if (modeAfter != 0)
        thread_.StartMode = modeAfter;
    return AttemptResult::Retry;
}

MmsSession::AttemptResult MmsSession::CommandFailed(const std::string& code, int32_t modeAfter) {
    return FailureRule(code + " " + Text(TextId::g_String1_29) + ", ", Text(TextId::g_String1_19),
                       modeAfter);
}

std::optional<MmsSession::AttemptResult> MmsSession::AfterStep(bool ok, const std::string& code,
                                                               int32_t modeAfter) {
    // The stop is tested before the step's result, so a stopped connection is not logged as a
    // failed command or retried.
    if (State() == CONN_STATE_STOPPED)
        return AttemptResult::End;
    if (!ok)
        return CommandFailed(code, modeAfter);
    return std::nullopt;
}

MmsSession::AttemptResult MmsSession::Attempt() {
    NtlmRound = 0;
    // Bytes kept from the previous connection (a frame or message its end
    // cut) never continue on the new one.
    CarryLength = 0;
    ++attempts_;
    // Replaces the state left by the previous attempt; a remaining CONN_STATE_NET_ERROR would
    // otherwise be taken for this attempt's outcome further down.
    SetConnState(Conn(), CONN_STATE_RUNNING);
    SetLastTick(Conn(), plat::GetTickCount());
    const bool connected = step_.ConnectStreamSocket();
    if (State() == CONN_STATE_STOPPED)
        return AttemptResult::End;
    if (!connected)
        return FailureRule(Text(TextId::g_String1_15), Text(TextId::g_String1_16));
    // Both protocols share the connect and its failure rule, and part here.
    if (Task().MmsRTSPStream == 1)
        return WmRtspAttempt();

    if (auto r = AfterStep(SendMmsConnect(), STAGE_MMS_CONNECT))
        return *r;
    if (auto r = AfterStep(SendMmsFunnelInfo(), STAGE_MMS_FUNNEL_INFO))
        return *r;
    if (auto r = AfterStep(SendMmsConnectFunnel(), STAGE_MMS_CONNECT_FUNNEL))
        return *r;
    if (auto r = AfterStep(SendMmsOpenFile(), STAGE_MMS_OPEN_FILE))
        return *r;
    // The open-file step can succeed and still leave Unauthorized set. One response follows, and
    // for NTLM a second if the flag is still set after the first.
    if (Unauthorized != 0) {
        if (auto r = AfterStep(SendMmsAuthResponse(), STAGE_MMS_AUTH))
            return *r;
        if (AuthKind == MMS_AUTH_NTLM && Unauthorized != 0)
            if (auto r = AfterStep(SendMmsAuthResponse(), STAGE_MMS_AUTH))
                return *r;
    }

    const bool header = SendMmsReadBlock();
    // GiveUp ends the run even if the step failed, so it is tested before the retry below.
    if (State() == CONN_STATE_STOPPED || GiveUp != 0)
        return AttemptResult::End;
    if (!header) {
        // A fresh recording lets go of the output stream before it tries again. In the other modes
        // the stream is left in place.
        if (thread_.StartMode == START_MODE_FRESH) {
            CoreLockGuard guard(*thread_.TaskLock);
            Task().FileStream.reset();
        }
        return CommandFailed(STAGE_MMS_READ_BLOCK);
    }
    // Without a packet count there is no last packet to plan to: a count of 0 would give End = 0 -
    // 1, which wraps to 4294967295. A broadcast needs no count.
    if (Broadcast == 0 && Task().Stream().MmsPacketCount <= 0) {
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        return FailureRule(Text(TextId::g_String1_73) + ", ", Text(TextId::g_String1_19));
    }
    if (State() == CONN_STATE_STOPPED) {
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
        return AttemptResult::End;
    }
    // A network error noted although the header step succeeded ends the run with no retry, after
    // telling the server.
    if (State() == CONN_STATE_NET_ERROR) {
        SendMmsEndOfStream();
        return AttemptResult::End;
    }

    PlanBlocks();
    Conn().RecvBuffer.Clear();

    // From here a retry uses START_MODE_BLOCK, because PlanBlocks has already appended the range
    // of a fresh recording and would append another in fresh mode.
    if (auto r = AfterStep(SendMmsStreamSwitch(), STAGE_MMS_STREAM_SWITCH, START_MODE_BLOCK))
        return *r;
    if (auto r = AfterStep(SendMmsStartPlaying(), STAGE_MMS_START_PLAYING, START_MODE_BLOCK))
        return *r;
    return DataPhase();
}

ZibDownRange* MmsSession::OwnBlock() const {
    return thread_.OwnBlock();
}

void MmsSession::CommitOwnBlock() {
    CoreLockGuard guard(*thread_.TaskLock);
    // RangeIndex counts from 1, the planner's index from 0.
    if (OwnBlock() != nullptr)
        thread_.Planner().CommitBlockProgress(Conn().RangeIndex - 1);
}

// Sets the packet range this connection asks for and collects the blocks that need further
// connections. Those are started after TaskLock is released, since that takes g_TaskLock and sends
// requests.
void MmsSession::PlanBlocks() {
    DownTaskInfo& task = Task();
    const int32_t mode = thread_.StartMode;
    std::vector<std::pair<int32_t, std::string>> starts;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        if (Broadcast == 0) {
            if (mode == START_MODE_FRESH && RestartSession == 0) {
                ZibDownRange r;
                // DownloadFrom and DownloadTo count from 1 and include both ends, ranges count
                // from 0: 11 to 20 becomes Start 10, End 19, Length 10.
                r.Start = task.DownloadPart != 0 ? static_cast<uint32_t>(task.DownloadFrom - 1) : 0;
                // End comes from the chosen part, else from the packets that fit the file size
                // created so far, else from the packet count. With a created size of 1005000, a
                // header of 5000 and packets of 1000 bytes, 1000 packets fit and End is 999.
                if (task.DownloadPart != 0)
                    r.End = static_cast<uint32_t>(task.DownloadTo - 1);
                else if (g_AllocateInSteps == 1 && task.Stream().MmsPacketSize > 0)
                    r.End = static_cast<uint32_t>(
                        (int64_t{task.CreatedFileSize} - task.Stream().MmsHeaderLength) /
                            task.Stream().MmsPacketSize -
                        1);
                else
                    r.End = static_cast<uint32_t>(task.Stream().MmsPacketCount - 1);
                r.Length = static_cast<int32_t>(r.End - r.Start + 1);
                // RangeCount, not the vector's size, tells how many ranges are in use, so the
                // vector grows only when the next slot is missing.
                if (task.ZibDownRanges.size() <= static_cast<size_t>(task.RangeCount))
                    task.ZibDownRanges.resize(static_cast<size_t>(task.RangeCount) + 1);
                task.ZibDownRanges[static_cast<size_t>(task.RangeCount)] = r;
                ++task.RangeCount;
            }
            thread_.Planner().PlanPacketBlocks(task.ZibsQuan);
            // Connections requested below start in START_MODE_BLOCK, so they skip this and do not
            // request connections in turn. The loop begins at the second range and passes over
            // empty or unassigned ones. Number and proxy name are copied while the lock protects
            // the ranges.
            if ((mode == START_MODE_FRESH || mode == START_MODE_RESUME) && task.ZibsQuan > 1) {
                for (int32_t b = 2; b <= task.RangeCount; ++b) {
                    const ZibDownRange& r = task.ZibDownRanges[static_cast<size_t>(b - 1)];
                    if (r.End > 0 && r.End >= r.Start && r.ZibNo >= 1)
                        starts.emplace_back(r.ZibNo, r.ProxyName);
                }
            }
            // Looked up after the resize and the planning, as growing the vector can move its
            // ranges and leave an earlier pointer dangling.
            if (ZibDownRange* own = OwnBlock()) {
                own->DoneAmount = 0;
                own->SessionPackets = 0;
                StartPosition = own->Start;
                EndPosition = own->End;
            }
        } else {
            // A broadcast is not split: it uses a single range, and StartPosition and EndPosition
            // are not set here.
            if (task.ZibDownRanges.empty())
                task.ZibDownRanges.resize(1);
            task.RangeCount = 1;
            task.ZibDownRanges[0].ZibNo = thread_.ConnIndex;
            task.ZibDownRanges[0].DoneAmount = 0;
            Conn().RangeIndex = thread_.ConnIndex;
        }
    }
    if (Broadcast == 0) {
        CoreLockGuard guard(g_TaskLock);
        task.TaskStatus = TASK_STATUS_DOWNLOADING;
    }
    RequestExtraConnections(starts);
}

void MmsSession::RequestExtraConnections(
    const std::vector<std::pair<int32_t, std::string>>& starts) {
    for (const auto& [zib, proxyName] : starts) {
        // The limit is asked again for every block, after the connections before it were counted.
        // A refused block gets a warning in its log and no connection from here.
        if (SiteLimitAllows(thread_.TaskIndex)) {
            SendStartConnection(thread_.TaskIndex, 0, zib, START_MODE_BLOCK, thread_.Origin,
                                FindProxyByName(proxyName));
            CoreLockGuard guard(g_TaskLock);
            CountSiteConnection(1, thread_.TaskIndex);
        } else {
            AddConnectionLog(thread_.TaskIndex, zib, LOG_LEVEL_WARNING, Text(TextId::KV33String14));
        }
    }
}

MmsSession::AttemptResult MmsSession::DataPhase() {
    // Cleared before the wait, so a non-zero value afterwards was set during this data phase.
    RestartSession = 0;
    SetLastTick(Conn(), plat::GetTickCount());
    // Posted rather than called, so the carried bytes are handled inside the wait below, where a
    // handler may end the step.
    if (CarryLength > 0 && step_.Socket() != nullptr)
        step_.Socket()->Handle().PostCall([this] { ProcessCarried(); });
    step_.Wait();
    SetLastTick(Conn(), plat::GetTickCount());
    return DataPhaseEnded();
}

MmsSession::AttemptResult MmsSession::DataPhaseEnded() {
    switch (State()) {
    case CONN_STATE_STOPPED: {
        std::optional<uint64_t> reached;
        {
            CoreLockGuard guard(*thread_.TaskLock);
            // Packets stored in this session are added to the block's start: 500 + 120 is logged
            // as 620. The sum is 64-bit so it cannot wrap, and it is taken before CommitOwnBlock,
            // which locks for itself.
            if (const ZibDownRange* block = Task().RangeCount > 0 ? OwnBlock() : nullptr)
                reached = uint64_t{block->Start} + static_cast<uint64_t>(block->SessionPackets);
        }
        if (reached) {
            Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37) + ", " + std::to_string(*reached) + " " +
                                    Text(TextId::g_String1_58));
            CommitOwnBlock();
        }
        Conn().RecvBuffer.Clear();
        step_.ReleaseSocket();
        return AttemptResult::End;
    }
    case CONN_STATE_DONE: {
        ContinueLiveRecording();
        // A finished phase goes on only if a restart was asked for and the block still has
        // packets; Start past End means it is used up.
        if (RestartSession == 0)
            return AttemptResult::End;
        {
            CoreLockGuard guard(*thread_.TaskLock);
            const ZibDownRange* block = OwnBlock();
            if (block == nullptr || block->Start > block->End)
                return AttemptResult::End;
        }
        thread_.StartMode = START_MODE_BLOCK;
        return AttemptResult::Restart;
    }
    case CONN_STATE_NET_ERROR: {
        thread_.StartMode = START_MODE_BLOCK;
        Conn().RecvBuffer.Clear();
        step_.ReleaseSocket();
        // Progress is committed before GiveUp is looked at, so the packets received count even
        // when the run ends here.
        CommitOwnBlock();
        if (GiveUp != 0)
            return AttemptResult::End;
        RestartSession = 1;
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_20) + " " + std::to_string(RetryWaitTime) + " " +
                                Text(TextId::g_String1_19));
        {
            CoreLockGuard guard(*thread_.TaskLock);
            if (ZibDownRange* block = OwnBlock())
                block->SessionBytes = 0;
        }
        CarryLength = 0;
        if (!WaitRetryEvent()) {
            Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
            return AttemptResult::End;
        }
        // Restart instead of Retry clears the attempt count, so a connection lost while streaming
        // gets the full number of attempts again.
        return AttemptResult::Restart;
    }
    default:
        return RestartSession != 0 ? AttemptResult::Restart : AttemptResult::End;
    }
}

void MmsSession::ContinueLiveRecording() {
    const DownTaskInfo& task = Task();
    int32_t id = 0;
    // The category is checked before its first character is cut off, as substr(1) throws on an
    // empty string. The rest must be a number: "x12" gives 12.
    if (task.LiveStream != 1 || !IsRecordingCategory(task.Category) ||
        !plat::TryStrToInt(task.Category.substr(1), id))
        return;
    if (const int32_t entry = FindBroadcastByID(id); entry > 0)
        ContinueLimitedRecording(thread_.TaskIndex, entry);
}

} // namespace kv
