/*
 * Turns one task record into the texts of g_TaskBaseInfo, the shared table of captions and values.
 * The caller first picks a kind, from the protocol code or from the URL scheme, and that kind
 * decides which unit the size, received and left rows use. Writing the values also resets the
 * captions of those three rows, so caption and number agree when the selection moves to a task of
 * another kind. Nothing here takes a lock, and the writers replace texts in place.
 */
#include "ui/detail/base_info.h"

#include "i18n/text_table.h"
#include "platform/text.h"

namespace kv::ui {

namespace {

// Indexed by row. Entries 4 to 6 are the byte captions, which SetCountCaptions writes over when
// the kind is another one.
constexpr TextId kFixedCaptions[kBaseInfoRows] = {
    TextId::ZibsLogGrid_2,  TextId::ZibsLogGrid_3,  TextId::ZibsLogGrid_4,  TextId::ZibsLogGrid_5,
    TextId::ZibsLogGrid_6,  TextId::ZibsLogGrid_7,  TextId::ZibsLogGrid_8,  TextId::ZibsLogGrid_9,
    TextId::ZibsLogGrid_10, TextId::ZibsLogGrid_11, TextId::ZibsLogGrid_12, TextId::ZibsLogGrid_13};

// Both 0 and 0xFFFFFFFF stand for a size that is not known; WriteCountRows then leaves the three
// count rows blank.
bool HasNoSize(uint32_t size) {
    return size == 0 || size == 0xFFFFFFFFu;
}

// Starts from the byte captions and replaces them for the other two kinds. The loop at the end
// relies on the size, received and left rows being neighbours, 4 to 6.
void SetCountCaptions(BaseInfoKind kind) {
    TextId ids[3] = {TextId::ZibsLogGrid_6, TextId::ZibsLogGrid_7, TextId::ZibsLogGrid_8};
    if (kind == BaseInfoKind::Duration) {
        ids[0] = TextId::KV20String41;
        ids[1] = TextId::KV20String42;
        ids[2] = TextId::KV20String43;
    } else if (kind == BaseInfoKind::Packets) {
        ids[0] = TextId::ZibsLogGrid_15;
        ids[1] = TextId::ZibsLogGrid_16;
        ids[2] = TextId::ZibsLogGrid_17;
    }
    for (int i = 0; i < 3; ++i)
        g_TaskBaseInfo[static_cast<size_t>(kRowSize + i)].Caption = Text(ids[i]);
}

// The three texts start empty and are stored after the switch on each path, so leaving a case
// early also wipes what the previous task had shown.
void WriteCountRows(const DownTaskInfo& task, BaseInfoKind kind) {
    std::string size, received, left;
    switch (kind) {
    case BaseInfoKind::Bytes:
        if (HasNoSize(task.Size))
            break;
        size = std::to_string(task.Size);
        received = std::to_string(task.RecvTotalBytes);
        left = std::to_string(static_cast<uint32_t>(task.Size - task.RecvTotalBytes));
        if (!task.ZipEntryName.empty()) {
            // Both ends belong to the range, hence the 1: from 100 to 199 gives 100 bytes. With a
            // Size of 1000 the size row then reads "1000(100)".
            const int64_t range = task.DownloadTo - task.DownloadFrom + 1;
            size += "(" + std::to_string(range) + ")";
            left = std::to_string(task.Size) + " (" +
                   std::to_string(range - static_cast<int64_t>(task.RecvTotalBytes)) + ")";
        }
        break;
    case BaseInfoKind::Duration:
        // For this kind the same fields hold milliseconds, so a Size of 3725000 shows as "1:2:5".
        // There is no test for an unknown size here: 0 shows as "0:0:0".
        size = DurationFromMs(task.Size);
        received = DurationFromMs(task.RecvTotalBytes);
        left = DurationFromMs(task.Size - task.RecvTotalBytes);
        break;
    case BaseInfoKind::Packets:
        // A live stream has no packet total to show: the size row gets a fixed text and the left
        // row stays empty.
        size = task.LiveStream == 1 ? Text(TextId::KV21String10)
                                    : std::to_string(task.Stream().MmsPacketCount);
        received = std::to_string(task.RecvPackets);
        if (task.LiveStream != 1)
            left = std::to_string(static_cast<int64_t>(task.Stream().MmsPacketCount) -
                                  task.RecvPackets);
        break;
    }
    g_TaskBaseInfo[kRowSize].Value = size;
    g_TaskBaseInfo[kRowReceived].Value = received;
    g_TaskBaseInfo[kRowLeft].Value = left;
}

} // namespace

BaseInfoKind KindOfProtocol(int32_t protocol) {
    if (protocol == URL_PROTO_HTTP || protocol == URL_PROTO_FTP)
        return BaseInfoKind::Bytes;
    if (protocol == URL_PROTO_RTSP || protocol == URL_PROTO_PNM)
        return BaseInfoKind::Duration;
    return BaseInfoKind::Packets;
}

// Trimming and upper-casing come first, so blanks around the URL and the case of its scheme don't
// matter. A redirect that holds only blanks counts as none.
BaseInfoKind KindOfUrlScheme(const DownTaskInfo& task) {
    const std::string redirect = plat::Trim(task.RedirectUrl);
    const std::string url = plat::UpperCase(redirect.empty() ? plat::Trim(task.Url) : redirect);
    // rfind with position 0 can match only at the very start, so a scheme that appears later in
    // the URL is not taken for its own.
    const auto begins = [&url](const char* scheme) { return url.rfind(scheme, 0) == 0; };
    if (begins("HTTP://") || begins("FTP://"))
        return BaseInfoKind::Bytes;
    if (begins("RTSP://") || begins("PNM://"))
        return BaseInfoKind::Duration;
    return BaseInfoKind::Packets;
}

int32_t ProtocolKindOf(const DownTaskInfo& task) {
    return task.RedirectProtocol != -1 ? task.RedirectProtocol : task.ProtocolType;
}

// The division drops the rest: 1999 ms gives "0:0:1".
std::string DurationFromMs(uint32_t ms) {
    return DurationFromSeconds(ms / 1000);
}

// Takes out hours, then minutes, and leaves the seconds: 3725 gives 1, then 125 / 60 = 2, then 5.
// Hours don't roll over into days, so 90000 gives "25:0:0".
std::string DurationFromSeconds(int64_t seconds) {
    const int64_t h = seconds / 3600;
    const int64_t m = (seconds - 3600 * h) / 60;
    const int64_t s = seconds - 3600 * h - 60 * m;
    return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
}

// The order matters: the loop puts the byte captions into rows 4 to 6, and SetCountCaptions must
// come after it to have the last word there.
void SetBaseInfoCaptions(BaseInfoKind kind) {
    for (int i = 0; i < kBaseInfoRows; ++i)
        g_TaskBaseInfo[static_cast<size_t>(i)].Caption = Text(kFixedCaptions[i]);
    SetCountCaptions(kind);
}

void WriteBaseInfoValues(const DownTaskInfo& task, BaseInfoKind kind) {
    SetCountCaptions(kind);
    g_TaskBaseInfo[0].Value = task.Url;
    g_TaskBaseInfo[1].Value = task.LocalFile;
    // This row has no value taken from the task; it is emptied so that no older text stays.
    g_TaskBaseInfo[2].Value.clear();
    g_TaskBaseInfo[3].Value = task.TaskDate;
    WriteCountRows(task, kind);
    g_TaskBaseInfo[7].Value = task.Memo;
    g_TaskBaseInfo[kRowTimeElapsed].Value = DurationFromSeconds(task.TimeElapsed);
    g_TaskBaseInfo[kRowTimeLeft].Value = DurationFromSeconds(task.TimeLeft);
    g_TaskBaseInfo[kRowThreads].Value = std::to_string(task.RunningZibs);
    g_TaskBaseInfo[11].Value =
        Text(task.CanResume != 0 ? TextId::KV117String35 : TextId::KV117String34);
}

// Captions stay, so the list keeps its row names while no task is shown.
void ClearBaseInfoValues() {
    for (TTaskBaseInfo& row : g_TaskBaseInfo)
        row.Value.clear();
}

} // namespace kv::ui
