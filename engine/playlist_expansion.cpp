/*
 * Turns a task's downloaded playlist into further downloads or broadcast channels. The file's
 * extension selects a family of line rules, a look at the first bytes keeps real media from being
 * read as text, and LineRules then takes at most one URL from each line. Outside a recording the
 * URLs become child tasks; within one, most rules yield channels of the broadcast, and the first
 * channel gets a task of its own. The task lock is held just for short accesses to the broadcast
 * records, not while tasks or channels are added.
 */
#include "engine/playlist_expansion.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "media/asf_format.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kv {

namespace {

// Selects the rule by which LineRules reads a line; None means the extension is not expanded at
// all.
enum class Family { None, WindowsMedia, M3u, Pls, RealPix, RealMedia, Smil, Smi };

// The comparison is exact, so the extension must come upper-cased and with its dot. Some entries,
// such as .MP3 and .WMV, can also be real media, which HoldsList sorts out afterwards by content.
Family FamilyOf(const std::string& upperExt) {
    struct Entry {
        const char* Ext;
        Family Kind;
    };
    static constexpr std::array<Entry, 18> kExtensions = {{
        {".ASX", Family::WindowsMedia},
        {".ASXX", Family::WindowsMedia},
        {".WAX", Family::WindowsMedia},
        {".WVX", Family::WindowsMedia},
        {".WMV", Family::WindowsMedia},
        {".WMA", Family::WindowsMedia},
        {".ASF", Family::WindowsMedia},
        {".M3U", Family::M3u},
        {".PLS", Family::Pls},
        {".RP", Family::RealPix},
        {".RM", Family::RealMedia},
        {".RA", Family::RealMedia},
        {".RAM", Family::RealMedia},
        {".RAMX", Family::RealMedia},
        {".MP3", Family::RealMedia},
        {".RPM", Family::RealMedia},
        {".SMIL", Family::Smil},
        {".SMI", Family::Smi},
    }};
    for (const Entry& e : kExtensions)
        if (upperExt == e.Ext)
            return e.Kind;
    return Family::None;
}

// A Windows-Media file starts with the first 12 bytes of the ASF Header
// Object's GUID.
constexpr size_t kAsfSignatureSize = 12;

// The first `count` bytes of a file (fewer when it is shorter).
std::string FirstBytes(const std::string& path, int64_t count) {
    auto stream = plat::TFileStream::TryOpen(path, plat::FileMode::OpenRead);
    if (!stream)
        return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    const int64_t got = stream->Read(bytes.data(), count);
    // Cut to what was really read, so the zero padding of a short file is not compared as content;
    // a failed read gives an empty string.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// Whether a file with one of the media extensions is a text list after all.
bool HoldsList(const std::string& upperExt, const std::string& path) {
    // An .MP3 counts as a list just when it opens with a URL scheme; anything else, an empty file
    // included, is taken as audio.
    if (upperExt == ".MP3") {
        const std::string head = plat::UpperCase(FirstBytes(path, 7));
        const std::string four = head.substr(0, 4);
        const std::string three = head.substr(0, 3);
        return four == "RTSP" || four == "PNM:" || four == "HTTP" || three == "MMS" ||
               three == "FTP";
    }
    if (upperExt == ".RM" || upperExt == ".RA")
        return plat::UpperCase(FirstBytes(path, 4)) != ".RMF";
    if (upperExt == ".WMV" || upperExt == ".WMA" || upperExt == ".ASF") {
        const std::string head = FirstBytes(path, 16);
        // The length test comes first so that memcmp stays inside the bytes read. A file too short
        // for the signature counts as a list.
        return head.size() < kAsfSignatureSize ||
               std::memcmp(head.data(), kAsfHeaderObjectGuid.data(), kAsfSignatureSize) != 0;
    }
    return true;
}

// The prefix must be given in upper case; a line shorter than the prefix simply does not match.
bool StartsUpper(const std::string& line, const char* prefix) {
    return plat::UpperCase(line.substr(0, std::strlen(prefix))) == prefix;
}

// The text of `line` from `from` up to the next `quote` or the line's end.
std::string ToQuote(const std::string& line, size_t from, char quote) {
    // A start beyond the end would make substr throw; a start exactly at the end gives an empty
    // text.
    if (from > line.size())
        return {};
    const size_t end = line.find(quote, from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// One URL picked from a line and whether a recording makes it a child task
// (true) or a channel (false).
struct Pick {
    std::string Url;
    bool AlwaysTask = false;
};

// Holds the rules for one file. It keeps a reference to the lines, so the vector must outlive it
// and stay unchanged while Apply runs.
class LineRules {
public:
    LineRules(Family family, const std::vector<std::string>& lines, const std::string& taskUrl,
              bool onlyRtsp)
        : family_(family), lines_(lines), onlyRtsp_(onlyRtsp) {
        const size_t slash = taskUrl.rfind('/');
        base_ = slash == std::string::npos ? std::string() : taskUrl.substr(0, slash + 1);
    }

    // The URL of one line; an empty Url skips the line.
    Pick Apply(const std::string& line) const {
        // Searches run on the lower-cased copy, but the URL is cut from the original line so that
        // the case of its path survives. This relies on both having the same character positions.
        const std::string lower = plat::LowerCase(line);
        switch (family_) {
        case Family::WindowsMedia:
            return {WindowsMedia(line)};
        case Family::M3u:
            return {FromFirstOf(line, lower, {"http://", "ftp://"}, '\0')};
        case Family::Pls:
            return {Pls(line, lower)};
        case Family::RealPix: {
            const size_t at = lower.find("name=\"");
            if (at == std::string::npos)
                return {};
            return {Absolute(ToQuote(line, at + 6, '"')), true};
        }
        case Family::RealMedia:
            return {RealMedia(line, lower)};
        case Family::Smil:
            return Smil(line, lower);
        case Family::Smi: {
            std::vector<const char*> schemes = {"http://", "ftp://", "rtsp://"};
            if (onlyRtsp_)
                schemes.push_back("pnm://");
            return {FromFirstOf(line, lower, schemes, '"')};
        }
        case Family::None:
            break;
        }
        return {};
    }

private:
    // From the first of the texts that the lower-cased line contains (tried
    // in order) to `quote`, or to the end when quote is '\0'.
    static std::string FromFirstOf(const std::string& line, const std::string& lower,
                                   const std::vector<const char*>& texts, char quote) {
        for (const char* text : texts) {
            const size_t at = lower.find(text);
            if (at != std::string::npos)
                return quote == '\0' ? line.substr(at) : ToQuote(line, at, quote);
        }
        return {};
    }

    static std::string WindowsMedia(const std::string& line) {
        if (StartsUpper(line, "HTTP://") || StartsUpper(line, "MMST://") ||
            StartsUpper(line, "MMSU://") || StartsUpper(line, "MMS://"))
            return line;
        if (plat::UpperCase(line).find("<REF HREF") == std::string::npos)
            return {};
        const size_t quote = line.find('"');
        return ToQuote(line, quote == std::string::npos ? 0 : quote + 1, '"');
    }

    static std::string Pls(const std::string& line, const std::string& lower) {
        if (lower.compare(0, 4, "file") != 0)
            return {};
        bool hasUrl = false;
        for (const char* scheme :
             {"http://", "ftp://", "mms://", "mmst://", "mmsu://", "rtsp://", "pnm://"})
            hasUrl = hasUrl || lower.find(scheme) != std::string::npos;
        const size_t eq = line.find('=');
        return hasUrl && eq != std::string::npos ? line.substr(eq + 1) : std::string();
    }

    std::string RealMedia(const std::string& line, const std::string& lower) const {
        const std::string trimmed = plat::Trim(line);
        if (StartsUpper(trimmed, "HTTP://") || StartsUpper(trimmed, "RTSP://"))
            return line;
        if (StartsUpper(trimmed, "PNM://")) {
            if (onlyRtsp_) {
                // A pnm link is dropped when an rtsp line names the same host and path. The whole
                // file is searched, so the rtsp line may come later than the pnm one.
                for (const std::string& other : lines_)
                    if (StartsUpper(other, "RTSP://") && SameHostAndPath(other, line))
                        return {};
            }
            return line;
        }
        return FromFirstOf(line, lower, {"http://", "ftp://", "rtsp://"}, '\0');
    }

    Pick Smil(const std::string& line, const std::string& lower) const {
        // Single-quoted video and audio sources become child tasks even in a recording; a
        // double-quoted src, tried last, may become a channel.
        for (const char* media : {"video src='", "audio src='"}) {
            const size_t at = lower.find(media);
            if (at != std::string::npos)
                return {Absolute(ToQuote(line, at + std::strlen(media), '\'')), true};
        }
        const size_t at = lower.find("src=\"");
        if (at == std::string::npos)
            return {};
        return {Absolute(ToQuote(line, at + 5, '"')), false};
    }

    std::string Absolute(const std::string& url) const {
        // An empty name stays empty, so that the line is skipped instead of yielding the bare
        // folder URL.
        if (url.empty() || GetUrlProtocol(url) != URL_PROTO_UNKNOWN)
            return url;
        return base_ + url;
    }

    Family family_;
    const std::vector<std::string>& lines_;
    bool onlyRtsp_;
    std::string base_;
};

} // namespace

// The second split overwrites protocol, user, password and port, which take no part in the
// comparison; this is what lets a pnm link match its rtsp counterpart.
bool SameHostAndPath(const std::string& url1, const std::string& url2) {
    std::string protocol, user, password, host1, host2, port, path1, path2;
    SplitUrl(url1, protocol, user, password, host1, port, path1);
    SplitUrl(url2, protocol, user, password, host2, port, path2);
    return plat::SameText(host1, host2) && plat::SameText(path1, path2);
}

// Returns the number of child tasks added. Channels, and the task started for the first channel,
// are not counted, so 0 does not mean that nothing happened.
int32_t ExpandPlaylistTask(int32_t task, const std::string& taskUrl, int32_t connection) {
    DownTaskInfo* info = g_DownTaskInfo.Find(task);
    if (info == nullptr || info->AutoDownloadUrls != 1)
        return 0;
    const std::string ext = plat::UpperCase(plat::ExtractFileExt(info->FileName));
    const Family family = FamilyOf(ext);
    if (family == Family::None)
        return 0;

    // What the expansion needs of the task, copied: AddDownTask may grow the
    // table meanwhile (records stay in place, but other threads may write).
    const std::string localFile = info->LocalFile;
    const std::string category = info->Category;
    const int32_t scheduleEntryNo = info->ScheduleEntryNo;
    const bool onlyRtsp = info->OnlyDownloadRtspLinks == 1;

    int32_t added = 0;
    std::vector<std::string> lines;
    if (plat::FileExists(localFile) && HoldsList(ext, localFile) &&
        plat::ReadTextLines(localFile, lines)) {
        const bool recording = IsRecordingCategory(category);
        int32_t entry = 0;
        if (recording) {
            int32_t id = 0;
            // The category's first character is a marker and the rest a number: !12 looks up
            // broadcast 12. If that fails, entry stays 0 and picks meant as channels are passed
            // over.
            if (plat::TryStrToInt(category.substr(1), id))
                entry = FindBroadcastByID(id);
            if (entry != 0) {
                CoreLockGuard guard(g_TaskLock);
                // The broadcast that pointed at the list becomes the group holding the channels
                // found in it, so it leaves the channel count. The guard ends with this block,
                // before the loop adds anything.
                g_LiveBroadcastInfo.At(entry).Kind = LB_KIND_GROUP;
                --g_LBChannelQuan;
            }
        }

        const LineRules rules(family, lines, taskUrl, onlyRtsp);
        std::vector<std::string> taken;
        int32_t firstChannel = 0;
        for (const std::string& line : lines) {
            const Pick pick = rules.Apply(line);
            if (pick.Url.empty())
                continue;
            bool repeated = false;
            for (const std::string& url : taken)
                repeated = repeated || plat::SameText(url, pick.Url);
            if (repeated)
                break; // a repeat ends the reading of the file
            // Recorded before the check below, so a URL refused for its control characters also
            // ends the reading when it turns up again.
            taken.push_back(pick.Url);

            if (UrlHasControlChars(plat::Trim(pick.Url))) {
                AddConnectionLog(task, connection, LOG_LEVEL_WARNING,
                                 "URL with control characters not added");
                continue;
            }
            if (!recording || pick.AlwaysTask) {
                g_DownTaskInfo.At(task).SubTaskType = SUBTASK_CHILDREN;
                if (AddDownTask(pick.Url, category, "", task, 0, 1, 0, 0, 0, scheduleEntryNo, 0, 0))
                    ++added;
            } else if (entry != 0) {
                const int32_t channel = AddChannelToBroadcast(pick.Url, entry, true);
                // Keeps the first nonzero result; if adding one channel gives 0, a later one can
                // still become the first.
                if (firstChannel == 0)
                    firstChannel = channel;
            }
        }

        // The group gives up one recording in both counters; the first channel, if there is one,
        // gains one below after its task has been requested.
        if (entry != 0) {
            CoreLockGuard guard(g_TaskLock);
            --g_LiveBroadcastInfo.At(entry).RecordQuan;
            --g_LiveBroadcastInfo.At(entry).RecordQuan2;
        }
        if (firstChannel != 0 && firstChannel <= g_LiveBroadcastQuan) {
            TLiveBroadcaseInfo f;
            {
                CoreLockGuard guard(g_TaskLock);
                // Copied under the lock so that AddDownTask can run without it and still see one
                // consistent record.
                f = g_LiveBroadcastInfo.At(firstChannel);
            }
            AddDownTask(f.Location, "!" + std::to_string(f.ID), f.Memo, 0, 0, 0, f.StopRecordSize,
                        f.StopRecordLength, 0, 0, 0, 0);
            CoreLockGuard guard(g_TaskLock);
            ++g_LiveBroadcastInfo.At(firstChannel).RecordQuan;
            ++g_LiveBroadcastInfo.At(firstChannel).RecordQuan2;
        }
        // For an expanded list Size holds the number of children instead of bytes; with none added
        // it keeps its old value.
        if (added > 0)
            g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(added);
    }

    // Runs even when nothing was added, as long as the task has a row; the copied category decides
    // which of the two lists is meant.
    if (const TaskRow row = FindTaskNode(task)) {
        const TaskListKind list =
            IsRecordingCategory(category) ? TaskListKind::Recordings : TaskListKind::Downloads;
        GetWindowServices().ExpandTaskRow(list, row);
    }
    return added;
}

} // namespace kv
