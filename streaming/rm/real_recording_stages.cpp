#include "streaming/rm/real_recording_stages.h"

#include <cmath>
#include <vector>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "i18n/text_table.h"
#include "media/rm_format.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "streaming/rm/real_description.h"
#include "streaming/rm/rm_file_layout.h"

namespace kv {
namespace {

constexpr uint32_t kOpenLiveBlockEnd = 0xFFFFFFFD;

// The data step's requests that must wait until the task's lock is free.
class DeferringHost : public RealDataHost {
public:
    explicit DeferringHost(RealSession& session) : session_(session) {}
    void Log(int32_t level, const std::string& text) override {
        session_.Thread().AddLog(level, text);
    }
    void AnswerPing(int32_t cseq) override { session_.SendRtspSetParameterPing(cseq); }
    void FixHeader() override { FixRmHeader(session_.Thread()); }
    void WakeConnection(int32_t conn) override { wakes_.push_back(conn); }
    void SmilText(const std::string& text) override {
        smil_ = text;
        smilSeen_ = true;
    }

    // Runs what was deferred; true when a SMIL text was handled.
    bool Finish() {
        TVuskThread& thread = session_.Thread();
        for (int32_t conn : wakes_)
            thread.WakeStreamConnection(conn);
        if (!smilSeen_)
            return false;
        const int32_t added = AddSmilLinks(thread.TaskIndex, smil_);
        {
            CoreLockGuard guard(*thread.TaskLock);
            if (added >= 1)
                session_.Task().Size = static_cast<uint32_t>(added);
        }
        SetConnState(session_.Conn(), CONN_STATE_DONE);
        return true;
    }

private:
    RealSession& session_;
    std::vector<int32_t> wakes_;
    std::string smil_;
    bool smilSeen_ = false;
};

void Fail(RealSession& session) {
    session.Step().StepSucceeded = 0;
    SetConnState(session.Conn(), CONN_STATE_NET_ERROR);
    session.Step().EndWait();
}

void AppendFirstBlock(DownTaskInfo& task, SaveZibDownLog& conn, bool openEnd) {
    ZibDownRange first;
    if (task.DownloadPart != 0) {
        first.Start = static_cast<uint32_t>(task.DownloadFrom - 1);
        first.End = static_cast<uint32_t>(task.DownloadTo - 1);
    } else {
        first.End = openEnd ? kOpenLiveBlockEnd : task.Duration - 1;
    }
    first.Length = static_cast<int32_t>(first.End - first.Start + 1);
    first.SegmentNo = 1;
    task.ZibDownRanges.resize(static_cast<size_t>(std::max(task.RangeCount, 0)));
    task.ZibDownRanges.push_back(first);
    ++task.RangeCount;
    conn.RangeIndex = task.RangeCount;
}

int32_t AppendSegmentEntry(DownTaskInfo& task, const ZibDownRange& block) {
    RtspLocalFile entry;
    entry.FileID = ++task.EditStream().LocalFilesCount;
    entry.Start = static_cast<int32_t>(block.Start);
    entry.End = static_cast<int32_t>(block.End);
    task.EditStream().RtspLocalFiles.resize(static_cast<size_t>(entry.FileID - 1));
    task.EditStream().RtspLocalFiles.push_back(entry);
    ++task.EditStream().ActiveLocalFilesCount;
    return entry.FileID;
}

// The head segment (or a live recording's file) with its header; false
// when the file cannot be made.
bool CreateHeadSegment(RealSession& session) {
    TVuskThread& thread = session.Thread();
    DownTaskInfo& task = session.Task();
    std::string path;
    uint32_t size = 0;
    {
        CoreLockGuard guard(*thread.TaskLock);
        ZibDownRange* own = session.OwnBlock();
        own->SegmentNo = AppendSegmentEntry(task, *own);
        task.EditStream().HeadSegmentNo = own->SegmentNo;
        ClearHeadSegmentRecords(task);
        session.SegmentOpen = 1;
        for (RtspStreamInfo& stream : task.EditStream().RtspStreams)
            stream.TypeSpecificLength = static_cast<int32_t>(stream.TypeSpecificData.size());
        size = static_cast<uint32_t>(RmHeaderLength(task) + kRmDataHeaderSize);
        if (task.LiveStream == 1) {
            if (plat::FileExists(task.LocalFile))
                UniqueTaskFileName(thread.TaskIndex);
            path = task.LocalFile;
        } else {
            path = task.LocalFile + ".@@@" + std::to_string(own->SegmentNo);
        }
    }
    thread.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_24));
    thread.WaitingRetry = 2;
    const bool created = thread.CreateLocalFile(0, path, size);
    SetLastTick(session.Conn(), plat::GetTickCount());
    thread.WaitingRetry = 0;
    if (!created)
        return false;
    CoreLockGuard guard(*thread.TaskLock);
    task.CreatedFileSize = size;
    auto file = std::make_shared<plat::TFileStream>(path, plat::FileMode::OpenReadWrite);
    const std::string header = BuildRmRecordingHeader(task);
    if (!file->WriteBuffer(header.data(), static_cast<int64_t>(header.size())))
        return false;
    session.OwnBlock()->SegmentStream = std::move(file);
    return true;
}

// The segment file of a block that does not start at 0.
void CreateLaterSegment(RealSession& session) {
    TVuskThread& thread = session.Thread();
    DownTaskInfo& task = session.Task();
    const int32_t mode = thread.StartMode;
    if (mode == START_MODE_RESUME)
        session.Conn().RangeIndex = 1;
    CoreLockGuard guard(*thread.TaskLock);
    ZibDownRange* own = session.OwnBlock();
    if (own == nullptr || own->Start == 0)
        return;
    // A block another connection took over whole (and stopped this one for)
    // gets no segment.
    if (own->Start > own->End || GetConnState(session.Conn()) == CONN_STATE_STOPPED)
        return;
    if (mode == START_MODE_RESUME || mode == START_MODE_BLOCK) {
        own->SegmentNo = AppendSegmentEntry(task, *own);
        session.SegmentOpen = 1;
    }
    own->SegmentStream = std::make_shared<plat::TFileStream>(
        task.LocalFile + ".@@@" + std::to_string(own->SegmentNo), plat::FileMode::Create);
}

} // namespace

uint32_t EstimateRecordingSize(DownTaskInfo& task) {
    int64_t largest = 0;
    for (size_t i = 0; i < task.Stream().RtspStreams.size(); ++i) {
        if (task.LiveStream == 1) {
            task.EditStream().CalculateSizeStreamID = 1;
            continue;
        }
        const RtspStreamInfo& s = task.Stream().RtspStreams[i];
        const auto v = static_cast<int64_t>(std::trunc(s.AvgBitRate / 8.0 * s.Duration / 1000));
        if (i == 0 || v > largest) {
            largest = v;
            task.EditStream().CalculateSizeStreamID = static_cast<uint8_t>(i + 1);
        }
    }
    return static_cast<uint32_t>(largest * (100 - task.FinishRate) / 100);
}

bool RoomForRecording(const DownTaskInfo& task, uint32_t estimate,
                      const std::function<void(int32_t, const std::string&)>& log) {
    if (Canceldiskspacemonitor != 0)
        return true;
    const int64_t free = GetDiskFreeBytes(plat::DriveRootOf(task.DownToPath));
    const auto need = static_cast<int64_t>(std::trunc(estimate * 1.2));
    if (free >= need)
        return true;
    log(LOG_LEVEL_ERROR, Text(TextId::g_String1_21) + std::to_string(need) +
                             Text(TextId::g_String1_22) + " " + std::to_string(free) + " " +
                             Text(TextId::g_String1_23));
    return false;
}

int32_t AddSmilLinks(int32_t taskNo, const std::string& text) {
    std::string url, key;
    uint8_t onlyRtsp = 0;
    int32_t mark = 0;
    {
        const DownTaskInfo& task = g_DownTaskInfo.At(taskNo);
        url = task.Url;
        key = task.Category;
        onlyRtsp = task.OnlyDownloadRtspLinks;
        mark = task.ScheduleEntryNo;
    }
    int32_t added = 0;
    for (const std::string& link : SmilClipLinks(text, url, onlyRtsp != 0)) {
        g_DownTaskInfo.At(taskNo).SubTaskType = SUBTASK_CHILDREN;
        if (AddDownTask(link, key, "", taskNo, 0, 1, 0, 0, 0, mark, 0, 0))
            ++added;
    }
    return added;
}

void RealRecordingStages::Description(RealSession& session, const std::string& sdp) {
    TVuskThread& thread = session.Thread();
    DownTaskInfo& task = session.Task();
    session.Step().StepSucceeded = 1;
    const int32_t mode = thread.StartMode;
    const bool smil = session.State.ContentKind == CONTENT_KIND_SMIL;

    RealDescriptionContext context;
    context.ServerVersion = session.State.ServerVersion;
    context.ContentKind = session.State.ContentKind;
    context.StartMode = mode;
    context.Stopped = [&session] { return GetConnState(session.Conn()) == CONN_STATE_STOPPED; };
    context.Log = [&thread](int32_t level, const std::string& text) { thread.AddLog(level, text); };
    RealDescriptionResult read;
    {
        CoreLockGuard guard(*thread.TaskLock);
        read = ReadRealDescription(task, sdp, context);
        // A live stream's description renames the file: the look-up by
        // local file follows.
        g_DownTaskInfo.SetLocalFile(thread.TaskIndex, task.LocalFile);
    }
    if (read == RealDescriptionResult::Stopped) {
        session.Step().StepSucceeded = 0;
        session.Step().EndWait();
        return;
    }
    if (read == RealDescriptionResult::NetError)
        return Fail(session);

    if (smil || mode == START_MODE_BLOCK) {
        CoreLockGuard guard(*thread.TaskLock);
        if (task.Stream().StreamCount == 1 && !task.Stream().RtspStreams.empty())
            task.EditStream().RtspStreams[0].TypeSpecificLength =
                static_cast<int32_t>(task.Stream().RtspStreams[0].TypeSpecificData.size());
    } else {
        uint32_t estimate = 0;
        {
            CoreLockGuard guard(*thread.TaskLock);
            estimate = EstimateRecordingSize(task);
            if (mode == START_MODE_FRESH)
                task.Size = estimate;
        }
        if (!RoomForRecording(task, estimate, context.Log)) {
            session.GiveUp = 1;
            return Fail(session);
        }
        CoreLockGuard guard(*thread.TaskLock);
        if (mode == START_MODE_FRESH || (mode == START_MODE_RESUME && task.LiveStream == 1))
            AppendFirstBlock(task, session.Conn(), mode == START_MODE_RESUME);
    }

    const ZibDownRange* own = session.OwnBlock();
    const bool resumedLive =
        mode == START_MODE_RESUME && task.LiveStream == 1 && plat::FileExists(task.LocalFile);
    if (!smil && own != nullptr && own->Start == 0 && !resumedLive && !CreateHeadSegment(session))
        return Fail(session);
    if (!smil && task.LiveStream != 1)
        CreateLaterSegment(session);
    session.State.DescribeBodyPending = 0;
    session.Step().EndWait();
}

void RealRecordingStages::DataBytes(RealSession& session, const std::string& bytes) {
    TVuskThread& thread = session.Thread();
    DeferringHost host(session);
    RealDataContext context{session.Task(), session.Conn(), *thread.TaskLock, host,
                            session.DataPass};
    context.ServerVersion = session.State.ServerVersion;
    context.ContentKind = session.State.ContentKind;
    context.HeaderFixed = &session.HeaderFixed;
    const RealDataResult result = HandleRealData(context, bytes, session.DataCarry);
    if (host.Finish() || result == RealDataResult::EndWait)
        session.Step().EndWait();
}

} // namespace kv
