// The document handlers of the HTTP session: the start of a response (size
// checks, partial file, block plan, further connections) and its data
// (byte accounting, buffered writes at each block's place, the end of a
// block).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/http_session.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

namespace {

// The counter is a plain field, so the atomic_ref makes the read, add and write one step: two
// threads adding 100 and 50 through it at the same moment leave 150 more, with neither amount
// lost.
void AddCount(uint32_t& counter, uint32_t amount) {
    std::atomic_ref<uint32_t>(counter).fetch_add(amount);
}

// A receive window clamp that no socket buffer reaches: the clamp lifted.
constexpr int32_t kUnclampedWindow = 1 << 30;

// Start and End are both inside the block: 100 to 199 is 100 bytes. A Start past End, such as 200
// to 199, is a block with nothing left and gives 0 instead of a wrapped unsigned difference.
int32_t BlockLength(const ZibDownRange& block) {
    return block.Start > block.End ? 0
                                   : static_cast<int32_t>(uint64_t{block.End} - block.Start + 1);
}

std::string CannotResumeText() {
    return Text(TextId::g_String1_66) + "," + Text(TextId::g_String1_79);
}

} // namespace

// A name the task already has is kept, and both cases then go through the check for an existing
// file. The path parts are joined without a separator, so DownToPath and the URL folder must bring
// their own trailing one.
void HttpSession::NameLocalFile(THttpCli& sender) {
    DownTaskInfo& task = Task();
    bool rename = false;
    {
        CoreLockGuard guard(g_TaskLock);
        if (task.FileName.empty()) {
            // The document's name comes from the URL: no folder part of it
            // reaches the local path.
            task.FileName = StripInvalidFileNameChars(sender.DocumentName);
            if (task.FileName.empty())
                task.FileName = "document.htm";
            g_DownTaskInfo.SetLocalFile(
                thread_.TaskIndex,
                task.DownToPath +
                    (task.CreateUrlFolder == 1 ? UrlToLocalFolder(task.Url) : std::string()) +
                    task.FileName);
        }
        // The partial file counts as taken too: until a download is finished, its name is held by
        // the ".@@@" file alone.
        rename = plat::FileExists(task.LocalFile) || plat::FileExists(task.LocalFile + ".@@@");
    }
    if (rename)
        UniqueTaskFileName(thread_.TaskIndex);
    RepaintRow();
}

// On false the request has already been failed and aborted by FailLocalCreation, so a caller has
// nothing left to do but return. A path without a slash needs no folder and counts as success.
bool HttpSession::MakeLocalFolder(THttpCli& sender) {
    const std::string& file = Task().LocalFile;
    const size_t slash = file.find_last_of("\\/");
    if (slash == std::string::npos)
        return true;
    const std::string folder = file.substr(0, slash) + "\\";
    // Cleared first so that a value left by an earlier call is not taken for the reason of this
    // failure; 0 is logged as "cannot be made".
    errno = 0;
    if (CreateDirectoryPath(folder))
        return true;
    FailLocalCreation(sender, folder, errno);
    return false;
}

void HttpSession::FailLocalCreation(THttpCli& sender, const std::string& path, int error) {
    thread_.AddLog(LOG_LEVEL_ERROR, "Error occured:" + path + ": " +
                                        (error != 0 ? std::strerror(error) : "cannot be made"));
    // A name the file system refuses stays refused: the task ends in error
    // at once instead of trying it again.
    if (error == ENAMETOOLONG || error == EINVAL || error == EILSEQ) {
        thread_.NoRetry = 1;
        CoreLockGuard guard(g_TaskLock);
        Task().TaskStatus = TASK_STATUS_ERROR;
    }
    // AbortRequest ends the running request at once, so the connection's state and the NoRetry
    // flag have to be in place before it.
    FailUnlessStopped();
    sender.AbortRequest();
}

// With create the partial file is made anew and given its full length, so that blocks can be
// written at their own places in any order; without it the existing file is opened and its size
// left alone. The task receives the stream last, so a failed open or resize leaves the task's own
// stream and CreatedFileSize as they were.
bool HttpSession::OpenPartialFile(bool create, int* error) {
    DownTaskInfo& task = Task();
    auto file = plat::TFileStream::TryOpen(
        task.LocalFile + ".@@@", create ? plat::FileMode::Create : plat::FileMode::OpenReadWrite,
        error);
    if (!file)
        return false;
    // The partial file of a zip entry holds the entry's bytes only.
    const auto length = static_cast<uint32_t>(FileLength());
    if (create && !file->SetSize(length)) {
        if (error != nullptr)
            *error = errno;
        return false;
    }
    CoreLockGuard guard(*lock_);
    task.FileStream = std::move(file);
    if (create)
        task.CreatedFileSize = length;
    return true;
}

// Decides what a response is good for before its data is taken. A fresh start plans the file, by
// BeginSized or BeginUnsized; a fresh start with a new range already has its file and block and
// just empties the buffer count; a resume or block start must prove that the server honoured the
// range. Each refusal sets the state and NoRetry before the abort, which takes effect at once.
void HttpSession::HttpDocBegin(THttpCli& sender) {
    if (g_AppClosing != 0)
        return;
    DownTaskInfo& task = Task();
    // Such a document is not wanted here, so the request ends without marking the connection as
    // failed.
    if (task.MmsHttpStream == 1 || RedirectPending == 1) {
        sender.AbortRequest();
        return;
    }
    if (sender.StatusCode >= 400) {
        FailUnlessStopped();
        sender.AbortRequest();
        return;
    }
    const int32_t mode = thread_.StartMode;
    if (mode == START_MODE_FRESH && thread_.NewRangeAssigned == 0) {
        // A size of 0 means the server named none. BeginUnsized sets the running state itself,
        // hence the return past the common ending below.
        if (ServerFileSize == 0) {
            BeginUnsized(sender);
            return;
        }
        if (!BeginSized(sender))
            return;
    } else if (mode == START_MODE_FRESH) {
        Conn().BufferedBytes = 0;
    } else {
        if (mode == START_MODE_RESUME) {
            // A different size means the bytes on disk belong to another document, and mixing the
            // two would spoil the file. A response that names no size cannot be compared and
            // passes this check.
            if (ServerFileSize != 0 && static_cast<uint32_t>(ServerFileSize) != task.Size) {
                thread_.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String1_77));
                FailUnlessStopped();
                thread_.NoRetry = 1;
                sender.AbortRequest();
                return;
            }
            // The whole file answers a range that began past the first
            // byte; a range from byte 0 (nothing written yet) is the whole
            // file.
            if (static_cast<uint32_t>(ResponseLength) == task.Size && OwnBlockStart() > 0) {
                thread_.AddLog(LOG_LEVEL_ERROR, CannotResumeText());
                FailUnlessStopped();
                thread_.NoRetry = 1;
                sender.AbortRequest();
                return;
            }
            // With a new range assigned, the file is already open and the blocks are planned;
            // planning again would disturb blocks that other connections are working on.
            if (thread_.NewRangeAssigned == 0) {
                int error = 0;
                if (!OpenPartialFile(false, &error)) {
                    FailLocalCreation(sender, task.LocalFile + ".@@@", error);
                    return;
                }
                {
                    CoreLockGuard guard(*lock_);
                    thread_.Planner().PlanByteBlocks(task.ZibsQuan);
                    if (Conn().RangeIndex > 0)
                        q_ = Conn().RangeIndex;
                }
                thread_.BlocksPlanned = 1;
                RequestFurtherConnections();
            }
        }
        // The response has to run from the block's start to the end of the file, not just to the
        // block's End: with a Size of 1000 and a start at 400 it must be 600 bytes long. This is
        // why data can arrive past End, which SizedData and TakeOver deal with.
        if (int64_t{ResponseLength} != int64_t{task.Size} - OwnBlockStart()) {
            thread_.AddLog(LOG_LEVEL_ERROR, CannotResumeText());
            FailUnlessStopped();
            thread_.NoRetry = 1;
            sender.AbortRequest();
            return;
        }
        // A block connection does not open the partial file itself, so its presence is checked
        // before any data is accepted for it.
        if (!plat::FileExists(task.LocalFile + ".@@@")) {
            thread_.AddLog(LOG_LEVEL_ERROR, "Error occured:" + task.LocalFile + ".@@@");
            FailUnlessStopped();
            sender.AbortRequest();
            return;
        }
    }

    if (mode == START_MODE_BLOCK && State() != CONN_STATE_STARTING) {
        if (static_cast<uint32_t>(ResponseLength) == task.Size)
            SetState(CONN_STATE_STOPPED);
        return;
    }
    thread_.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_1));
    // The branches above read this flag, so it is cleared only once the response has been
    // accepted.
    thread_.NewRangeAssigned = 0;
    SetLastTick(Conn(), plat::GetTickCount());
    // A connection that was stopped in the meantime keeps its state; setting it to running
    // unconditionally would undo the stop.
    if (State() == CONN_STATE_STARTING)
        SetState(CONN_STATE_RUNNING);
}

// Without a size there are no blocks, and the document is written from front to back as it comes.
// CanResume = 0 is also what makes HttpDocData choose UnsizedData, and Size starts at 0 because
// that method grows it with each chunk.
void HttpSession::BeginUnsized(THttpCli& sender) {
    DownTaskInfo& task = Task();
    thread_.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_66));
    {
        CoreLockGuard guard(*lock_);
        task.CanResume = 0;
        task.Size = 0;
        // The partial file is written anew: what an earlier attempt counted
        // is gone with it.
        task.RecvTotalBytes = 0;
        task.CreatedFileSize = 0;
    }
    if (State() != CONN_STATE_STOPPED)
        SetState(CONN_STATE_RUNNING);
    NameLocalFile(sender);
    if (!MakeLocalFolder(sender))
        return;
    int error = 0;
    unsizedFile_ =
        plat::TFileStream::TryOpen(task.LocalFile + ".@@@", plat::FileMode::Create, &error);
    if (!unsizedFile_) {
        FailLocalCreation(sender, task.LocalFile + ".@@@", error);
        return;
    }
    // The stream keeps a reference to the file, and the client keeps a bare pointer to the stream,
    // so both members must stay alive while the request can still write.
    unsizedStream_ = std::make_unique<THttpFileStream>(*unsizedFile_);
    sender.ReceiveStream = unsizedStream_.get();
    ReleaseBuffer();
}

// Returns false when the request has been ended, and HttpDocBegin then stops as well. The order
// matters: size, name, folder, partial file, first block, plan, and last the other connections,
// which need the file and the plan to exist.
bool HttpSession::BeginSized(THttpCli& sender) {
    DownTaskInfo& task = Task();
    {
        CoreLockGuard guard(*lock_);
        task.Size = static_cast<uint32_t>(ServerFileSize);
    }
    RepaintRow();
    // The name first: the folder made is the one of the name the file gets.
    NameLocalFile(sender);
    if (!MakeLocalFolder(sender))
        return false;

    // Making a large file can take long. The socket is paused meanwhile, and SizedData keeps
    // chunks in memory while this flag is set. Both are undone below on success and failure alike,
    // which is why exceptions are turned into made = false.
    thread_.FileAllocating = 1;
    sender.Socket.Pause();
    bool made = false;
    bool retry = true;
    int error = 0;
    try {
        if (g_AllocateInSteps == 0) {
            made = OpenPartialFile(true, &error);
        } else {
            {
                CoreLockGuard guard(*lock_);
                task.CreatedFileSize = 0;
            }
            const uint32_t n = thread_.GetNextAllocationSize();
            // The file is made with its first n bytes and then opened without create, because
            // create would give it the full length at once.
            if (n != 0 && thread_.CreateLocalFile(0, task.LocalFile + ".@@@", n)) {
                {
                    CoreLockGuard guard(*lock_);
                    task.CreatedFileSize = n;
                }
                made = OpenPartialFile(false);
            }
            // A step that could not be made is final and sets NoRetry below. An exception skips
            // this line, so retry stays true and the failure takes the ordinary path.
            retry = made;
        }
    } catch (const std::exception&) {
        made = false;
    }
    Conn().BufferedBytes = 0;
    sender.Socket.Resume();
    thread_.FileAllocating = 0;
    if (!made) {
        if (!retry) {
            thread_.NoRetry = 1;
            FailUnlessStopped();
            sender.AbortRequest();
        } else {
            FailLocalCreation(sender, task.LocalFile + ".@@@", error);
        }
        return false;
    }
    // The user of the task may have stopped it while the file was being made; no block is planned
    // then.
    if (State() == CONN_STATE_STOPPED) {
        sender.AbortRequest();
        return false;
    }

    {
        CoreLockGuard guard(*lock_);
        // The new block goes after those counted in RangeCount, with a negative count taken as
        // none. The table may be longer than the count, so a slot already there is reset before
        // use.
        const int32_t index = std::max(task.RangeCount, 0);
        task.RangeCount = index + 1;
        if (task.ZibDownRanges.size() <= static_cast<size_t>(index))
            task.ZibDownRanges.resize(static_cast<size_t>(index) + 1);
        ZibDownRange& block = task.ZibDownRanges[static_cast<size_t>(index)];
        block = ZibDownRange{};
        const bool zip = !thread_.ZipEntryName.empty();
        // Whole means that the file already has room for everything. With an offset of 0 and a
        // Size of 1000 the block is 0 to 999; if just 400 bytes are made so far it is 0 to 399,
        // and EnlargeInSteps moves it on later. A zip entry at offset 5000 with 400 bytes made
        // gets 5000 to 5399.
        const bool whole = g_AllocateInSteps == 0 || int64_t{task.CreatedFileSize} >= FileLength();
        const uint64_t offset = static_cast<uint64_t>(ZipOffset());
        block.Start = static_cast<uint32_t>(offset);
        if (whole)
            block.End = zip ? static_cast<uint32_t>(task.DownloadTo - 1) : task.Size - 1;
        else
            block.End = static_cast<uint32_t>(offset + task.CreatedFileSize - 1);
        block.Length = BlockLength(block);
        thread_.Planner().PlanByteBlocks(task.ZibsQuan);
        q_ = Conn().RangeIndex > 0 ? Conn().RangeIndex : index + 1;
    }
    thread_.BlocksPlanned = 1;
    if (g_DetailInfoKind == 1 && g_SelectedTask == thread_.TaskIndex)
        GetWindowServices().SetTaskBaseInfoText(5, std::to_string(task.Size));
    // Called after the guard above is gone, since it takes the lock itself and then starts
    // connections without it.
    RequestFurtherConnections();
    return true;
}

// Collects what to start under the lock, copying the proxy names, and starts the connections after
// releasing it, so the table may change in between without harm to the list. Block 1 is left out,
// and so are blocks without an End or a connection number.
void HttpSession::RequestFurtherConnections() {
    struct Wanted {
        int32_t conn;
        std::string proxy;
    };
    std::vector<Wanted> wanted;
    {
        CoreLockGuard guard(*lock_);
        const DownTaskInfo& task = Task();
        const int32_t count =
            std::min(task.RangeCount, static_cast<int32_t>(task.ZibDownRanges.size()));
        for (int32_t b = 2; b <= count; ++b) {
            const ZibDownRange& block = task.ZibDownRanges[static_cast<size_t>(b - 1)];
            if (block.End > 0 && block.ZibNo > 0)
                wanted.push_back({block.ZibNo, block.ProxyName});
        }
    }
    const int32_t taskNo = thread_.TaskIndex;
    for (const Wanted& w : wanted) {
        if (SiteLimitAllows(taskNo)) {
            SendStartConnection(taskNo, 0, w.conn, START_MODE_BLOCK, thread_.Origin,
                                FindProxyByName(w.proxy));
            CoreLockGuard guard(g_TaskLock);
            CountSiteConnection(1, taskNo);
        } else {
            // The log counts tasks and connections from 0, while the table and the start message
            // count from 1.
            AddLog(taskNo - 1, w.conn - 1, LOG_LEVEL_WARNING, Text(TextId::KV33String14));
        }
    }
}

// --- data ---------------------------------------------------------------------

void HttpSession::DropLastChunk(int32_t len) {
    // The chunk was put at the end of the buffer before the data event, so refusing it means
    // taking it off again. This has to happen before anything else is appended.
    Conn().RecvBuffer.DropLast(static_cast<size_t>(len));
}

// The data pointer is unused because the bytes are already in their place: in the file stream for
// an unsized document, in RecvBuffer for a sized one. What remains is to count them or, when the
// task or connection is no longer running, to drop them from the buffer.
void HttpSession::HttpDocData(THttpCli& sender, const char*, int32_t len) {
    DownTaskInfo& task = Task();
    const bool unsized = task.CanResume == 0;
    if (len <= 0)
        return;
    if (g_AppClosing != 0 || task.MmsHttpStream == 1 ||
        task.TaskStatus != TASK_STATUS_DOWNLOADING || State() != CONN_STATE_RUNNING) {
        if (!unsized)
            DropLastChunk(len);
        return;
    }
    if (unsized)
        UnsizedData(sender, len);
    else
        SizedData(sender, len);
}

// The bytes have already gone through ReceiveStream, so this does the counting and, for a
// scheduled recording, checks whether its end time has come.
void HttpSession::UnsizedData(THttpCli& sender, int32_t len) {
    DownTaskInfo& task = Task();
    try {
        if (RecordStartStamped == 0) {
            RecordStartStamped = 1;
            // Read by the list and the data file save under g_TaskLock.
            CoreLockGuard guard(g_TaskLock);
            task.TaskDate = plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", plat::Now());
        }
        SetLastTick(Conn(), plat::GetTickCount());
        g_TotalRecvBytes += len;
        {
            CoreLockGuard guard(*lock_);
            // The final size is unknown, so Size and CreatedFileSize follow what has arrived.
            task.Size += static_cast<uint32_t>(len);
            AddCount(task.RecvTotalBytes, static_cast<uint32_t>(len));
            task.CreatedFileSize = task.Size;
        }
        if (!IsRecordingCategory(task.Category))
            return;
        // The category's first character is a prefix and the rest is the number of the broadcast.
        // A broadcast that is no longer in the table ends the check, and the recording goes on.
        const int32_t entry = FindBroadcastByID(plat::StrToInt(task.Category.substr(1)));
        if (entry < 1 || entry > g_LiveBroadcastInfo.Count())
            return;
        std::string endTime;
        {
            CoreLockGuard guard(g_TaskLock);
            const TLiveBroadcaseInfo& info = g_LiveBroadcastInfo.At(entry);
            if (info.ScheduleKind == 0)
                return;
            endTime = info.EndTime;
        }
        plat::TDateTime end = 0;
        if (!plat::TryParseDateTime(endTime, "hh:nn:ss", end))
            throw std::runtime_error("schedule end time");
        const double now = plat::TimeOf(plat::Now());
        constexpr double kMilliSecond = 1.0 / 86400000.0;
        // Both values are fractions of a day without the date. The millisecond absorbs rounding:
        // an end of 22:00:00 is reached from about 21:59:59.999 on.
        if (plat::TimeOf(end) <= now + kMilliSecond) {
            thread_.AddLog(LOG_LEVEL_INFO,
                           "RecvTotalBytes: " + std::to_string(task.RecvTotalBytes) +
                               ", Record Data Size: " + std::to_string(task.RecordDataSize));
            SetState(CONN_STATE_STOPPED);
            sender.AbortRequest();
        }
    } catch (const std::exception&) {
        // An end time that cannot be read arrives here too: the recording is stopped instead of
        // running on with no end.
        thread_.AddLog(LOG_LEVEL_ERROR,
                       "Error Occured, Record Data Size: " + std::to_string(task.RecvTotalBytes));
        SetState(CONN_STATE_STOPPED);
        sender.AbortRequest();
    }
}

// Works in three stages: count the chunk under the lock, write the buffer without it so that slow
// disk work does not hold up the other connections, and, for a full block, take the lock again to
// decide where the response goes on.
void HttpSession::SizedData(THttpCli& sender, int32_t len) {
    DownTaskInfo& task = Task();
    SaveZibDownLog& conn = Conn();
    bool full = false;
    bool gather = false;
    uint32_t excess = 0;
    int32_t clamp = 0;
    {
        // The block table is shared with the task's other connections, which
        // may take this block over: each chunk is counted under the task's
        // lock.  The buffer is written after the lock is released.
        CoreLockGuard guard(*lock_);
        ZibDownRange* block = OwnBlock();
        if (State() != CONN_STATE_RUNNING || block == nullptr || block->Start > block->End) {
            DropLastChunk(len);
            // Still running over a block with nothing left (a neighbour's
            // response ran through it): the block is finished and the
            // connection goes on by the take-over rule instead of fetching
            // the rest of the document for nothing.
            if (State() == CONN_STATE_RUNNING && block != nullptr)
                ApplyTakeOver(sender, thread_.Planner().FinishBlock(q_));
            return;
        }
        g_TotalRecvBytes += len;
        SetLastTick(conn, plat::GetTickCount());
        // A block from 1000 to 1999 with 900 bytes done has a rest of 1000. A chunk of 300 reaches
        // 1200, so the block is full, 200 bytes are excess and 100 are counted. An exact fit is
        // also full, with no excess. The excess is counted later, by the step that finds a block
        // for it.
        const uint64_t rest = uint64_t{block->End} - block->Start + 1;
        const uint64_t reached = static_cast<uint64_t>(std::max(block->DoneAmount, 0)) + len;
        full = reached >= rest;
        excess = full ? static_cast<uint32_t>(reached - rest) : 0;
        const int32_t counted = len - static_cast<int32_t>(excess);
        AddCount(task.RecvTotalBytes, static_cast<uint32_t>(counted));
        conn.BufferedBytes += counted;
        block->DoneAmount += counted;
        if (!full)
            clamp = ReceiveWindowClamp(task, FileLength(), *block, rest - reached);
        // A save waiting for the buffers has each chunk written as it comes.
        gather = !full && (thread_.FileAllocating == 1 ||
                           (int64_t{conn.BufferedBytes} < int64_t{RecieveBufSize} * 1024 &&
                            !WritesBeforeSaveWanted()));
    }
    // The path is measured once per answer kept in longPath_, where a negative value means not yet
    // measured.
    if (clamp > 0 && longPath_ < 0) {
        // Over a short path little comes past the End in the time the close
        // takes, and a narrow window would only slow the block's last bytes.
        const int32_t rtt = sender.Socket.RoundTripMs();
        longPath_ = rtt >= kWindowClampRoundTripMs ? 1 : 0;
    }
    // With 50000 bytes left in the block and 20000 unread in the socket, the window becomes 30000.
    // It is kept at 1 or more, since the difference can fall to zero or below.
    if (clamp > 0 && longPath_ == 1) {
        // The window counts from what the socket holds unread.
        clamp = std::max<int32_t>(clamp - sender.Socket.RcvdCount(), 1);
        if (sender.Socket.ClampReceiveWindow(clamp))
            windowClamp_ = clamp;
    }
    if (gather)
        return;
    // A full block sends the whole buffer out: the block's last bytes and
    // the excess right after its End, at their own place.
    FlushRecvBuffer();
    g_TaskDataChanged = 1;
    if (!full || State() != CONN_STATE_RUNNING)
        return; // more to come, or the write failed
    // The lock was released during the write and another connection may have changed the table, so
    // the block is looked up again; the earlier pointer may no longer be valid.
    CoreLockGuard guard(*lock_);
    ZibDownRange* block = OwnBlock();
    if (block == nullptr)
        return;
    // While the file has not reached its full length, a finished block is continued by making more
    // room; after that, by taking over what other blocks have left.
    if (int64_t{task.CreatedFileSize} != FileLength())
        EnlargeInSteps(sender, *block, excess);
    else
        TakeOver(sender, excess);
}

// Gives the bytes the server may still usefully send, or 0 for no limit. A response runs to the
// end of the document, so without a limit much could be sent past End before the connection
// closes. The block must be an entry of the task's own table, because it is told from its
// neighbours by address.
int32_t ReceiveWindowClamp(const DownTaskInfo& task, int64_t fileLength, const ZibDownRange& block,
                           uint64_t left) {
    if (left >= kWindowClampFrom || left < kWindowClampFloor)
        return 0;
    // The file is still growing in steps, so this block may be extended and the response used
    // further.
    if (int64_t{task.CreatedFileSize} != fileLength)
        return 0;
    const uint64_t next = uint64_t{block.End} + 1;
    const int32_t count =
        std::min(task.RangeCount, static_cast<int32_t>(task.ZibDownRanges.size()));
    for (int32_t b = 0; b < count; ++b) {
        const ZibDownRange& k = task.ZibDownRanges[static_cast<size_t>(b)];
        // An untouched block right behind this one can be fed by the same response: after a block
        // ending at 999, one starting at 1000 with nothing done. Narrowing the window would only
        // slow that down.
        if (&k != &block && k.Start <= k.End && k.DoneAmount == 0 && k.Start == next)
            return 0;
    }
    return static_cast<int32_t>(left);
}

// Runs under the task's lock, with the block full and its buffer written. It adds room to the
// partial file and gives the block the new part; when no room can be made, the connection ends in
// a network error.
void HttpSession::EnlargeInSteps(THttpCli& sender, ZibDownRange& block, uint32_t excess) {
    DownTaskInfo& task = Task();
    const uint32_t n = thread_.GetNextAllocationSize();
    const uint32_t old = task.CreatedFileSize;
    if (n == 0 || !thread_.CreateLocalFile(1, task.LocalFile + ".@@@", old + n)) {
        SetState(CONN_STATE_NET_ERROR);
        return;
    }
    const auto offset = static_cast<uint64_t>(ZipOffset());
    // The block ended where the file ended, so the running response continues into the new room.
    // With offset 0, 400 bytes made and 400 added, End moves from 399 to 799. The excess is
    // already written behind the old End, so Start skips it and it is counted now.
    if (uint64_t{block.End} + 1 == offset + old) {
        block.Start += excess;
        AddCount(task.RecvTotalBytes, excess);
        block.End = static_cast<uint32_t>(offset + old + n - 1);
        block.Length = BlockLength(block);
    } else {
        // The block ended elsewhere, so this response does not lead to the new room. The entry is
        // used again for that range with its progress cleared, and the request is ended;
        // NewRangeAssigned tells the next one not to plan the file anew.
        block.Start = static_cast<uint32_t>(offset + old);
        block.End = static_cast<uint32_t>(offset + old + n - 1);
        block.Length = static_cast<int32_t>(n);
        block.DoneAmount = 0;
        block.State = RANGE_STATE_PENDING;
        block.DonePackets = 0;
        thread_.NewRangeAssigned = 1;
        SetState(CONN_STATE_DONE);
        sender.ReceiveStream = nullptr;
        sender.AbortRequest();
    }
    task.CreatedFileSize = old + n;
}

// Hands a full block's connection its next work, under the task's lock. One chunk can run through
// several short blocks, so the step is repeated with what is left of the excess; the bound on the
// rounds keeps the loop finite.
void HttpSession::TakeOver(THttpCli& sender, uint32_t excess) {
    DownTaskInfo& task = Task();
    // The excess is what of the document lies after the block's End; a zip
    // entry's response runs on past the entry, and those bytes are no one's.
    if (const ZibDownRange* own = OwnBlock()) {
        // For a zip entry of 1000 bytes at offset 5000 and a block ending at 5999, nothing of the
        // entry follows, so any excess becomes 0.
        const int64_t after = ZipOffset() + FileLength() - (int64_t{own->End} + 1);
        excess = static_cast<uint32_t>(std::clamp<int64_t>(after, 0, excess));
    }
    for (int32_t round = 0; round <= task.RangeCount; ++round) {
        const ZibDownRange* own = OwnBlock();
        if (own == nullptr)
            return;
        // Kept before the planner changes the block, because the bytes covered are measured from
        // the old End.
        const uint64_t end = own->End;
        const TakeOverResult result = thread_.Planner().TakeOverBlock(q_, excess);
        if (result.Taken == TakeOverResult::Step::FollowingBlock) {
            own = OwnBlock();
            if (own->Start <= own->End) {
                // The response goes on into the new range, at the full window.
                if (windowClamp_ > 0 && sender.Socket.ClampReceiveWindow(kUnclampedWindow))
                    windowClamp_ = 0;
                return;
            }
            // The chunk covered the whole block taken as well, which counted
            // all of the excess: what lies beyond it is the next block's, and
            // this block is full again.
            const uint64_t covered = uint64_t{own->End} - end;
            const auto beyond = static_cast<uint32_t>(excess > covered ? excess - covered : 0);
            std::atomic_ref<uint32_t>(task.RecvTotalBytes).fetch_sub(beyond);
            excess = beyond;
            continue;
        }
        ApplyTakeOver(sender, result);
        return;
    }
}

// Carries out the planner's decision. The flag is set and the stream detached before the abort,
// because the abort ends the request at once and whatever runs then must already find them so.
void HttpSession::ApplyTakeOver(THttpCli& sender, const TakeOverResult& result) {
    if (result.NewRangeAssigned)
        thread_.NewRangeAssigned = 1;
    if (result.AbortOwnRequest) {
        sender.ReceiveStream = nullptr;
        sender.AbortRequest();
    }
}

} // namespace kv
