/*
 * Turns an FTP directory listing into child tasks of the task that fetched it, or into the size of
 * a single remote file. ReadFtpListLines decides between the two by the number of lines and the
 * task's URL, parses an entry in Unix or DOS form, and hands it to AddFtpFolderChildTask. That
 * function adopts a live task with the same URL, or fills a reused or new record and queues it
 * unless NoSaveFlag is set. Records and queues are shared with other threads, so they are changed
 * under g_TaskLock, while the window rows are updated after the lock is released.
 * ReadListFileLines supplies lines from a saved listing.
 */
#include "engine/ftp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes of other
// alphabets pass unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Expects trimmed text. Only folders ('d' or 'D') and plain files ('-') count as Unix form; a
// symbolic link line starting with 'l' goes to the DOS parser instead, fails its date test and is
// skipped.
bool StartsUnixForm(const std::string& trimmed) {
    if (trimmed.empty())
        return false;
    const char c = Lower(trimmed[0]);
    return c == 'd' || c == '-';
}

// The text up to its first blank, and the rest after it (trimmed); a text
// without a blank gives an empty token and stays as it is.
bool TakeToken(std::string& rest, std::string& token) {
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
        token.clear();
        return false;
    }
    token = rest.substr(0, blank);
    // Trimming the remainder swallows a run of blanks, so columns padded with several blanks do
    // not yield empty tokens.
    rest = plat::Trim(rest.substr(blank + 1));
    return true;
}

// A signed 32-bit decimal number with nothing else; false otherwise.
bool ReadInt32(const std::string& text, int32_t& value) {
    const std::string t = plat::Trim(text);
    if (t.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size())
        return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
        // Stops before the 64-bit accumulator can overflow on a long digit string. 2147483648
        // itself is let through because it is valid with a minus sign; the range test after the
        // loop rejects it when positive.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// The category decides which of the two window lists holds the task's row, so row calls must use
// the list of the same task.
TaskListKind ListOf(const DownTaskInfo& t) {
    return IsRecordingCategory(t.Category) ? TaskListKind::Recordings : TaskListKind::Downloads;
}

// The row of a task, found through the installed window services.
TaskRow RowOf(int32_t task) {
    return FindTaskNode(task);
}

// The last path segment of a URL or of a listed name (servers that echo
// the listed path name the file by it), with its escaped blanks read.
std::string LastSegment(const std::string& url) {
    const size_t slash = url.rfind('/');
    std::string seg = slash == std::string::npos ? url : url.substr(slash + 1);
    std::string out;
    for (size_t i = 0; i < seg.size(); ++i) {
        // Only "%20" is decoded; other escapes stay as written. A URL ending in '/' gives an empty
        // segment.
        if (seg.compare(i, 3, "%20") == 0) {
            out += ' ';
            i += 2;
        } else {
            out += seg[i];
        }
    }
    return out;
}

std::string WithSlash(const std::string& url) {
    return (!url.empty() && url.back() == '/') ? url : url + "/";
}

// An empty path stays empty instead of becoming the root "\", and a path that already ends in
// either kind of slash is left alone.
std::string WithBackslash(const std::string& path) {
    if (path.empty() || path.back() == '\\' || path.back() == '/')
        return path;
    return path + "\\";
}

} // namespace

// Collects eight blank-separated fields and takes the rest of the line as the name, so names may
// contain blanks. "-rw-r--r-- 1 ftp ftp 1024 Jan 5 12:30 my file.txt" gives group "ftp", size
// "1024", date "Jan 5 12:30" and name " my file.txt", whose leading blank the callers trim. It
// returns false for "." and "..", for a line with fewer fields and for a size that is not an
// integer; outputs may be partly filled then.
bool ParseUnixListLine(int32_t /*task*/, const std::string& line, std::string& name,
                       std::string& size, std::string& date, std::string& permissions,
                       std::string& group) {
    name.clear();
    size.clear();
    date.clear();
    permissions.clear();
    group.clear();
    if (!StartsUnixForm(plat::Trim(line)))
        return false;
    std::vector<std::string> fields;
    std::string collected;
    bool named = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c != ' ') {
            collected += c;
            continue;
        }
        // Blank runs leave an empty piece here, which must not count as a field or the name would
        // start too early.
        if (!plat::Trim(collected).empty())
            fields.push_back(plat::Trim(collected));
        collected.clear();
        // Reached only at a blank, so a line that ends right after its eighth field has no name
        // and is refused below.
        if (fields.size() == 8) {
            name = line.substr(i);
            const std::string trimmed = plat::Trim(name);
            if (trimmed == "." || trimmed == "..")
                return false;
            named = true;
            break;
        }
    }
    if (!named)
        return false;
    permissions = fields[0];
    group = fields[3];
    size = fields[4];
    date = fields[5] + " " + fields[6] + " " + fields[7];
    return plat::IsIntegerText(size);
}

// Reads date, time, size or "<DIR>", and name. "01-15-24 10:30AM <DIR> My Docs" gives date
// "01-15-24", size "<DIR>" and name "My Docs"; the time is dropped. The size is not checked here:
// callers recognise "<DIR>", and FillChild stores 0 for text that is not a number.
bool ParseDosListLine(int32_t /*task*/, const std::string& line, std::string& name,
                      std::string& size, std::string& date) {
    name.clear();
    size.clear();
    date.clear();
    std::string rest = plat::Trim(line);
    std::string fields[4];
    int taken = 0;
    while (!plat::Trim(rest).empty() && taken < 4) {
        if (taken < 3) {
            TakeToken(rest, fields[taken]);
            if (fields[taken].empty())
                break; // no blank left: the rest holds no further field
        } else {
            // The fourth field takes everything left, so blanks inside the name survive.
            fields[3] = plat::Trim(rest);
        }
        ++taken;
        if (taken == 1 && !IsListDate(fields[0]))
            return false;
    }
    if (taken == 0 || !IsListDate(fields[0]) || taken < 4)
        return false;
    name = fields[3];
    size = fields[2];
    date = fields[0];
    return true;
}

// Finds the size by position: after two tokens (date, time) in DOS form, after four (permissions,
// links, owner, group) in Unix form. "01-15-24 10:30AM 2048 a.zip" gives 2048. A line that is too
// short, a size that is not a number or one above 2147483647 gives 0.
int64_t FtpListLineSize(const std::string& line) {
    std::string rest = plat::Trim(line);
    const size_t blank = rest.find(' ');
    const std::string first = plat::Trim(blank == std::string::npos ? rest : rest.substr(0, blank));
    const int skip = IsListDate(first) ? 2 : 4;
    std::string token;
    for (int i = 0; i < skip; ++i)
        if (!TakeToken(rest, token))
            return 0;
    const size_t end = rest.find(' ');
    int32_t value = 0;
    if (!ReadInt32(end == std::string::npos ? rest : rest.substr(0, end), value))
        return 0;
    return value;
}

// Accepts month, day and year in that order, with one separator used throughout and a year of two
// or four digits. "01-15-24" is read as 15 January 2024, while "01-15/24" is refused. The parsers
// rely on this test to tell DOS lines from other text.
bool IsListDate(const std::string& text) {
    int parts[3] = {0, 0, 0};
    size_t digits[3] = {0, 0, 0};
    int part = 0;
    char separator = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // The limit of four digits also keeps the accumulated part far from int overflow.
            if (++digits[part] > 4)
                return false;
            parts[part] = parts[part] * 10 + (c - '0');
        } else if (c == '-' || c == '/' || c == '.') {
            if (separator != 0 && c != separator)
                return false;
            separator = c;
            // Refuses an empty part, as in "01--24", and a third separator, which would index past
            // the arrays.
            if (digits[part] == 0 || ++part > 2)
                return false;
        } else {
            return false;
        }
    }
    if (part != 2 || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4))
        return false;
    int year = parts[2];
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (digits[2] == 2)
        year += year < 50 ? 2000 : 1900;
    plat::TDateTime value;
    return plat::TryEncodeDate(year, parts[0], parts[1], value);
}

// Returns the name an entry gets on disk, or an empty string when the entry must be refused. Path
// separators and control characters refuse the whole name rather than being dropped, because the
// result is joined to a folder path.
std::string FtpListEntryLocalName(const std::string& name) {
    const std::string trimmed = plat::Trim(name);
    for (char c : trimmed) {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
        // would be refused as control characters.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\')
            return {};
    }
    std::string clean = plat::Trim(StripInvalidFileNameChars(trimmed));
    // Tested after the stripping, since removing characters can leave nothing or a bare dot name
    // that would point at the folder itself or its parent.
    if (clean.empty() || clean == "." || clean == "..")
        return {};
    return clean;
}

namespace {

// The record of a new or reused child of folder task `parentNo` (`p`); the
// caller indexes its URL, local file and list order.
void FillChild(DownTaskInfo& c, const std::string& url, bool isFolder, const std::string& size,
               const std::string& localName, const std::string& parentFolder, const DownTaskInfo& p,
               int32_t parentNo) {
    c.Url = url;
    c.ProtocolType = GetUrlProtocol(url);
    c.RedirectUrl.clear();
    c.RedirectProtocol = GetUrlProtocol("");
    // Files land in the parent's folder, sub-folders below it by name.
    c.DownToPath = isFolder ? parentFolder + localName + "\\" : parentFolder;
    c.CreateUrlFolder = 0;
    c.FileName = isFolder ? std::string() : localName;
    c.LocalFile = isFolder ? std::string() : c.DownToPath + localName;
    c.SubTaskType = isFolder ? SUBTASK_CHILDREN : SUBTASK_NONE;
    int32_t sizeValue = 0;
    // Folders arrive with "0", and negative, unreadable or too large sizes are stored as 0 as
    // well.
    c.Size = ReadInt32(size, sizeValue) && sizeValue > 0 ? static_cast<uint32_t>(sizeValue) : 0;
    c.FinishRate = 0;
    c.ZibsQuan = p.ZibsQuan;
    // A negative count must not reach the conversion to size_t, where it would become a huge
    // length.
    c.ZibDownLogs.assign(static_cast<size_t>(std::max(p.ZibsQuan, 0)), SaveZibDownLog{});
    c.Memo.clear();
    c.TaskDate = plat::FormatDateTime("yyyy-mm-dd hh:mm:ss", plat::Now());
    c.RecvTotalBytes = 0;
    c.RunningZibs = 0;
    // The child starts out stopped; AddFtpFolderChildTask changes this to queued once its row is
    // in place, and only when NoSaveFlag is 0.
    c.TaskStatus = TASK_STATUS_STOPPED;
    c.TimeElapsed = 0;
    c.TimeLeft = 0;
    c.Speed = 0;
    c.ListOrder = GetMaxTaskOrder() + 1;
    c.Category = p.Category;
    c.Authentication = p.Authentication;
    c.AuthName = p.AuthName;
    c.AuthPassword = p.AuthPassword;
    c.PlanDownTime.clear();
    c.Referer = p.Referer;
    c.CanResume = 1;
    c.ParentTaskID = parentNo;
    c.NoSaveFlag = p.NoSaveFlag;
    c.RangeCount = 0;
    c.ZibDownRanges.clear();
    c.CreatedFileSize = 0;
}

} // namespace

int32_t AddFtpFolderChildTask(int32_t parent, const std::string& parentUrl, bool isFolder,
                              const std::string& size, const std::string& name,
                              uint8_t /*parentSubTaskId*/) {
    DownTaskInfo* p = g_DownTaskInfo.Find(parent);
    const std::string localName = FtpListEntryLocalName(name);
    if (p == nullptr || localName.empty())
        return 0;
    std::string url = parentUrl;
    if (url.empty() || url.back() != '/')
        url += "/";
    url += plat::Trim(name);
    if (isFolder)
        url = WithSlash(url);

    const std::string parentFolder =
        WithBackslash(p->DownToPath.empty() ? DefaultDownToPath : p->DownToPath);

    WindowServices& win = GetWindowServices();
    int32_t child = 0;
    int32_t adopted = 0;
    {
        // The data file save and other connections read the task records
        // under g_TaskLock: the search and the child's record are done under
        // it, the rows after it.
        std::unique_lock<CoreCriticalSection> lock(g_TaskLock);
        // A child whose record the data file could not hold is not made.
        DownTaskInfo draft;
        // The draft is filled and measured before the search, so a refused entry leaves the task
        // table untouched.
        FillChild(draft, url, isFolder, size, localName, parentFolder, *p, parent);
        if (!TaskRecordFits(draft)) {
            // Released first so that the report does not run while other threads wait for the task
            // records.
            lock.unlock();
            ReportTaskTooLong(url);
            return 0;
        }
        for (int32_t n : g_DownTaskInfo.TasksWithUrl(url)) {
            DownTaskInfo& t = g_DownTaskInfo.At(n);
            // Recording tasks are never taken as folder children. The first record that passes
            // this test settles the matter: a live one is adopted, a deleted one is overwritten.
            if (IsRecordingCategory(t.Category) || t.Url != url)
                continue;
            if (t.TaskStatus != TASK_STATUS_DELETED) {
                // A live task of that URL becomes the folder's child.
                t.ParentTaskID = parent;
                adopted = n;
            } else {
                child = n;
            }
            break;
        }
        if (adopted == 0) {
            if (child == 0) {
                child = g_DownTaskInfo.AppendNew();
                if (child == 0)
                    return 0;
                // Only an appended record raises the total; a reused deleted one adds nothing.
                g_TaskTotalQuan.fetch_add(1);
            }
            DownTaskInfo& c = g_DownTaskInfo.At(child);
            FillChild(c, url, isFolder, size, localName, parentFolder, *p, parent);
            g_DownTaskInfo.SetUrl(child, c.Url);
            g_DownTaskInfo.SetLocalFile(child, c.LocalFile);
            g_DownTaskInfo.SetListOrder(child, c.ListOrder);
        }
    }
    if (adopted != 0) {
        const DownTaskInfo& a = g_DownTaskInfo.At(adopted);
        const TaskRow row = RowOf(adopted);
        // An adopted task keeps its status, size and files and is not queued again; only its row
        // moves from its old place to below the parent.
        if (row != 0)
            win.DeleteTaskRow(ListOf(a), row);
        const TaskRow parentRow = RowOf(parent);
        if (parentRow != 0)
            win.AddChildTaskRow(ListOf(*p), parentRow, adopted);
        return adopted;
    }

    const DownTaskInfo& c = g_DownTaskInfo.At(child);
    const TaskRow parentRow = RowOf(parent);
    if (parentRow != 0)
        win.AddChildTaskRow(ListOf(c), parentRow, child);
    if (c.NoSaveFlag == 0) {
        CoreLockGuard lock(g_TaskLock);
        // The status and the queue entry change under one lock, so other threads that take the
        // lock see both or neither. Sub-folders are queued just like files.
        g_DownTaskInfo.At(child).TaskStatus = TASK_STATUS_QUEUED_NEW;
        if (IsRecordingCategory(c.Category)) {
            g_LBTaskQueue.Add(child);
            g_LBQueuedQuan.fetch_add(1);
        } else {
            g_TaskQueue.Add(child);
            g_QueuedTaskQuan.fetch_add(1);
        }
    }
    win.UpdateStatusCounters();
    return child;
}

// Two or more lines make the task a folder, no lines make it an empty folder if its URL ends in
// '/', and a single line may describe either the requested file or the only entry of a folder.
// taskUrl and taskRedirectUrl are updated when the stored URL gains its slash, so the caller's
// copies stay in step.
FtpListResult ReadFtpListLines(int32_t task, const std::vector<std::string>& lines,
                               std::string& taskUrl, std::string& taskRedirectUrl,
                               uint8_t subTaskId,
                               const std::function<void(const std::string&)>& logReceived) {
    FtpListResult result;
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return result;
    for (const std::string& line : lines)
        if (logReceived)
            logReceived(line);

    // The URL the task is fetched by, made a folder's URL.
    // The listed task's fields change under g_TaskLock, where the data file
    // save and other connections read them.
    auto folderUrl = [&]() -> std::string {
        CoreLockGuard lock(g_TaskLock);
        if (t->RedirectUrl.empty()) {
            // Url is changed through SetUrl because tasks are looked up by it; RedirectUrl is
            // assigned directly.
            g_DownTaskInfo.SetUrl(task, WithSlash(t->Url));
            taskUrl = t->Url;
            return t->Url;
        }
        t->RedirectUrl = WithSlash(t->RedirectUrl);
        taskRedirectUrl = t->RedirectUrl;
        return t->RedirectUrl;
    };
    auto becomeFolder = [&]() {
        CoreLockGuard lock(g_TaskLock);
        result.FolderListed = true;
        t->SubTaskType = SUBTASK_CHILDREN;
        // For a folder, Size counts children instead of bytes. It has to be zeroed before the
        // entries are added, or the old file size would be part of the count.
        t->Size = 0;
    };

    if (lines.size() >= 2) {
        becomeFolder();
        const std::string parentUrl = folderUrl();
        for (const std::string& raw : lines) {
            const std::string line = plat::Trim(raw);
            std::string name, size, date, permissions, group;
            bool valid, isFolder;
            // The form is chosen for each line separately. A summary line such as "total 12" fits
            // neither parser and is skipped.
            if (StartsUnixForm(line)) {
                valid = ParseUnixListLine(task, line, name, size, date, permissions, group);
                // The parser can return before it sets permissions, so the first character is read
                // only if there is one.
                isFolder = !permissions.empty() && Lower(permissions[0]) == 'd';
            } else {
                valid = ParseDosListLine(task, line, name, size, date);
                isFolder = plat::UpperCase(size) == "<DIR>";
                if (isFolder)
                    size = "0";
            }
            if (!valid || plat::Trim(name).empty())
                continue;
            if (AddFtpFolderChildTask(task, parentUrl, isFolder, size, plat::Trim(name),
                                      subTaskId) != 0) {
                CoreLockGuard lock(g_TaskLock);
                ++t->Size;
            }
        }
        result.RemoteSize = 0;
    } else if (lines.empty()) {
        const std::string& url = t->RedirectUrl.empty() ? taskUrl : t->RedirectUrl;
        // Without the trailing slash an empty listing proves nothing, and the task keeps its type.
        if (!url.empty() && url.back() == '/')
            becomeFolder(); // an empty folder
    } else if (lines.size() == 1) {
        const std::string line = plat::Trim(lines[0]);
        std::string name, size, date, permissions, group;
        bool valid = ParseUnixListLine(task, line, name, size, date, permissions, group);
        bool isFolder = valid && Lower(permissions[0]) == 'd';
        const std::string& url = t->RedirectUrl.empty() ? taskUrl : t->RedirectUrl;
        const bool urlIsFolder = !url.empty() && url.back() == '/';
        // The DOS form is tried only when the URL already says that a folder was listed.
        if (!valid && urlIsFolder) {
            valid = ParseDosListLine(task, line, name, size, date);
            isFolder = plat::UpperCase(size) == "<DIR>";
            if (isFolder)
                size = "0";
        }
        if (valid && !plat::Trim(name).empty()) {
            if (isFolder) {
                // A folder holding one sub-folder.
                becomeFolder();
                AddFtpFolderChildTask(task, url, true, size, plat::Trim(name), subTaskId);
            } else if (urlIsFolder || LastSegment(plat::Trim(name)) != LastSegment(url)) {
                // A folder holding one file: the line names another file.
                becomeFolder();
                const std::string parentUrl = folderUrl();
                if (AddFtpFolderChildTask(task, parentUrl, false, size, plat::Trim(name),
                                          subTaskId) != 0) {
                    CoreLockGuard lock(g_TaskLock);
                    t->Size = 1;
                }
            } else {
                result.RemoteSize = FtpListLineSize(lines[0]);
            }
        }
    }
    // Saved once after all entries rather than once per child.
    if (result.FolderListed)
        SaveTaskChange(); // the folder's new child tasks
    const TaskRow row = FindTaskNode(task);
    if (row != 0)
        GetWindowServices().ExpandTaskRow(ListOf(*t), row);
    return result;
}

// CR, LF and CR LF each end one line, and a last line without an ending is kept. Blank lines stay
// as empty strings and so count towards the line total that ReadFtpListLines goes by. An
// unreadable file gives no lines, just like an empty one.
std::vector<std::string> ReadListFileLines(const std::string& path) {
    std::string bytes;
    std::vector<std::string> lines;
    if (!plat::ReadFileBytes(path, bytes))
        return lines;
    std::string current;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line after each
            // entry.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

} // namespace kv
