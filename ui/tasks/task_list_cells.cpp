/*
 * Works out what a task's row shows: the text, image and colour of its cells, its hint, and how
 * two tasks compare. ColumnContent turns a column into a content number, and that number selects
 * the case in CellText, CellImage, WidestCellTexts and CompareTaskCells, so its meaning must stay
 * the same in all four. Tasks are only read here; the state kept between calls is a small cache of
 * parsed colours and a few fixed ones.
 */
#include "ui/tasks/task_list_cells.h"

#include <atomic>

#include "core/settings.h"
#include "i18n/text_table.h"
#include "platform/qt/colour_text.h"
#include "platform/text.h"

namespace kv::ui {

namespace {

// A size with all bits set counts as not known: SizeText gives no text for it in scaled units, and
// ProgressText shows the percentage alone.
constexpr uint32_t kNoSize = 0xFFFFFFFFu;

uint32_t NamedColour(const char* name) {
    return qtp::ColourFromText(name).value_or(0);
}

// A colour setting; clWindowText when it names no colour.  The texts are
// read at every paint and change seldom: the last one of each is kept.
uint32_t SettingColour(const std::string& text) {
    struct Parsed {
        std::string text;
        uint32_t colour = 0;
        bool valid = false;
    };
    // A ring of four entries, as many as the settings RowColour passes in, so in steady use each
    // text is parsed once. A fifth text overwrites the oldest entry. The entries have no lock, so
    // calls must come from one thread.
    static Parsed recent[4];
    static size_t next = 0;
    for (const Parsed& p : recent)
        if (p.valid && p.text == text)
            return p.colour;
    Parsed& p = recent[next++ % std::size(recent)];
    p = {text, qtp::ColourFromText(text).value_or(NamedColour("clWindowText")), true};
    return p.colour;
}

bool IsRecording(const DownTaskInfo& t) {
    return IsRecordingCategory(t.Category) || IsRecordingCategory(t.OldCategory);
}

bool IsStreamKind(const DownTaskInfo& t) {
    // A RedirectProtocol of -1 means none is set, and the task's own protocol decides. The range
    // test below relies on the order of the URL_PROTO values from MMST to PNM.
    const int32_t kind = t.RedirectProtocol != -1 ? t.RedirectProtocol : t.ProtocolType;
    if (kind >= URL_PROTO_MMST && kind <= URL_PROTO_PNM)
        return true;
    return kind == URL_PROTO_HTTP && (t.MmsHttpStream == 1 || t.RtspHttpStream == 1);
}

// Seconds of a millisecond count in the general format.
std::string Seconds(uint32_t ms) {
    return plat::FloatToStr(ms / 1000.0);
}

std::string Scaled(double value, double unit, const char* suffix) {
    return plat::FloatToStrF(value / unit, 1) + suffix;
}

std::string ProgressText(const DownTaskInfo& t) {
    const int32_t rate = ReadShared(t.FinishRate);
    const std::string percent = std::to_string(rate) + "%";
    // The cases run from special to general. A live stream gets a fixed text, RTSP and PNM tasks
    // without subtasks show merge counts or seconds, and the rest show bytes, or seconds if
    // MmsRTSPStream is set.
    if (t.LiveStream != 0)
        return Text(TextId::KV21String10);
    if ((t.ProtocolType == URL_PROTO_RTSP || t.ProtocolType == URL_PROTO_PNM) &&
        t.SubTaskType == SUBTASK_NONE) {
        if (ReadShared(t.TaskStatus) == TASK_STATUS_MERGING)
            return std::to_string(ReadShared(t.Stream().MergedSegmentCount)) + "/" +
                   std::to_string(ReadShared(t.Stream().ActiveLocalFilesCount)) + " " +
                   Text(TextId::KV30String1) + ": " + std::to_string(ReadShared(t.MergeRate)) + "%";
        if (ReadShared(t.Size) == 0)
            return {};
        return Seconds(ReadShared(t.RecvDuration)) + " s (" + percent + ")";
    }
    const uint32_t received = ReadShared(t.RecvTotalBytes);
    // With no usable byte count only the percentage is shown. Otherwise 5000 bytes at a rate of 40
    // give "5000 (40%)".
    if (received == 0 || received == kNoSize)
        return percent;
    if (t.MmsRTSPStream != 0)
        return Seconds(ReadShared(t.RecvDuration)) + " s(" + percent + ")";
    return std::to_string(received) + " (" + percent + ")";
}

} // namespace

bool UsesUnfinishedLayout(const std::string& upperKey) {
    // The comparison is exact, so the key must already be in upper case. A lone "@" does not
    // count; at least one character must follow it.
    for (const char* key :
         {"UNFINISH", "NORMAL", "DOWNLOADING", "QUEUE", "ERROR", "SCHEDULED", "DELETED"})
        if (upperKey == key)
            return true;
    return upperKey.size() > 1 && upperKey[0] == '@';
}

int ColumnContent(const std::string& layout, int column) {
    if (column == kListOrderColumn)
        return kListOrderContent;
    if (column < 0 || column > 13)
        return kNoContent;
    // The layout holds two digits per column. In "000102" column 2 starts at 4 and reads "02",
    // giving content 2; column 3 would start at 6, past the end, and gets no content.
    const size_t at = static_cast<size_t>(2 * column);
    if (at + 2 > layout.size())
        return kNoContent;
    const char a = layout[at];
    const char b = layout[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return kNoContent;
    const int id = (a - '0') * 10 + (b - '0');
    return id <= 13 ? id : kNoContent;
}

std::string SizeText(uint32_t size, bool plainBytes) {
    // Plain bytes show a zero size as blank, while scaled units show it as "0".
    if (plainBytes)
        return size == 0 ? std::string() : std::to_string(size);
    if (size == kNoSize)
        return {};
    if (size == 0)
        return "0";
    // Below 1024 the bytes are exact, so 1023 gives "1023B"; from there the value is divided, and
    // 1536 gives "1.5K".
    if (size < 1024)
        return std::to_string(size) + "B";
    if (size < 1048576)
        return Scaled(size, 1024.0, "K");
    if (size < 1073741824)
        return Scaled(size, 1048576.0, "M");
    return Scaled(size, 1073741824.0, "G");
}

std::string SpeedText(int32_t speed, bool plainBytes) {
    if (plainBytes)
        return std::to_string(speed);
    // Only the scaled form blanks -1. There is no step for single bytes as in SizeText: 512
    // becomes "0.5K".
    if (speed == -1)
        return {};
    if (speed == 0)
        return "0";
    if (speed < 1048576)
        return Scaled(speed, 1024.0, "K");
    if (speed < 1073741824)
        return Scaled(speed, 1048576.0, "M");
    return Scaled(speed, 1073741824.0, "G");
}

std::string HoursMinutesSeconds(int32_t t) {
    // Parts are not padded with zeros: 3725 seconds are 1 hour, 2 minutes and 5 seconds, written
    // "1:2:5".
    const int32_t h = t / 3600;
    const int32_t m = (t - 3600 * h) / 60;
    const int32_t s = t - 3600 * h - 60 * m;
    return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
}

std::string CellText(const DownTaskInfo& t, int content) {
    // Several cells are filled only for a task without subtasks; the parent and child kinds leave
    // them blank.
    const bool single = t.SubTaskType == SUBTASK_NONE;
    const bool plain = DispSizeUnit == 1;
    switch (content) {
    case 1:
        return t.SubTaskType == SUBTASK_CHILDREN ? std::string() : t.FileName;
    case 2:
        // A child row shows its size as a full byte count whatever unit is set, and zero as "0".
        if (t.SubTaskType == SUBTASK_CHILDREN)
            return std::to_string(ReadShared(t.Size));
        return SizeText(ReadShared(t.Size), plain);
    case 3:
        if (t.SubTaskType == SUBTASK_CHILDREN)
            return {};
        return IsStreamKind(t) ? Seconds(ReadShared(t.Duration)) + " s" : "----";
    case 4:
        return ProgressText(t);
    case 6:
        // Speed is shown only while the task is downloading, so a value left from an earlier run
        // does not appear.
        if (!single || ReadShared(t.TaskStatus) != TASK_STATUS_DOWNLOADING)
            return {};
        return SpeedText(ReadShared(t.Speed), plain);
    case 7:
        return single ? HoursMinutesSeconds(ReadShared(t.TimeElapsed)) : std::string();
    case 8:
        return single && t.LiveStream == 0 ? HoursMinutesSeconds(ReadShared(t.TimeLeft))
                                           : std::string();
    case 9:
        return t.RetryCount > 0 ? std::to_string(t.RetryCount) : std::string();
    case 10:
        return std::to_string(ReadShared(t.RunningZibs)) + "/" + std::to_string(t.ZibsQuan);
    case 11:
        return t.TaskDate;
    case 12:
        return t.Url;
    case 13:
        return t.Memo;
    case kListOrderContent:
        return std::to_string(t.ListOrder);
    // Contents 0 and 5 have no text; CellImage supplies their picture.
    default:
        return {};
    }
}

std::vector<std::string> WidestCellTexts(int content) {
    // Sizes and byte counts are unsigned 32-bit numbers.
    const std::string bytes = "4294967294";
    switch (content) {
    case 2:
    case 6:
        return {bytes};
    case 3:
        return {"99999.999 s"};
    case 4:
        return {bytes + " (100%)", "99999.999 s (100%)",
                "99/99 " + Text(TextId::KV30String1) + ": 100%"};
    case 7:
    case 8:
        return {"999:59:59"};
    case 9:
        return {"9999"};
    case 10:
        return {"10/10"};
    case 11:
        return {"0000-00-00 00:00:00"};
    default:
        return {};
    }
}

int ChildlessStatusImage(const DownTaskInfo& t, int stopped, int finished) {
    // A planned time takes precedence over the status, so even a stopped or failed task shows
    // image 6.
    if (!t.PlanDownTime.empty())
        return 6;
    // Read once into a local, so the switch and the IsRunningStatus test judge the same value.
    const int32_t status = ReadShared(t.TaskStatus);
    switch (status) {
    case TASK_STATUS_STOPPED:
        return stopped;
    case TASK_STATUS_FINISHED:
        return finished;
    case TASK_STATUS_ERROR:
        return 4;
    case TASK_STATUS_QUEUED:
    case TASK_STATUS_QUEUED_NEW:
        return 30;
    case TASK_STATUS_MERGING:
        return 14;
    default:
        return IsRunningStatus(status) ? 5 : -1;
    }
}

int StatusImage(const DownTaskInfo& t, bool expanded) {
    if (t.SubTaskType == SUBTASK_NONE)
        return ChildlessStatusImage(t, IsRecording(t) ? 54 : 9, 8);
    if (!t.PlanDownTime.empty())
        return 6;
    const int32_t status = ReadShared(t.TaskStatus);
    // Parent and child tasks have two images for most states, picked by whether the row is
    // expanded; merging and planned tasks have one.
    const auto pair = [expanded](int open, int closed) { return expanded ? open : closed; };
    switch (status) {
    case TASK_STATUS_STOPPED:
        return pair(13, 12);
    case TASK_STATUS_FINISHED:
        return pair(44, 48);
    case TASK_STATUS_ERROR:
        return pair(45, 49);
    case TASK_STATUS_QUEUED:
    case TASK_STATUS_QUEUED_NEW:
        return pair(47, 51);
    case TASK_STATUS_MERGING:
        return 14;
    default:
        return IsRunningStatus(status) ? pair(46, 50) : -1;
    }
}

int CellImage(const DownTaskInfo& t, int content, bool expanded, const std::string& selectedKey) {
    switch (content) {
    case 0:
        return StatusImage(t, expanded);
    case 1:
        // selectedKey is the list's key, not the task's category. In a list of recordings or live
        // streams this cell has no image; elsewhere a recording is marked with 52, ahead of the
        // zip entry's 24.
        if (IsRecordingCategory(selectedKey) || plat::SameText(selectedKey, "livestream"))
            return -1;
        if (IsRecordingCategory(t.Category))
            return 52;
        return t.ZipEntryName.empty() ? -1 : 24;
    case 5:
        // The resume image is shown only for tasks without subtasks.
        if (t.SubTaskType != SUBTASK_NONE)
            return -1;
        return t.CanResume != 0 ? 59 : 58;
    default:
        return -1;
    }
}

RowLook RowColour(const DownTaskInfo& t, bool selected) {
    static const uint32_t gray = NamedColour("clGray");
    static const uint32_t red = NamedColour("clRed");
    static const uint32_t window = NamedColour("clWindow");
    static const uint32_t windowText = NamedColour("clWindowText");
    const bool parent = t.SubTaskType != SUBTASK_NONE;
    const int32_t status = ReadShared(t.TaskStatus);
    // These two flags outrank everything, the deleted status included. A deleted task returns next
    // and stays red even when selected, because the selection colour is applied only at the end.
    if (t.CheckTask == 1 || t.NoSaveFlag == 1)
        return {selected ? window : gray, false};
    if (status == TASK_STATUS_DELETED)
        return {red, false};
    const auto recordingColour = [&] {
        return status == TASK_STATUS_STOPPED || status == TASK_STATUS_ERROR ? gray : windowText;
    };
    RowLook look;
    // Sets the base look: the list colours if they are switched on, then the recording colour,
    // then plain window text. Only the first and last can set the flag for parents.
    if (TaskListColor != 0) {
        look = parent ? RowLook{SettingColour(ParentTask), true} : RowLook{SettingColour(SubTask)};
    } else if (IsRecording(t)) {
        look.Colour = recordingColour();
    } else {
        look = {windowText, parent};
    }
    // Protocol colours replace just the colour, so the flag set above survives. An address with
    // none of these prefixes keeps its base colour.
    if (protocoltypeColor == 1) {
        if (IsRecording(t))
            look.Colour = recordingColour();
        else if (plat::StartsText("mms://", t.Url) || plat::StartsText("mmsu://", t.Url) ||
                 plat::StartsText("mmst://", t.Url))
            look.Colour = SettingColour(MmsProtocolColor);
        else if (plat::StartsText("rtsp://", t.Url) || plat::StartsText("pnm://", t.Url))
            look.Colour = SettingColour(RtspProtocolColor);
    }
    // Applied last, so selection overrides the list, recording and protocol colours.
    if (selected)
        look.Colour = window;
    return look;
}

std::string RowHint(const DownTaskInfo& t) {
    std::string hint = t.Url;
    if (!t.ZipEntryName.empty())
        hint += "(" + t.ZipEntryName + ")";
    // Address, local file and size each take a line, with the memo after them. With an empty memo
    // the text would end in a line break, which the final Trim removes.
    hint += "\r\n" + t.LocalFile + "\r\n" + Text(TextId::ZibsLogGrid_6) + ": " +
            std::to_string(ReadShared(t.Size)) + "\r\n" + plat::Trim(t.Memo);
    return plat::Trim(hint);
}

int CompareTaskCells(const DownTaskInfo& a, const DownTaskInfo& b, int content) {
    const auto text = [](const std::string& x, const std::string& y) {
        return plat::CompareText(x, y);
    };
    // Numbers are compared by their real values (a size above 2147483647
    // included); the second minus the first.
    const auto number = [](int64_t x, int64_t y) { return y > x ? 1 : (y < x ? -1 : 0); };
    switch (content) {
    case 1:
        // Compares the local file, although the cell shows FileName, so rows may not look
        // alphabetical by the visible text.
        return text(a.LocalFile, b.LocalFile);
    case 2:
        return number(ReadShared(a.Size), ReadShared(b.Size));
    case 3:
        return number(ReadShared(a.Duration), ReadShared(b.Duration));
    case 4:
        return number(ReadShared(a.FinishRate), ReadShared(b.FinishRate));
    case 5:
        return number(a.CanResume, b.CanResume);
    case 6:
        return number(ReadShared(a.Speed), ReadShared(b.Speed));
    case 7:
        return number(ReadShared(a.TimeElapsed), ReadShared(b.TimeElapsed));
    case 8:
        return number(ReadShared(a.TimeLeft), ReadShared(b.TimeLeft));
    case 9:
        return number(a.RetryCount, b.RetryCount);
    case 10:
        // Only the total is compared: cells reading "2/5" and "0/5" count as equal.
        return number(a.ZibsQuan, b.ZibsQuan);
    case 11:
        return text(a.TaskDate, b.TaskDate);
    case 12:
        return text(a.Url, b.Url);
    case 13:
        return text(a.Memo, b.Memo);
    default:
        return 0;
    }
}

bool ComparableContent(int content) {
    // The contents outside this range, such as the status image and the list order, are those for
    // which CompareTaskCells returns 0 whatever the tasks.
    return content >= 1 && content <= 13;
}

} // namespace kv::ui
