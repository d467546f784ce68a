// Records of the task table and the code sets stored in them.
//
// A task is one DownTaskInfo; each connection of a task has one
// SaveZibDownLog slot and each block of a segmented download one
// ZibDownRange.  Task, connection and block numbers are 1-based; 0 = none.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_lock.h"
#include "core/receive_buffer.h"
#include "core/sparse_text.h"

namespace kv::plat {
class TFileStream; // the platform's shared file stream
}

namespace kv {

// Task status (DownTaskInfo.TaskStatus).
constexpr int32_t TASK_STATUS_STOPPED = 0;
constexpr int32_t TASK_STATUS_DOWNLOADING = 1;
constexpr int32_t TASK_STATUS_FINISHED = 2;
constexpr int32_t TASK_STATUS_ERROR = 3;
constexpr int32_t TASK_STATUS_DELETED = 4;
constexpr int32_t TASK_STATUS_QUEUED = 5;
constexpr int32_t TASK_STATUS_QUEUED_NEW = 6;
constexpr int32_t TASK_STATUS_MERGING = 10;

// Readers that test for a running task also accept 8 and 9.
constexpr bool IsRunningStatus(int32_t status) {
    return status == TASK_STATUS_DOWNLOADING || status == 8 || status == 9;
}

// What a task's children are (DownTaskInfo.SubTaskType).
constexpr int32_t SUBTASK_NONE = 0;
constexpr int32_t SUBTASK_CHILDREN = 1;
constexpr int32_t SUBTASK_PARTS = 2;

// URL protocol codes as GetUrlProtocol returns them.
constexpr int32_t URL_PROTO_HTTP = 0;
constexpr int32_t URL_PROTO_FTP = 1;
constexpr int32_t URL_PROTO_MMST = 2;
constexpr int32_t URL_PROTO_MMSU = 3;
constexpr int32_t URL_PROTO_MMS = 4;
constexpr int32_t URL_PROTO_RTSP = 5;
constexpr int32_t URL_PROTO_PNM = 6;
constexpr int32_t URL_PROTO_UNKNOWN = -1;

// Zip-preview state (DownTaskInfo.ZipPreviewState).
constexpr uint8_t ZIP_PREVIEW_NONE = 0;
constexpr uint8_t ZIP_PREVIEW_READING = 1;
constexpr uint8_t ZIP_PREVIEW_DONE = 2;
constexpr uint8_t ZIP_PREVIEW_FAILED = 3;
constexpr uint8_t ZIP_PREVIEW_UNSUPPORTED = 4;
constexpr uint8_t ZIP_PREVIEW_CANCELLED = 5;

// Connection state (SaveZibDownLog.ZibDownOK).
constexpr int32_t CONN_STATE_STOPPED = 0;
constexpr int32_t CONN_STATE_RUNNING = 1;
constexpr int32_t CONN_STATE_DONE = 2;
constexpr int32_t CONN_STATE_NET_ERROR = 3;
constexpr int32_t CONN_STATE_STARTING = 4;

// Start mode of a connection (ConnStartInfo.StartMode).
constexpr int32_t START_MODE_FRESH = 1;
constexpr int32_t START_MODE_RESUME = 2;
constexpr int32_t START_MODE_BLOCK = 3;

// Connection-log levels: the first character of every log line.
constexpr int32_t LOG_LEVEL_SENT = 0;
constexpr int32_t LOG_LEVEL_RECEIVED = 1;
constexpr int32_t LOG_LEVEL_INFO = 2;
constexpr int32_t LOG_LEVEL_SUCCESS = 3;
constexpr int32_t LOG_LEVEL_ERROR = 4;
constexpr int32_t LOG_LEVEL_WARNING = 5;

// State of a block (ZibDownRange.State).
constexpr int32_t RANGE_STATE_PENDING = 0;
constexpr int32_t RANGE_STATE_FETCHING = 1;
constexpr int32_t RANGE_STATE_FINISHED = 2;

// A task proxy with this state has been dropped (ProxyInfoInTask.State).
constexpr uint8_t TASK_PROXY_DROPPED = 3;

// Lines a connection's log ring holds before it starts again at line 1.
constexpr int32_t kMaxLogLines = 500;

// Built-in category keys stored in tasks.
inline constexpr const char* kDeletedCategory = "DELETED";
inline constexpr const char* kCheckTaskCategory = "downloaded";

// The lock of one connection's log ring: the innermost lock of the program,
// nothing else is taken while it is held.  The mutex is made when the ring
// is first locked, so the connections of the many tasks that never run cost
// no heap block.  A copied record gets a lock of its own.
class LogRingLock {
public:
    LogRingLock() = default;
    LogRingLock(const LogRingLock&) : LogRingLock() {}
    LogRingLock& operator=(const LogRingLock&) { return *this; }
    LogRingLock(LogRingLock&&) noexcept : LogRingLock() {}
    LogRingLock& operator=(LogRingLock&&) noexcept { return *this; }
    ~LogRingLock() { delete mutex_.load(std::memory_order_acquire); }

    std::mutex& Mutex() const {
        std::mutex* held = mutex_.load(std::memory_order_acquire);
        if (held != nullptr)
            return *held;
        auto fresh = std::make_unique<std::mutex>();
        if (mutex_.compare_exchange_strong(held, fresh.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            return *fresh.release();
        return *held; // another thread made it first
    }

private:
    mutable std::atomic<std::mutex*> mutex_{nullptr};
};

// One connection of a task.
struct SaveZibDownLog {
    // Ring of log lines; line n is LogLines[n - 1].  Grows on demand up to
    // kMaxLogLines; lines above LineCount are stale.  Written through
    // core/connection_log.h under LogLock.
    std::vector<std::string> LogLines;
    ReceiveBuffer RecvBuffer; // received bytes not yet written
    double LastTick = 0;      // tick (ms) of the last activity
    int64_t ConnRecvBytes = 0;
    LogRingLock LogLock;
    int32_t LineCount = 0;
    int32_t ZibDownOK = CONN_STATE_STOPPED;
    int32_t t_RunThrdID = 0; // slot in g_ThreadTable; 0 = never started
    int32_t BufferedBytes = 0;
    int32_t ConnectAttempts = 0;
    int32_t ProxyIndex = 0; // 1-based in g_ProxyInfo; 0 = none
    int32_t RangeIndex = 0; // 1-based in DownTaskInfo.ZibDownRanges; 0 = none
};

// One block of a segmented download.  Units: bytes (HTTP, FTP), packets
// (MMS), milliseconds (RealMedia).  Empty when Start > End (unsigned).
// State is known to some code as InWork.
struct ZibDownRange {
    int32_t SegmentNo = 0;
    uint32_t Start = 0;
    uint32_t End = 0;
    int32_t Length = 0;
    int32_t DoneAmount = 0;
    int32_t ZibNo = 0; // connection working on the block; 0 = free
    int32_t State = RANGE_STATE_PENDING;
    int32_t DonePackets = 0;
    // Work fields of the Windows-Media sessions; the planners leave them 0.
    int32_t SessionPackets = 0;
    int32_t SessionBytes = 0;
    // Not stored: a RealMedia block's packets or the server's end marker
    // finished it since a connection last began receiving it (a block the
    // watchdog or a stop takes as finished has not, whatever it lacks).
    bool EndReceived = false;
    std::string ProxyName;
    std::shared_ptr<plat::TFileStream> SegmentStream;
};

// One ASF stream of the header (Stream Properties object).
struct MultiStreamInfo {
    int32_t StreamNo = 0;
    int32_t StreamType = 0;
    int32_t PacketSize = 0;
    int32_t PacketCount = 0;
    int32_t AudioStreams = 0;
    int32_t VideoStreams = 0;
    std::string StreamName;
};

struct StreamBitrateInfo {
    int32_t StreamNo = 0;
    int32_t Bitrate = 0;
};

// One entry of a RealMedia stream's index.
struct RtspIndexEntry {
    int32_t Version = 0;
    uint32_t TimeStamp = 0;
    int64_t FileOffset = 0;
    uint32_t PacketNumber = 0;
};

// One RealMedia stream.
struct RtspStreamInfo {
    int32_t MaxBitRate = 0;
    int32_t AvgBitRate = 0;
    int32_t MaxPacketSize = 0;
    int32_t AvgPacketSize = 0;
    int32_t Preroll = 0;
    int64_t StartTime = 0;
    int64_t EndTime = 0;
    int32_t Duration = 0;
    std::string StreamName;
    std::string MimeType;
    // The first rule of the stream's rule pair, which the subscription
    // asks for; stored in the data file between MimeType and
    // TypeSpecificData, so a resumed recording subscribes as the first did.
    int32_t SubscribeRule = 0;
    std::string TypeSpecificData; // bytes
    int32_t TypeSpecificLength = 0;
    std::string OpaqueData;
    int32_t IndexInterval = 0; // packets between index entries (key frames)
    int64_t ReceivePacketCount = 0;
    int64_t ReceiveDuration = 0;
    std::vector<RtspIndexEntry> IndexEntries;
    int32_t IndexCount = 0;
};

// One segment file of a segmented RealMedia recording.
struct RtspLocalFile {
    uint8_t Deleted = 0; // 1 = abandoned segment of a failed attempt
    int32_t FileID = 0;
    int32_t Start = 0; // milliseconds covered
    int32_t End = 0;
    int32_t PacketCount = 0;
};

// The fields of a task that only stream recordings use.
struct StreamTaskInfo {
    // Windows-Media stream data.
    int32_t StreamChangeCount = 0;
    int32_t AsfMaxBitrate = 0; // from the ASF File Properties object
    std::vector<MultiStreamInfo> MultiStreams;
    int32_t MultiStreamCount = 0;
    SparseText AsfFileID;
    int32_t AsfPreroll = 0;
    int32_t AsfAudioStreamCount = 0;
    int32_t AsfVideoStreamCount = 0;
    int32_t MmsPacketCount = 0;
    int32_t MmsPacketSize = 0;
    int32_t MmsHeaderLength = 0;
    std::vector<StreamBitrateInfo> StreamBitrates;
    int32_t StreamBitrateCount = 0;
    uint8_t MmshHeaderFetched = 0; // 0 = next request describes, 1 = plays

    // RealMedia stream data.
    uint8_t SpareFlag1 = 0;
    uint8_t FirstStreamKeyFrames = 0;
    uint8_t StreamCount = 0;
    uint8_t CalculateSizeStreamID = 0;
    SparseText RmTitle;
    SparseText RmAuthor;
    SparseText RmCopyright;
    std::vector<RtspStreamInfo> RtspStreams;
    int32_t ActiveLocalFilesCount = 0;
    int32_t LocalFilesCount = 0;
    std::vector<RtspLocalFile> RtspLocalFiles;
    int32_t HeadSegmentNo = 0;
    int32_t MergedSegmentCount = 0;
    std::vector<uint32_t> PacketLengths;
    int32_t PacketLengthCount = 0;
    int64_t WritePosition = 0; // offset after the last packet of a live recording
};

// A task's stream data, made on first use, so an HTTP or FTP task carries
// one pointer of it.  Until it is made, readers see an empty StreamTaskInfo.
// The pointer is published atomically: any thread may make it under the
// locks it already holds while others read.  A copied record gets a copy of
// its own.
class StreamTaskPart {
public:
    StreamTaskPart() = default;
    StreamTaskPart(const StreamTaskPart& other) : part_(CopyOf(other)) {}
    StreamTaskPart& operator=(const StreamTaskPart& other) {
        if (this != &other)
            Replace(CopyOf(other));
        return *this;
    }
    StreamTaskPart(StreamTaskPart&& other) noexcept : part_(other.Take()) {}
    StreamTaskPart& operator=(StreamTaskPart&& other) noexcept {
        if (this != &other)
            Replace(other.Take());
        return *this;
    }
    ~StreamTaskPart() { delete part_.load(std::memory_order_acquire); }

    const StreamTaskInfo& Get() const {
        const StreamTaskInfo* held = part_.load(std::memory_order_acquire);
        return held != nullptr ? *held : Empty();
    }
    StreamTaskInfo& Edit() {
        StreamTaskInfo* held = part_.load(std::memory_order_acquire);
        if (held != nullptr)
            return *held;
        auto fresh = std::make_unique<StreamTaskInfo>();
        if (part_.compare_exchange_strong(held, fresh.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            return *fresh.release();
        return *held; // another thread made it first
    }
    StreamTaskInfo* Existing() { return part_.load(std::memory_order_acquire); }
    // Sets the part as a whole (nullptr = none); for a record no other
    // thread uses yet, such as one being loaded.
    void Reset(std::unique_ptr<StreamTaskInfo> part) { Replace(part.release()); }

private:
    static const StreamTaskInfo& Empty() {
        static const StreamTaskInfo empty;
        return empty;
    }
    static StreamTaskInfo* CopyOf(const StreamTaskPart& other) {
        const StreamTaskInfo* held = other.part_.load(std::memory_order_acquire);
        return held != nullptr ? new StreamTaskInfo(*held) : nullptr;
    }
    StreamTaskInfo* Take() { return part_.exchange(nullptr, std::memory_order_acq_rel); }
    void Replace(StreamTaskInfo* part) { delete part_.exchange(part, std::memory_order_acq_rel); }

    std::atomic<StreamTaskInfo*> part_{nullptr};
};

// A proxy named for a task.
struct ProxyInfoInTask {
    std::string Name; // a KVProxyInfo.Name
    uint8_t State = 0;
};

// One entry of a remote zip archive's directory (zip preview).
struct TDispZipPriview {
    std::string Name;
    uint8_t State = 0;
    std::string SizeText;
    std::string OffsetText; // LocalHeaderOffset in decimal
    std::string DateText;
    int64_t UncompressedSize = 0;
    uint8_t Ratio = 0; // percentage saved (ZipRatio)
    int64_t LocalHeaderOffset = 0;
    int64_t PackedSize = 0;
    // Offset of the archive's central directory: where the last member ends.
    int64_t DirectoryOffset = 0;
};

// One download task or stream recording.  Some code knows fields under a
// second name; the names here are the ones to use: Preroll = AsfPreroll,
// AudioStreamCount / VideoStreamCount = AsfAudioStreamCount /
// AsfVideoStreamCount, OutputStream = FileStream, VideoFirst =
// FirstStreamKeyFrames, SegmentFileCount = ActiveLocalFilesCount, SegmentQuan
// = LocalFilesCount, HeaderSegmentNo = HeadSegmentNo, MergedSegments =
// MergedSegmentCount, RecordStartMark = ScheduleEntryNo.
struct DownTaskInfo {
    // Identity and place in the task tree.
    std::string Url;
    SparseText RedirectUrl;
    int32_t ParentTaskID = 0;
    uint8_t SubTaskID = 0;
    int32_t SubTaskType = SUBTASK_NONE;
    uint8_t NoSaveFlag = 0;
    uint8_t Expanded = 0;
    uint8_t CreateUrlFolder = 0;

    // Local naming and progress.
    std::string DownToPath; // ends in "\"
    std::string FileName;
    std::string LocalFile; // the partial file is LocalFile + ".@@@"
    uint32_t Size = 0;     // 0 or 0xFFFFFFFF = no size; parent: child count
    uint32_t Duration = 0; // ms
    int32_t FinishRate = 0;
    int32_t MergeRate = 0;
    int32_t ZibsQuan = 0;                    // = ZibDownLogs.size() whenever a connection may run
    std::vector<SaveZibDownLog> ZibDownLogs; // slot c-1 is connection c
    SparseText Memo;
    std::string TaskDate; // "yyyy-mm-dd hh:mm:ss"
    uint32_t CreatedFileSize = 0;
    std::vector<ZibDownRange> ZibDownRanges;
    int32_t RangeCount = 0;

    // Options of the add-task dialog, the defaults or the live-broadcast entry.
    uint8_t LiveStream = 0;
    uint8_t AutoDownloadUrls = 0;
    uint8_t OnlyDownloadRtspLinks = 0;
    int32_t RecordDataSize = 0;
    int32_t RecordTimeLength = 0;

    // Stream transport options, set when the task is made; an http task with
    // MmsHttpStream or RtspHttpStream at 1 is fetched as a stream.
    uint8_t MmsHttpStream = 0;
    uint8_t RtspHttpStream = 0;
    uint8_t MmsRTSPStream = 0;
    int32_t RetryCount = 0; // shown in the Retries column; nothing updates it

    // The Windows-Media and RealMedia stream data: read through Stream(),
    // written through EditStream(), which makes it on first use.
    StreamTaskPart StreamPart;
    const StreamTaskInfo& Stream() const { return StreamPart.Get(); }
    StreamTaskInfo& EditStream() { return StreamPart.Edit(); }
    // The stream data when it has been made, else nullptr (for resets that
    // must not make it).
    StreamTaskInfo* ExistingStream() { return StreamPart.Existing(); }

    // Run state.
    uint8_t ContinueState = 0;
    uint8_t SpareFlag2 = 0;
    SparseText SpareText1;
    SparseText SpareText2;
    int32_t ProtocolType = URL_PROTO_HTTP;
    int32_t RedirectProtocol = -1;
    uint8_t ScheduleStop = 0;
    int32_t RunningZibs = 0;
    uint32_t RecvTotalBytes = 0; // parent: finished children
    uint32_t RecvDuration = 0;
    int32_t RecvPackets = 0;
    int32_t RmRecvBytes = 0; // bytes received by a RealMedia recording
    int32_t SpeedBase = 0;   // progress count at the previous statistics tick
    uint32_t LastTickRecvBytes = 0;
    // Bytes received since the data-changed flag was last raised.
    int32_t PendingRecvBytes = 0;
    // The task's one output stream, shared by its connections; written (seek
    // and write as one step) under RangeLock.
    std::shared_ptr<plat::TFileStream> FileStream;
    int32_t TaskStatus = TASK_STATUS_STOPPED;
    SparseText Cookie;
    int32_t CanResume = 1;
    int32_t ListOrder = 0;
    std::string Category;
    SparseText OldCategory;
    SparseText Referer;
    int32_t ScheduleEntryNo = 0;
    uint8_t SaveDataToMultiFiles = 0;
    int64_t EveryFileSize = 0; // MB
    uint8_t DownloadPart = 0;
    int64_t DownloadFrom = 0;
    int64_t DownloadTo = 0;
    SparseText ZipEntryName;
    SparseText ZipPassword;
    uint8_t UseProxyServer = 0;
    uint8_t UseMultiProxyServer = 0;
    uint8_t SpareFlag3 = 0;
    std::vector<ProxyInfoInTask> TaskProxies;
    int32_t TaskProxyCount = 0;
    int32_t TimeElapsed = 0;
    int32_t TimeLeft = 0;
    int32_t Speed = 0;
    int32_t Authentication = 0;
    SparseText AuthName;
    SparseText AuthPassword;
    SparseText PlanDownTime; // "yyyymmddhhmmss"; empty = none
    // The task's lock for one run: created when its first connection starts
    // and released by its last holder.  Holders keep their own copy of the
    // pointer; the field itself is set and cleared under g_TaskLock.
    std::shared_ptr<CoreCriticalSection> RangeLock;
    // Whether the error count holds the task for its current run: set when
    // the run begins and when it ends (core/run_error_count.h); not saved.
    bool RunErrorCounted = false;
    uint8_t ZipPreviewState = ZIP_PREVIEW_NONE;
    std::vector<TDispZipPriview> ZipEntries;
    int32_t ZipEntryCount = 0;
    uint8_t CheckTask = 0;
    uint8_t SpareFlag4 = 0;
};

// Request to start one connection thread; 18 bytes packed when it travels
// with WM_START_CONNECTION.
struct ConnStartInfo {
    int32_t TaskNo = 0;
    uint8_t Flag = 0;
    int32_t ZibNo = 0;
    int32_t StartMode = START_MODE_FRESH;
    int32_t ProxyNo = 0;
    uint8_t Origin = 0; // 0 = a task's connection, 1 = the add-task URL check
};

constexpr size_t kConnStartInfoSize = 18;

// Packs little-endian at the offsets 0, 4, 5, 9, 13, 17.
std::array<uint8_t, kConnStartInfoSize> PackConnStartInfo(const ConnStartInfo& info);
// Returns false (and leaves *out alone) when size is not 18.
bool UnpackConnStartInfo(const uint8_t* data, size_t size, ConnStartInfo* out);

// One completion notice.
struct TRkNotify {
    std::string Time; // "hh:mm:ss"
    std::string Message;
    std::string Url;
    std::string ZipEntryName;
    std::string Category;
    int32_t ImageIndex = 1; // 1-based picture
};

// Recordings are the tasks whose category key begins with "!".
inline bool IsRecordingCategory(const std::string& category) {
    return !category.empty() && category[0] == '!';
}

} // namespace kv
