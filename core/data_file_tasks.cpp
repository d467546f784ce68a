// Task records (section ".KVT") of the task data file.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/data_file.h"
#include "core/data_file_records.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "platform/text.h"

namespace kv {

namespace {

// The date takes exactly this many bytes in the record, with no length before it, so writer and
// reader must both use this constant.
constexpr size_t kTaskDateLength = 19;

// For these protocols RemainingAmount takes a block's Start and End as byte positions. For others
// the block is counted in packets and multiplied by the packet size.
bool IsByteProtocol(int32_t protocol) {
    return protocol == URL_PROTO_HTTP || protocol == URL_PROTO_FTP || protocol == URL_PROTO_RTSP ||
           protocol == URL_PROTO_PNM;
}

bool IsMmsProtocol(int32_t protocol) {
    return protocol == URL_PROTO_MMST || protocol == URL_PROTO_MMSU || protocol == URL_PROTO_MMS;
}

// Where a block's saved part begins.  An FTP block that is being fetched
// counts in DoneAmount the bytes its connection has already written to the
// partial file, so a save while it runs keeps them; an HTTP block's
// DoneAmount includes bytes still in the connection's buffer, so only its
// Start, which moves when they are written, is saved.
uint32_t SavedBlockStart(const DownTaskInfo& t, const ZibDownRange& r) {
    // Other protocols, an FTP block without progress and a block already used up (Start past End)
    // keep their stored start.
    if (t.ProtocolType != URL_PROTO_FTP || r.DoneAmount <= 0 || r.Start > r.End)
        return r.Start;
    // The sum is formed in 64 bits so that it cannot wrap before the comparison. Start 100, End
    // 199 and 150 done bytes give 200, not 250: End + 1 marks the block as complete.
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{r.Start} + static_cast<uint32_t>(r.DoneAmount),
                           uint64_t{r.End} + 1));
}

// The amount still to fetch, in the task's unit, as a signed 32-bit number.
int32_t RemainingAmount(const DownTaskInfo& t) {
    // A subtask is measured by its totals, not its blocks. If more was received than Size states,
    // the difference comes out negative, which is why the result is signed.
    if (t.SubTaskType != 0)
        return static_cast<int32_t>(t.Size - t.RecvTotalBytes);
    if (t.FinishRate == 100)
        return 0;
    uint32_t remaining = 0;
    // RangeCount and the vector may disagree, so the smaller one limits the loop, and a negative
    // count is treated as 0.
    const size_t blocks =
        std::min<size_t>(static_cast<size_t>(std::max(t.RangeCount, 0)), t.ZibDownRanges.size());
    for (size_t i = 0; i < blocks; ++i) {
        const ZibDownRange& r = t.ZibDownRanges[i];
        const bool byteUnit = IsByteProtocol(t.ProtocolType);
        // Uses the same start that WriteTaskRecordOf stores for the block, so the saved received
        // count and the saved blocks agree with each other.
        const uint32_t start = SavedBlockStart(t, r);
        if (r.End >= start) {
            // End is inclusive. Packets 4 to 9 are six packets; with a packet size of 1000 they
            // add 6000 to the remaining amount.
            const uint32_t amount = r.End - start + 1;
            remaining +=
                byteUnit ? amount : amount * static_cast<uint32_t>(t.Stream().MmsPacketSize);
        }
        // For packet protocols the header length is added once per block, on top of the packets.
        // TaskReceivedCount includes the header in its total for a partial range as well.
        if (!byteUnit)
            remaining += static_cast<uint32_t>(t.Stream().MmsHeaderLength);
    }
    return static_cast<int32_t>(remaining);
}

// Integer part of (numerator / denominator) * 100 as the byte written; 0
// for a zero denominator or a result outside the 32-bit range.
uint8_t PercentByte(double numerator, double denominator) {
    if (denominator == 0)
        return 0;
    // Cuts instead of rounding, so 999 of 1000 gives 99; a task reaches 100 only when nothing is
    // missing.
    const double value = std::trunc(numerator / denominator * 100);
    // Tested before the cast because converting a double outside the range of the integer type is
    // undefined. The finite test also catches a NaN, which would pass both comparisons.
    if (!std::isfinite(value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
}

// Both 0 and the highest 32-bit value stand for an unknown size; ReadTaskFields turns the second
// into 0 when loading.
bool SizeKnown(uint32_t size) {
    return size != 0 && size != 0xFFFFFFFFu;
}

// "!" + n becomes "!" + (n + 10) (keys of files older than version 8).
std::string ShiftRecordingKey(const std::string& key) {
    // A key that is not a recording key, or whose rest is not a number, is returned unchanged.
    // "!3" becomes "!13", the same shift of ten that ReadLiveBroadcastRecord applies to the IDs of
    // such files.
    if (!IsRecordingCategory(key))
        return key;
    const std::string rest = key.substr(1);
    if (!plat::IsIntegerText(rest))
        return key;
    const int64_t n = CompareAsIntegers("0", rest);
    return "!" + std::to_string(n + 10);
}

} // namespace

// All three tests must pass. SavedTaskPositions relies on this one, so the records must be written
// for the same tasks, or the stored parent positions would point to the wrong ones.
bool IsSavedTask(const DownTaskInfo& task) {
    return task.NoSaveFlag == 0 && task.TaskStatus != TASK_STATUS_DELETED && task.CheckTask == 0;
}

// Tasks that are not written leave no gap in the numbering: if the second of three is skipped, the
// result is 1, 0, 2. A negative count gives an empty list, and count must not exceed the number of
// tasks in the table.
std::vector<int32_t> SavedTaskPositions(int32_t count) {
    std::vector<int32_t> positions(static_cast<size_t>(std::max(count, 0)), 0);
    int32_t next = 0;
    for (int32_t n = 1; n <= count; ++n)
        if (IsSavedTask(g_DownTaskInfo.At(n)))
            positions[static_cast<size_t>(n - 1)] = ++next;
    return positions;
}

uint32_t TaskReceivedCount(const DownTaskInfo& t) {
    const int32_t r = RemainingAmount(t);
    // Nothing left to fetch does not by itself mean complete. Only a finish rate of 100 returns
    // the full size; otherwise the received bytes count for a task with MmsRTSPStream set, and 0
    // for the rest.
    if (r <= 0) {
        if (t.FinishRate == 100)
            return t.Size;
        return t.MmsRTSPStream != 0 ? t.RecvTotalBytes : 0;
    }
    // Both ends of the range belong to it, so 1000 to 1999 gives 1000.
    const int64_t span = t.DownloadTo - t.DownloadFrom + 1;
    // A download from the beginning is measured against Size: 5000 with 1200 left gives 3800. A
    // range that starts later is measured against its own length: 1000 with 400 left gives 600.
    if (t.ProtocolType == URL_PROTO_HTTP || t.ProtocolType == URL_PROTO_FTP)
        return static_cast<uint32_t>(t.DownloadFrom == 0 ? int64_t{t.Size} - r : span - r);
    // Here the range is in packets. Ten packets of 1000 bytes and a header of 500 make 10500; with
    // 6500 left, 4000 are received.
    if (IsMmsProtocol(t.ProtocolType))
        return static_cast<uint32_t>(t.DownloadFrom == 0 ? int64_t{t.Size} - r
                                                         : span * t.Stream().MmsPacketSize +
                                                               t.Stream().MmsHeaderLength - r);
    // The remaining protocols store the received duration in place of a byte count.
    return t.RecvDuration;
}

// The order of the tests decides the measure: duration for RTSP and PNM, then the totals of a
// subtask, then received bytes for a task with MmsRTSPStream set, and blocks for the rest. The
// remaining amount is widened to 64 bits because the additions below could exceed 32.
uint8_t TaskFinishPercentage(const DownTaskInfo& t) {
    int64_t r = RemainingAmount(t);
    if (t.ProtocolType == URL_PROTO_RTSP || t.ProtocolType == URL_PROTO_PNM)
        return t.Duration != 0 ? PercentByte(t.RecvDuration, t.Duration) : 0;
    // For a subtask the remaining amount is Size less the received bytes, so the numerator is what
    // was received: 50 of 200 gives 25.
    if (t.SubTaskType != 0)
        return t.Size != 0 ? PercentByte(static_cast<double>(int64_t{t.Size} - r), t.Size) : 0;
    if (t.MmsRTSPStream != 0)
        return t.Size != 0 ? PercentByte(t.RecvTotalBytes, t.Size) : 0;
    if (t.DownloadFrom != 0) {
        const int64_t span = t.DownloadTo - t.DownloadFrom + 1;
        // When the file on disk is smaller than the range, the missing part counts as still to
        // fetch. With a range of 1000, a file of 600 and 100 left in the blocks, 500 remain and
        // the result is 50.
        if (span > int64_t{t.CreatedFileSize})
            r += span - t.CreatedFileSize;
        return SizeKnown(t.Size)
                   ? PercentByte(static_cast<double>(span - r), static_cast<double>(span))
                   : 0;
    }
    // The same correction for a download from the beginning, measured against Size: a size of
    // 1000, a file of 800 and 100 left give 300 remaining, so 70 percent.
    if (t.CreatedFileSize < t.Size)
        r += int64_t{t.Size} - t.CreatedFileSize;
    return SizeKnown(t.Size) ? PercentByte(static_cast<double>(int64_t{t.Size} - r), t.Size) : 0;
}

int32_t WriteTaskRecord(ByteWriter& out, int32_t taskNo, int32_t version,
                        const std::vector<int32_t>& positions) {
    (void)version; // the writer always writes the current version
    // A number outside the table writes nothing and returns 0. Whether the task should be saved at
    // all is not tested here; that is left to the caller.
    if (taskNo <= 0 || taskNo > g_DownTaskInfo.Count())
        return 0;
    const DownTaskInfo& t = g_DownTaskInfo.At(taskNo);
    const int32_t parent = t.ParentTaskID;
    // The file refers to the parent by its position among the written tasks, because skipped tasks
    // shift the numbering. With positions 1, 0, 2 a parent number of 3 is stored as 2. A parent
    // that is absent, outside the list or not written gives 0.
    const uint32_t parentPosition =
        parent >= 1 && static_cast<size_t>(parent) <= positions.size()
            ? static_cast<uint32_t>(positions[static_cast<size_t>(parent - 1)])
            : 0;
    return WriteTaskRecordOf(out, t, parentPosition, DATA_RECORD_MAX);
}

// Finds the length by really writing the record to a scratch writer without a limit, so it follows
// any change of the layout. The parent position can be 0 because it is stored as a fixed 32-bit
// number.
size_t TaskRecordLength(const DownTaskInfo& task) {
    ByteWriter out;
    WriteTaskRecordOf(out, task, 0, SIZE_MAX);
    return out.Size();
}

namespace {

// Whether a record of `length` bytes leaves room for what a run of the task
// adds: a block per connection, and a number that makes the name unique (in
// the file name and in the local path).
bool RecordLengthFits(size_t length, const DownTaskInfo& task, bool roomForNameNumber) {
    // One block takes three 32-bit fields: Start, End and SegmentNo.
    constexpr size_t kBlockBytes = 12;
    // Ten bytes for the added number, counted twice because the name is stored in both FileName
    // and LocalFile.
    constexpr size_t kNameNumberBytes = 2 * 10;
    const size_t blocks = static_cast<size_t>(std::clamp(task.ZibsQuan, 1, 255));
    // With five connections and room for a name number, 80 bytes must stay free: 60 for blocks and
    // 20 for names. Blocks already in the record are part of length and are not deducted, so the
    // estimate leans to the high side.
    return length + blocks * kBlockBytes + (roomForNameNumber ? kNameNumberBytes : 0) <=
           static_cast<size_t>(DATA_RECORD_MAX);
}

} // namespace

bool TaskRecordFits(const DownTaskInfo& task, bool roomForNameNumber) {
    return RecordLengthFits(TaskRecordLength(task), task, roomForNameNumber);
}

// Measures the record with the task's present names and exchanges only their lengths, so new names
// can be tried without changing or copying the task.
bool TaskNamesFit(const DownTaskInfo& task, const std::string& fileName,
                  const std::string& localFile, bool roomForNameNumber) {
    // Both names are stored as they stand, each behind its length.
    const size_t length = TaskRecordLength(task) - task.FileName.size() - task.LocalFile.size() +
                          fileName.size() + localFile.size();
    return RecordLengthFits(length, task, roomForNameNumber);
}

// The order of the calls is the current file layout, and ReadTaskFields must follow it exactly.
// Each list is preceded by its count, and that count is first cut to what the field can hold and
// the vector contains, so the count and the entries written agree.
int32_t WriteTaskRecordOf(ByteWriter& out, const DownTaskInfo& t, uint32_t parentPosition,
                          size_t limit) {
    ByteWriter& w = out;
    const size_t start = w.BeginRecord(limit);
    w.Str2(t.Url);
    w.Str2(t.RedirectUrl);
    w.Str2(t.DownToPath);
    w.Str2(t.FileName);
    w.Str2(t.LocalFile);
    w.Str2(t.Memo);
    w.Str2(t.Category);
    w.Str2(t.OldCategory);
    w.Str2(t.Referer);
    w.U8(static_cast<uint32_t>(t.Authentication));
    w.Str2(t.AuthName);
    w.Str2(StoredPassword(t.AuthPassword));
    w.U32(t.Size);
    w.U32(t.Duration);
    w.U32(t.CreatedFileSize);
    // A computed value, not the field RecvTotalBytes, although the reader loads it into that
    // field. The finish percentage further down is computed in the same way and comes back as
    // FinishRate.
    w.U32(TaskReceivedCount(t));
    w.U32(t.RecvDuration);
    w.Flag(t.SpareFlag2);
    w.Str2(t.SpareText1);
    w.Str2(t.SpareText2);
    w.U16(static_cast<uint32_t>(t.SubTaskType));
    w.U8(static_cast<uint32_t>(t.CanResume));
    w.Flag(t.CreateUrlFolder);
    w.U32(parentPosition);
    w.U8(t.SubTaskID);
    w.U24(static_cast<uint32_t>(t.Stream().MmsPacketCount));
    w.U32(static_cast<uint32_t>(t.RecvPackets));
    w.U8(TaskFinishPercentage(t));
    // Longer text is cut and shorter text filled with zero bytes, so the field has its fixed
    // length; the reader cuts at the first zero byte.
    std::string date = t.TaskDate.substr(0, kTaskDateLength);
    date.resize(kTaskDateLength, '\0');
    w.Bytes(date);
    w.U32(static_cast<uint32_t>(t.ListOrder));
    w.U8(static_cast<uint32_t>(std::clamp(t.ZibsQuan, 0, 255)));
    // The block count takes one byte, so at most 255 blocks are written, and never more than the
    // vector holds.
    const size_t blocks = std::min<size_t>(static_cast<size_t>(std::clamp(t.RangeCount, 0, 255)),
                                           t.ZibDownRanges.size());
    w.U8(static_cast<uint32_t>(blocks));
    for (size_t i = 0; i < blocks; ++i) {
        w.U32(SavedBlockStart(t, t.ZibDownRanges[i]));
        w.U32(t.ZibDownRanges[i].End);
    }
    // The segment numbers follow as a run of their own, after all start and end pairs, because
    // files older than version 2 have the pairs without them.
    for (size_t i = 0; i < blocks; ++i)
        w.U32(static_cast<uint32_t>(t.ZibDownRanges[i].SegmentNo));
    w.U8(t.SaveDataToMultiFiles);
    w.U32(static_cast<uint32_t>(t.EveryFileSize));
    w.U8(t.DownloadPart);
    w.U32(static_cast<uint32_t>(t.DownloadFrom));
    w.U32(static_cast<uint32_t>(t.DownloadTo));
    w.U32(static_cast<uint32_t>(t.Stream().MmsPacketSize));
    w.U32(static_cast<uint32_t>(t.Stream().MmsHeaderLength));
    w.Str2(t.ZipEntryName);
    w.Str2(StoredPassword(t.ZipPassword));
    w.U8(t.Stream().SpareFlag1);
    const size_t streams = std::min<size_t>(t.Stream().StreamCount, t.Stream().RtspStreams.size());
    w.U8(static_cast<uint32_t>(streams));
    for (size_t i = 0; i < streams; ++i) {
        const RtspStreamInfo& s = t.Stream().RtspStreams[i];
        // The stream number counts from 1 and is the position in the list; the reader consumes it
        // without using it.
        w.U8(static_cast<uint32_t>(i + 1));
        w.U32(static_cast<uint32_t>(s.StartTime));
        w.U32(static_cast<uint32_t>(s.EndTime));
        w.U32(static_cast<uint32_t>(s.Duration));
        w.U32(static_cast<uint32_t>(s.ReceivePacketCount));
        w.U32(static_cast<uint32_t>(s.ReceiveDuration));
        w.U16(static_cast<uint32_t>(s.IndexInterval));
        w.U8(static_cast<uint32_t>(s.SubscribeRule));
        w.U32(static_cast<uint32_t>(s.MaxBitRate));
        w.U32(static_cast<uint32_t>(s.AvgBitRate));
        w.U32(static_cast<uint32_t>(s.MaxPacketSize));
        w.U32(static_cast<uint32_t>(s.AvgPacketSize));
        w.U32(static_cast<uint32_t>(s.Preroll));
    }
    w.U8(t.LiveStream);
    w.Flag(t.AutoDownloadUrls);
    w.U8(t.MmsHttpStream);
    w.U8(t.RtspHttpStream);
    w.U8(t.SpareFlag4);
    w.U8(t.MmsRTSPStream);
    w.Flag(t.UseProxyServer);
    w.Flag(t.UseMultiProxyServer);
    w.U8(t.SpareFlag3);
    // Dropped proxies are not written, yet the count comes first in the file, so the entries to
    // keep are collected before anything is stored. The limit of 0xFFFF is the highest value that
    // the 16-bit count can hold.
    std::vector<const ProxyInfoInTask*> proxies;
    const size_t proxyEntries =
        std::min<size_t>(static_cast<size_t>(std::max(t.TaskProxyCount, 0)), t.TaskProxies.size());
    for (size_t i = 0; i < proxyEntries && proxies.size() < 0xFFFF; ++i)
        if (t.TaskProxies[i].State != TASK_PROXY_DROPPED)
            proxies.push_back(&t.TaskProxies[i]);
    w.U16(static_cast<uint32_t>(proxies.size()));
    for (const ProxyInfoInTask* p : proxies) {
        w.Str2(p->Name);
        w.U8(p->State);
    }
    w.U16(static_cast<uint32_t>(t.Stream().StreamChangeCount));
    // Sixteen filler bytes that ReadTaskFields skips; both sides must keep the same number.
    w.Zeros(16);
    const size_t files =
        std::min<size_t>(static_cast<size_t>(std::clamp(t.Stream().LocalFilesCount, 0, 0xFFFF)),
                         t.Stream().RtspLocalFiles.size());
    w.U16(static_cast<uint32_t>(files));
    for (size_t i = 0; i < files; ++i) {
        const RtspLocalFile& f = t.Stream().RtspLocalFiles[i];
        w.U8(f.Deleted);
        w.U16(static_cast<uint32_t>(f.FileID));
        w.U32(static_cast<uint32_t>(f.Start));
        w.U32(static_cast<uint32_t>(f.End));
        w.U32(static_cast<uint32_t>(f.PacketCount));
    }
    w.U8(t.ContinueState);
    w.U8(t.Stream().CalculateSizeStreamID);
    return w.EndRecord(start);
}

namespace {

// Reads the stream data into `stream`, the other fields into `t`.
void ReadTaskFields(ByteReader& in, uint8_t version, DownTaskInfo& t, StreamTaskInfo& stream) {
    // Parts that the file's version lacks are not read and leave their fields alone, so t and
    // stream must be freshly constructed. Reading also raises global task counters, so each record
    // should be read just once per load.
    const auto from = [version](int first) { return version >= first; };
    t.Url = in.Str2();
    // The protocol is not stored; it is derived from the URL, and that of the redirect URL
    // likewise below.
    t.ProtocolType = GetUrlProtocol(t.Url);
    if (from(5))
        t.RedirectUrl = in.Str2();
    t.RedirectProtocol = GetUrlProtocol(t.RedirectUrl);
    t.DownToPath = in.Str2();
    if (from(8)) {
        t.FileName = in.Str2();
        t.LocalFile = in.Str2();
    } else {
        // Before version 8 the folder field held the full path. It is cut behind the last
        // backslash or colon: "C:\Down\a.zip" gives "C:\Down\" and "a.zip". Without either sign
        // the whole text is the file name and the folder is empty.
        const std::string full = t.DownToPath;
        const size_t cut = full.find_last_of("\\:");
        t.DownToPath = cut == std::string::npos ? "" : full.substr(0, cut + 1);
        t.FileName = cut == std::string::npos ? full : full.substr(cut + 1);
    }
    t.Memo = in.Str2();
    t.Category = in.Str2();
    // A task without a category goes to "DOWNLOADED". That key is set directly and needs no shift,
    // which only applies to recording keys.
    if (t.Category.empty())
        t.Category = "DOWNLOADED";
    else if (!from(8))
        t.Category = ShiftRecordingKey(t.Category);
    t.OldCategory = in.Str2();
    // A recycled task without an old category gets "DOWNLOADED" as the one it came from.
    if (t.OldCategory.empty() && t.Category == kDeletedCategory)
        t.OldCategory = "DOWNLOADED";
    else if (!from(8))
        t.OldCategory = ShiftRecordingKey(t.OldCategory);
    // The counters are raised only now, when the category has its final value. Recordings and keys
    // of a single character are not part of the total.
    if (t.Category.size() > 1 && !IsRecordingCategory(t.Category))
        ++g_TaskTotalQuan;
    if (t.Category == kDeletedCategory)
        ++g_RecycledTaskQuan;
    t.Referer = in.Str2();
    t.Authentication = static_cast<int32_t>(in.U8());
    t.AuthName = in.Str2();
    t.AuthPassword = LoadedPassword(in.Str2());
    t.Size = in.U32();
    if (t.Size == 0xFFFFFFFFu)
        t.Size = 0;
    if (from(8)) {
        t.Duration = in.U32();
        if (t.Duration == 0xFFFFFFFFu)
            t.Duration = 0;
    }
    t.CreatedFileSize = in.U32();
    t.RecvTotalBytes = in.U32();
    if (from(8)) {
        t.RecvDuration = in.U32();
        if (t.RecvDuration == 0xFFFFFFFFu)
            t.RecvDuration = 0;
    }
    if (from(9)) {
        t.SpareFlag2 = in.U8() != 0 ? 1 : 0;
        t.SpareText1 = in.Str2();
        t.SpareText2 = in.Str2();
    }
    t.SubTaskType = static_cast<int32_t>(in.U16());
    if (from(8)) {
        t.CanResume = static_cast<int32_t>(in.U8());
        t.CreateUrlFolder = in.U8() != 0 ? 1 : 0;
    }
    t.ParentTaskID = in.I32();
    t.SubTaskID = static_cast<uint8_t>(in.U8());
    stream.MmsPacketCount = static_cast<int32_t>(in.U24());
    t.RecvPackets = in.I32();
    t.FinishRate = static_cast<int32_t>(in.U8());
    // A recording that cannot be resumed counts as finished, whatever percentage was stored. This
    // must come before the status is set, since the status follows from the finish rate.
    if (IsRecordingCategory(t.Category) && t.CanResume == 0)
        t.FinishRate = 100;
    // The status itself is not in the record: a task is either finished or stopped after loading,
    // even if it was running when saved.
    t.TaskStatus = t.FinishRate == 100 ? TASK_STATUS_FINISHED : TASK_STATUS_STOPPED;
    std::string date = in.Bytes(kTaskDateLength);
    // Without a zero byte, find returns npos and the minimum keeps all 19 characters.
    date.resize(std::min(date.find('\0'), date.size()));
    t.TaskDate = date;
    t.ListOrder = in.I32();
    t.ZibsQuan = static_cast<int32_t>(in.U8());
    // One empty log is created per connection; the logs are not part of the record.
    t.ZibDownLogs.assign(static_cast<size_t>(t.ZibsQuan), SaveZibDownLog{});
    t.RangeCount = static_cast<int32_t>(in.U8());
    t.ZibDownRanges.assign(static_cast<size_t>(t.RangeCount), ZibDownRange{});
    for (ZibDownRange& r : t.ZibDownRanges) {
        r.Start = in.U32();
        r.End = in.U32();
        // Start 100 and End 199 give 100. A finished block, stored with Start one past End, gives
        // 0.
        r.Length = static_cast<int32_t>(r.End - r.Start + 1);
    }
    if (from(2))
        for (ZibDownRange& r : t.ZibDownRanges)
            r.SegmentNo = in.I32();
    // Records of version 0 end after the blocks, so the fields below keep their initial values.
    if (!from(1))
        return;
    t.SaveDataToMultiFiles = static_cast<uint8_t>(in.U8());
    t.EveryFileSize = in.U32();
    t.DownloadPart = static_cast<uint8_t>(in.U8());
    t.DownloadFrom = in.U32();
    t.DownloadTo = in.U32();
    stream.MmsPacketSize = in.I32();
    stream.MmsHeaderLength = in.I32();
    t.ZipEntryName = in.Str2();
    t.ZipPassword = LoadedPassword(in.Str2());
    if (from(10))
        stream.SpareFlag1 = static_cast<uint8_t>(in.U8());
    stream.StreamCount = static_cast<uint8_t>(in.U8());
    stream.RtspStreams.assign(stream.StreamCount, RtspStreamInfo{});
    for (RtspStreamInfo& s : stream.RtspStreams) {
        in.U8(); // stream number
        s.StartTime = in.U32();
        s.EndTime = in.U32();
        s.Duration = in.I32();
        s.ReceivePacketCount = in.U32();
        s.ReceiveDuration = in.U32();
        s.IndexInterval = static_cast<int32_t>(in.U16());
        s.SubscribeRule = static_cast<int32_t>(in.U8());
        if (from(8)) {
            s.MaxBitRate = in.I32();
            s.AvgBitRate = in.I32();
            s.MaxPacketSize = in.I32();
            s.AvgPacketSize = in.I32();
            s.Preroll = in.I32();
        }
    }
    t.LiveStream = static_cast<uint8_t>(in.U8());
    t.AutoDownloadUrls = in.U8() != 0 ? 1 : 0;
    t.MmsHttpStream = static_cast<uint8_t>(in.U8());
    // Only a stored 1 sets this flag, while the flag read two fields earlier accepts every nonzero
    // value.
    t.RtspHttpStream = in.U8() == 1 ? 1 : 0;
    // Accepts 0, 1 and 2; a larger value such as 3 becomes 0.
    const auto upToTwo = [](uint32_t v) { return static_cast<uint8_t>(v > 2 ? 0 : v); };
    if (from(5)) {
        t.SpareFlag4 = upToTwo(in.U8());
        t.MmsRTSPStream = upToTwo(in.U8());
    }
    // These two flags were added in version 9 between fields that exist since version 5, so the
    // version 5 fields are read in two separate parts.
    if (from(9)) {
        t.UseProxyServer = in.U8() != 0 ? 1 : 0;
        t.UseMultiProxyServer = in.U8() != 0 ? 1 : 0;
    }
    if (from(5)) {
        t.SpareFlag3 = upToTwo(in.U8());
        t.TaskProxyCount = static_cast<int32_t>(in.U16());
        t.TaskProxies.assign(static_cast<size_t>(t.TaskProxyCount), ProxyInfoInTask{});
        for (ProxyInfoInTask& p : t.TaskProxies) {
            p.Name = in.Str2();
            p.State = static_cast<uint8_t>(in.U8());
        }
        stream.StreamChangeCount = static_cast<int32_t>(in.U16());
        in.Skip(16);
    } else {
        // Files older than version 5 have 20 bytes here that are not used; skipping them brings
        // the reader to the count of local files.
        in.Skip(20);
    }
    stream.LocalFilesCount = static_cast<int32_t>(in.U16());
    stream.RtspLocalFiles.assign(static_cast<size_t>(stream.LocalFilesCount), RtspLocalFile{});
    // The active count is not stored but counted again from the entries that are not marked as
    // deleted.
    stream.ActiveLocalFilesCount = 0;
    for (RtspLocalFile& f : stream.RtspLocalFiles) {
        f.Deleted = in.U8() == 1 ? 1 : 0;
        f.FileID = static_cast<int32_t>(in.U16());
        f.Start = in.I32();
        f.End = in.I32();
        f.PacketCount = in.I32();
        if (f.Deleted == 0)
            ++stream.ActiveLocalFilesCount;
    }
    if (from(8)) {
        t.ContinueState = static_cast<uint8_t>(in.U8());
        stream.CalculateSizeStreamID = static_cast<uint8_t>(in.U8());
    }
}

} // namespace

void ReadTaskRecord(ByteReader& in, uint8_t version, DownTaskInfo& t) {
    // Read on the stack: an HTTP or FTP task's record holds no stream data
    // and keeps none.
    StreamTaskInfo stream;
    // If a field runs past the record, the exception leaves here before StreamPart is touched;
    // fields of t read so far, and counters already raised, keep their new values.
    ReadTaskFields(in, version, t, stream);
    // The lists need no test of their own, because the reader sizes them from the counts. If all
    // of these values are 0, no stream data is allocated for the task.
    const bool any = stream.MmsPacketCount != 0 || stream.MmsPacketSize != 0 ||
                     stream.MmsHeaderLength != 0 || stream.SpareFlag1 != 0 ||
                     stream.StreamCount != 0 || stream.StreamChangeCount != 0 ||
                     stream.LocalFilesCount != 0 || stream.CalculateSizeStreamID != 0;
    t.StreamPart.Reset(any ? std::make_unique<StreamTaskInfo>(std::move(stream)) : nullptr);
}

} // namespace kv
