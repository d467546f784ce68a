/*
 * Fetches the directory of a remote zip archive in a few GET requests and stores its entries in
 * the task. Execute alternates RunRequest and Parse: RunRequest sends the request that FStage
 * calls for and waits on the thread's loop, while the client's callbacks advance FStage and set
 * FRequestDone or failed_. Parse hands the bytes to ReadZipTail and either ends the preview or
 * sets the stage for the missing part of the directory. The task is looked up afresh under
 * g_TaskLock each time, since it can go away meanwhile.
 */
#include "tools/files/zip_preview_thread.h"

#include <algorithm>

#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "engine/http_client.h"
#include "platform/date_time.h"
#include "platform/socket_loop.h"
#include "platform/text.h"
#include "tools/files/zip_preview_log.h"

namespace kv {

namespace {

constexpr int kPauseMs = 3;

std::string HeaderValue(const std::vector<std::string>& headers, const std::string& name) {
    for (const std::string& line : headers) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && plat::SameText(plat::Trim(line.substr(0, colon)), name))
            return plat::Trim(line.substr(colon + 1));
    }
    return {};
}

} // namespace

std::unordered_map<std::string, uint8_t> ZipEntryTaskStates(const DownTaskInfo& archive) {
    std::unordered_map<std::string, uint8_t> states;
    const bool recordings = IsRecordingCategory(archive.Category);
    if (archive.Url.empty() || archive.Category.empty() || (!recordings && archive.DownloadPart))
        return states;
    for (int32_t i : g_DownTaskInfo.TasksWithUrl(archive.Url)) {
        const DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (IsRecordingCategory(t.Category) != recordings || t.TaskStatus == TASK_STATUS_DELETED ||
            t.CheckTask == 1 || t.SubTaskID != 0 || t.ZipEntryName.empty())
            continue;
        // The archive's date is cut to the length of the other task's, so "20240501" matches
        // "202405011230".
        if (recordings &&
            !plat::SameText(t.TaskDate, archive.TaskDate.substr(0, t.TaskDate.size())))
            continue;
        states.emplace(plat::UpperCase(t.ZipEntryName), static_cast<uint8_t>(t.TaskStatus));
    }
    return states;
}

TKVDownThread::TKVDownThread(std::string url, int32_t task) : FUrl(std::move(url)), FTaskID(task) {
    FreeOnTerminate = true;
}

// Defined here because the header merely declares the client and stream classes, and unique_ptr
// needs the whole types to delete them.
TKVDownThread::~TKVDownThread() = default;

void TKVDownThread::Log(ZipPreviewLogKind kind, const std::string& text) const {
    AddZipPreviewLog(FTaskID, kind, text);
}

void TKVDownThread::SetState(uint8_t state) {
    {
        CoreLockGuard lock(g_TaskLock);
        DownTaskInfo* t = g_DownTaskInfo.Find(FTaskID);
        if (t == nullptr)
            return;
        t->ZipPreviewState = state;
    }
    // Called with the lock released, so the window's code can take g_TaskLock without this thread
    // holding it.
    GetWindowServices().ShowZipPreviewState(FTaskID);
}

uint8_t TKVDownThread::State() const {
    CoreLockGuard lock(g_TaskLock);
    const DownTaskInfo* t = g_DownTaskInfo.Find(FTaskID);
    if (t == nullptr || t->TaskStatus == TASK_STATUS_DELETED)
        return ZIP_PREVIEW_CANCELLED; // nothing left to preview for
    return t->ZipPreviewState;
}

void TKVDownThread::Fail(const std::string& reason) {
    // The first reason is kept. failed_ is never cleared: a failed request returns Stop, which
    // ends the thread.
    if (failed_)
        return;
    failed_ = true;
    failure_ = reason;
}

void TKVDownThread::Execute() {
    ClearZipPreviewLog(FTaskID);
    FStage = 0;
    SetState(ZIP_PREVIEW_READING);
    // A timed-out request returns Again with FStage unchanged, so the next round sends it anew.
    // Parse returns false when the directory's first part is still to be fetched.
    while (!Terminated()) {
        const Attempt attempt = RunRequest();
        // The client holds a plain pointer to stream_, so it goes before the stream is replaced or
        // freed.
        FHttpCli.reset();
        if (attempt == Attempt::Stop || (attempt == Attempt::Parse && Parse()))
            break;
    }
    stream_.reset();
}

TKVDownThread::Attempt TKVDownThread::RunRequest() {
    stream_ = std::make_unique<THttpMemoryStream>();
    FHttpCli = std::make_unique<THttpCli>();
    THttpCli& client = *FHttpCli;
    client.MultiThreaded = true;
    client.ReceiveStream = stream_.get();
    client.URL = FUrl;
    client.Proxy.clear();
    client.OnHeaderData = [this](THttpCli& sender) { HeaderData(sender); };
    client.OnHeaderEnd = [this](THttpCli& sender) { HeaderEnd(sender); };
    client.OnDocData = [this](THttpCli&, const char*, int32_t len) { DocData(len); };
    // What belongs to one request is reset; FStage, the size, tail_ and directoryOffset_ carry
    // over to the next.
    FRecvBytes = 0;
    FRequestDone = 0;
    headerSeen_ = false;
    sizeSeen_ = false;
    rangeFirst_ = 0;
    rangeLast_ = -1;
    std::string asked = "GET " + FUrl;
    if (FStage == 1) {
        // For a size of 100000 this is 91808 to 99999. Just the start is sent, leaving the range
        // open; the end serves to check the reply's Content-Range.
        rangeFirst_ = std::max<int64_t>(0, FZipPreviewSize - kZipPreviewTail);
        rangeLast_ = FZipPreviewSize - 1;
        client.ContentRangeBegin = std::to_string(rangeFirst_);
        asked += " bytes=" + client.ContentRangeBegin + "-";
    } else if (FStage == 3) {
        rangeFirst_ = directoryOffset_;
        // Stops one byte before the tail, so the two parts join without gap or overlap: with the
        // directory at 90000 in an archive of 100000 bytes, 90000 to 91807, or 1808 bytes.
        rangeLast_ = FZipPreviewSize - kZipPreviewTail - 1;
        client.ContentRangeBegin = std::to_string(rangeFirst_);
        client.ContentRangeEnd = std::to_string(rangeLast_);
        asked += " bytes=" + client.ContentRangeBegin + "-" + client.ContentRangeEnd;
    }
    Log(ZipPreviewLogKind::Progress, asked);
    try {
        client.StartGet();
    } catch (const std::exception& e) {
        Fail(e.what());
    }

    const uint32_t started = plat::GetTickCount();
    const uint32_t limit = static_cast<uint32_t>(std::max(10, ConnectTimeout.load())) * 1000u;
    bool timedOut = false;
    while (!failed_ && FRequestDone == 0) {
        plat::ProcessMessages(kPauseMs);
        // ProcessMessages may have run a callback that finished the request. Without this test a
        // complete reply with an idle client would be reported as cut short.
        if (failed_ || FRequestDone != 0)
            break;
        if (Terminated() || State() == ZIP_PREVIEW_CANCELLED) {
            client.AbortRequest();
            Log(ZipPreviewLogKind::Progress, "User Cancel");
            return Attempt::Stop;
        }
        if (client.State == HTTP_STATE_READY && headerSeen_) {
            Fail("the reply ended after " + std::to_string(FRecvBytes) + " bytes (status " +
                 std::to_string(client.StatusCode) + ")");
            break;
        }
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms.
        if (static_cast<uint32_t>(plat::GetTickCount() - started) >= limit) {
            timedOut = true;
            break;
        }
    }
    const int32_t status = client.StatusCode;
    client.AbortRequest();
    Log(ZipPreviewLogKind::Progress, std::to_string(client.ReceivedCount) + " bytes received");
    headerSeen_ = false;
    if (failed_) {
        Log(ZipPreviewLogKind::Error, failure_);
        SetState(ZIP_PREVIEW_FAILED);
        return Attempt::Stop;
    }
    if (timedOut) {
        Log(ZipPreviewLogKind::Error, "no reply within " + std::to_string(limit / 1000) +
                                          " seconds (status " + std::to_string(status) + ")");
        SetState(ZIP_PREVIEW_FAILED);
        return Attempt::Again;
    }
    const std::string& data = stream_->Data;
    // The callbacks have already moved FStage on, so the cases name what has just arrived.
    switch (FStage) {
    case 1:
        if (FZipPreviewSize > kZipPreviewTail)
            return Attempt::Again; // the size is known: now the tail
        tail_ = data.substr(0, static_cast<size_t>(FZipPreviewSize));
        return Attempt::Parse;
    case 2:
        // The stream may hold more than is needed, and ReadZipTail refuses bytes that do not end
        // exactly at the archive's end, so a surplus is cut off.
        tail_ = data.substr(0, static_cast<size_t>(kZipPreviewTail));
        return Attempt::Parse;
    case 4:
        directory_ = data.substr(0, static_cast<size_t>(rangeLast_ - rangeFirst_ + 1));
        return Attempt::Parse;
    default:
        return Attempt::Again;
    }
}

void TKVDownThread::HeaderData(THttpCli& client) {
    if (client.ResponseHeaders.empty())
        return;
    const std::string& line = client.ResponseHeaders.back();
    Log(ZipPreviewLogKind::Header, line);
    // Just a 200 reply tells the archive's size; the Content-Length of a redirect is that of its
    // own body.
    if (FStage != 0 || FRequestDone != 0 || failed_ || client.StatusCode != 200)
        return;
    if (plat::UpperCase(line).find("CONTENT-LENGTH") == std::string::npos)
        return;
    const size_t colon = line.find(':');
    const std::string text = colon == std::string::npos ? "" : plat::Trim(line.substr(colon + 1));
    int32_t size = 0;
    if (!plat::TryStrToInt(text, size) || size < 0) {
        Fail("an archive of Content-Length \"" + text + "\" cannot be previewed");
        return;
    }
    FZipPreviewSize = size;
    sizeSeen_ = true;
    // Ends the request at this header line, so RunRequest aborts it instead of receiving the
    // archive. One of 8192 bytes or less stays in stage 0 and DocData waits for all of it.
    if (FZipPreviewSize > kZipPreviewTail) {
        FStage = 1;
        FRequestDone = 1;
    }
}

void TKVDownThread::HeaderEnd(THttpCli& client) {
    if (FRequestDone != 0 || failed_)
        return;
    if (client.LocationPending && client.StatusCode >= 300 && client.StatusCode < 400)
        return; // the client follows the redirect
    headerSeen_ = true;
    // A larger archive was already finished in HeaderData. An empty one brings no body to count,
    // so it is finished here, and Parse then fails it as too short.
    if (FStage == 0) {
        if (client.StatusCode != 200)
            Fail("the server answered " + std::to_string(client.StatusCode));
        else if (!sizeSeen_)
            Fail("the reply has no Content-Length");
        else if (FZipPreviewSize == 0)
            FStage = 1, FRequestDone = 1; // nothing to wait for
        return;
    }
    const std::string range = HeaderValue(client.ResponseHeaders, "Content-Range");
    // Compared as a whole text, such as "bytes 91808-99999/100000", so a server that ignores
    // ranges, or an archive whose size has changed, fails instead of giving bytes from the wrong
    // place.
    const std::string wanted = "bytes " + std::to_string(rangeFirst_) + "-" +
                               std::to_string(rangeLast_) + "/" + std::to_string(FZipPreviewSize);
    if (client.StatusCode != 206 || range != wanted)
        Fail("the range " + wanted + " was not served (status " +
             std::to_string(client.StatusCode) + ", Content-Range \"" + range + "\")");
}

void TKVDownThread::DocData(int32_t len) {
    if (FRequestDone != 0 || failed_)
        return;
    FRecvBytes += len;
    if (FStage == 0 && FRecvBytes >= FZipPreviewSize) {
        FStage = 1;
        FRequestDone = 1;
    } else if (FStage == 1 && FRecvBytes >= kZipPreviewTail) {
        FStage = 2;
        FRequestDone = 1;
    } else if (FStage == 3 && FRecvBytes >= rangeLast_ - rangeFirst_ + 1) {
        FStage = 4;
        FRequestDone = 1;
    }
}

bool TKVDownThread::Parse() {
    ZipTailReading reading;
    if (FStage == 1) {
        reading = ReadZipTail(tail_, 0, FZipPreviewSize);
    } else if (FStage == 2) {
        reading = ReadZipTail(tail_, FZipPreviewSize - kZipPreviewTail, FZipPreviewSize);
        if (reading.What == ZipTailReading::Outcome::NeedDirectory) {
            directoryOffset_ = reading.DirectoryOffset;
            FStage = 3;
            Log(ZipPreviewLogKind::Progress,
                "the directory begins at " + std::to_string(directoryOffset_));
            return false;
        }
    } else {
        // The joined bytes begin at directoryOffset_ and reach the archive's end: 1808 + 8192 =
        // 10000 = 100000 - 90000. As the tail is the same, NeedDirectory cannot come up again.
        reading = ReadZipTail(directory_ + tail_, directoryOffset_, FZipPreviewSize);
    }
    if (reading.What == ZipTailReading::Outcome::Listed) {
        Log(ZipPreviewLogKind::Progress, std::to_string(reading.Entries.size()) + " entries");
        Store(reading, ZIP_PREVIEW_DONE);
        return true;
    }
    Log(ZipPreviewLogKind::Error, reading.Reason);
    // Entries read before the failure are still stored, with the failed state beside them.
    if (reading.Entries.empty())
        SetState(ZIP_PREVIEW_FAILED);
    else
        Store(reading, ZIP_PREVIEW_FAILED);
    return true;
}

void TKVDownThread::Store(const ZipTailReading& reading, uint8_t state) {
    std::vector<TDispZipPriview> rows;
    rows.reserve(reading.Entries.size());
    for (const ZipDirectoryEntry& e : reading.Entries)
        rows.push_back(MakeZipPreviewEntry(e, reading.DirectoryOffset));
    bool stored = false;
    {
        CoreLockGuard lock(g_TaskLock);
        DownTaskInfo* t = g_DownTaskInfo.Find(FTaskID);
        // The task may be gone or hold another URL by now, and then these entries are not its own.
        if (t != nullptr && t->Url == FUrl) {
            const auto states = ZipEntryTaskStates(*t);
            // No entry task: no name to upper-case under the lock.
            if (!states.empty()) {
                for (TDispZipPriview& row : rows) {
                    const auto it = states.find(plat::UpperCase(row.Name));
                    if (it != states.end())
                        row.State = it->second;
                }
            }
            t->ZipEntries = std::move(rows);
            // Counted from the task's list, as rows has been moved from.
            t->ZipEntryCount = static_cast<int32_t>(t->ZipEntries.size());
            t->ZipPreviewState = state;
            stored = true;
        }
    }
    if (!stored) {
        Log(ZipPreviewLogKind::Error, "the task no longer holds " + FUrl);
        return;
    }
    GetWindowServices().FillZipPreview(FTaskID);
    GetWindowServices().ShowZipPreviewState(FTaskID);
}

} // namespace kv
