// The frame of the task data file: header, sections, saving and loading.
#include "core/data_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/browser_proxy_import.h"
#include "core/byte_io.h"
#include "core/data_file_records.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protected_secret.h"
#include "platform/unique_fd.h"

namespace kv {

namespace {

constexpr const char* kSectionTags[kDataSectionCount] = {".KVT", ".PXY", ".CTG",
                                                         ".FST", ".ASI", ".LBI"};
// Offsets of the six section offsets in the header.
constexpr size_t kOffsetFields[kDataSectionCount] = {12, 20, 28, 36, 44, 52};
constexpr const char* kHigherVersionSuffix = "5.5";

// Held while the tables are turned into a file image and while a load
// replaces them, so that neither sees the other half done.
std::mutex g_DataFileTablesLock;

// The size of the last file image, so that the next one is built in one
// buffer without growing it step by step.
std::atomic<size_t> g_LastImageSize{0};

// Saves requested while one ran: paths (latest request last) and whether a
// progress box was asked for.
std::mutex g_PendingSavesLock;
std::vector<std::pair<std::string, bool>> g_PendingSaves;

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {
        if (shown_)
            GetWindowServices().ShowProgressBox();
        Set(0, 1);
    }
    ~Progress() {
        if (shown_)
            GetWindowServices().CloseProgressBox();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Set(int32_t number, int32_t total) {
        if (shown_ && total > 0)
            GetWindowServices().SetProgress(
                static_cast<int32_t>(std::trunc(100.0 * number / total)));
    }

private:
    bool shown_;
};

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// --- files -----------------------------------------------------------------

using Fd = plat::UniqueFd;

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the whole file straight into bytes, sized by the file's length
// (a file that grows meanwhile is read to its end all the same).
bool ReadAll(int fd, std::string& bytes) {
    struct stat st {};
    const size_t expected =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    bytes.resize(expected + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return false;
        }
        if (n == 0) {
            bytes.resize(done);
            return true;
        }
        done += static_cast<size_t>(n);
    }
}

// A file's bytes in pages of their own, which the loader hands back to the
// system once it has read past them, so that a large file does not stay in
// memory beside the tables made from it.  Pages are handed back only below
// the floor the loader sets: the lowest place it may still read.
class LoadedImage {
public:
    LoadedImage() = default;
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;
    ~LoadedImage() {
        if (base_ != nullptr)
            ::munmap(base_, mapped_);
    }

    // Reads the whole file; false when it cannot be read or grew while it
    // was read (the caller then reads it the plain way).
    bool Read(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0)
            return false;
        mapped_ = static_cast<size_t>(st.st_size) + 1;
        void* base =
            ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            mapped_ = 0;
            return false;
        }
        base_ = static_cast<char*>(base);
        for (;;) {
            const ssize_t n = ::read(fd, base_ + size_, mapped_ - size_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            size_ += static_cast<size_t>(n);
            if (size_ == mapped_)
                return false; // longer than it was a moment ago
        }
    }

    std::string_view Bytes() const { return {base_, size_}; }

    void SetFloor(size_t floor) { floor_ = floor; }
    // The loader has read everything before `offset`.
    void Passed(size_t offset) {
        constexpr size_t kStep = size_t{1} << 20;
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t upTo = std::min(offset, floor_) / page * page;
        if (upTo < released_ + kStep)
            return;
        ::madvise(base_ + released_, upTo - released_, MADV_DONTNEED);
        released_ = upTo;
    }

private:
    char* base_ = nullptr;
    size_t mapped_ = 0;
    size_t size_ = 0;
    size_t floor_ = 0;
    size_t released_ = 0;
};

// Makes a new file at path of what `write` writes to its descriptor,
// flushed to the disk.
template <typename Write> bool WriteNewFileWith(const std::string& path, mode_t mode, Write write) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return false;
    if (::fchmod(fd.get(), mode) != 0 || !write(fd.get()) || ::fsync(fd.get()) != 0)
        return false;
    return fd.Close();
}

bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
    return WriteNewFileWith(path, mode, [&bytes](int fd) { return WriteAll(fd, bytes); });
}

// The bytes of a ByteWriter going straight into a file.
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool Append(std::string_view bytes) override { return WriteAll(fd_, bytes); }
    bool Overwrite(size_t offset, std::string_view bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    return in.get() >= 0 && ReadAll(in.get(), bytes) && WriteNewFile(to, bytes, mode);
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Puts the bytes that `write` writes to a file descriptor in place of the
// file at path: the new file is written and flushed beside it, the old one
// is kept as path + ".bak".  On failure the file and its ".bak" are as they
// were.
template <typename Write> bool ReplaceDataFile(const std::string& path, Write write) {
    const std::string fresh = path + ".new~";
    const std::string bak = path + ".bak";
    const std::string bakFresh = path + ".bak~";
    struct stat old {};
    const bool hadOld = ::stat(path.c_str(), &old) == 0;
    const mode_t mode = hadOld ? (old.st_mode & 07777) : 0600;
    if (!WriteNewFileWith(fresh, mode, write)) {
        ::unlink(fresh.c_str());
        return false;
    }
    if (hadOld) {
        ::unlink(bakFresh.c_str());
        if (::link(path.c_str(), bakFresh.c_str()) != 0 && !CopyFile(path, bakFresh, mode)) {
            ::unlink(bakFresh.c_str());
            ::unlink(fresh.c_str());
            return false;
        }
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        if (hadOld)
            ::unlink(bakFresh.c_str());
        return false;
    }
    // The data file is in place; a ".bak" that cannot be renewed keeps the
    // copy of an earlier save.
    if (hadOld && ::rename(bakFresh.c_str(), bak.c_str()) != 0)
        ::unlink(bakFresh.c_str());
    SyncFolderOf(path);
    return true;
}

// --- writing -------------------------------------------------------------

// A test of an entry alone, as WriteSection takes a test of a numbered one.
template <typename Entry> auto ByEntry(bool (*saved)(const Entry&)) {
    return [saved](int32_t, const Entry& entry) { return saved(entry); };
}

// Writes one section and points the file's header at it.
template <typename Table, typename Saved, typename Write>
bool WriteSection(ByteWriter& out, int section, const Table& table, Saved saved, Write write,
                  Progress& progress, bool progressForEvery) {
    const size_t start = out.Size();
    out.PatchU32(kOffsetFields[section], static_cast<uint32_t>(start));
    out.Bytes(kSectionTags[section]);
    out.U32(kDataSectionHeaderLength);
    out.Zeros(28);
    uint32_t count = 0;
    const int32_t entries = table.Count();
    for (int32_t n = 1; n <= entries; ++n) {
        bool written = false;
        if (saved(n, table.At(n))) {
            const int32_t length = write(out, n);
            if (length < 0)
                return false;
            written = length > 0;
            count += written ? 1 : 0;
        }
        if (written || progressForEvery)
            progress.Set(n, entries);
    }
    out.PatchU32(start + 8, static_cast<uint32_t>(out.Size() - start));
    out.PatchU32(start + 12, count);
    return !out.Overflow();
}

bool WriteTaskSection(ByteWriter& out, Progress& progress) {
    CoreLockGuard lock(g_TaskLock); // ending connections set their task's state
    const int32_t count = g_DownTaskInfo.Count();
    const std::vector<int32_t> positions = SavedTaskPositions(count);
    struct CountedTasks {
        int32_t n;
        int32_t Count() const { return n; }
        const DownTaskInfo& At(int32_t i) const { return g_DownTaskInfo.At(i); }
    } tasks{count};
    return WriteSection(
        out, 0, tasks, ByEntry(IsSavedTask),
        [&positions](ByteWriter& o, int32_t n) {
            // A running task's blocks change under its range lock.
            return UnderTaskRunLock(g_DownTaskInfo.At(n), [&] {
                return WriteTaskRecord(o, n, DATA_FILE_VERSION, positions);
            });
        },
        progress, true);
}

// --- reading -------------------------------------------------------------

int32_t BuiltInEntries(int section) {
    return section == 2 ? kBuiltInCategoryCount : section == 5 ? LB_ID_LAST_BUILT_IN : 0;
}

void ResetSectionTable(int section) {
    switch (section) {
    case 0:
        g_DownTaskInfo.Clear();
        break;
    case 1:
        g_ProxyInfo.Clear();
        break;
    case 2:
        SetBuiltInCategories();
        break;
    case 3:
        g_FtpSiteInfo.Clear();
        break;
    case 4:
        g_SiteManagerInfo.Clear();
        break;
    default: {
        SetBuiltInLiveBroadcasts();
        g_LBChannelQuan = 0;
        CoreLockGuard lock(g_TaskLock);
        g_ScheduledLBList.Clear();
        break;
    }
    }
}

bool SetSectionLength(int section, int32_t length) {
    switch (section) {
    case 0:
        return g_DownTaskInfo.SetLength(length);
    case 1:
        return g_ProxyInfo.SetLength(length);
    case 2:
        return g_FileCategory.SetLength(length);
    case 3:
        return g_FtpSiteInfo.SetLength(length);
    case 4:
        return g_SiteManagerInfo.SetLength(length);
    default:
        return g_LiveBroadcastInfo.SetLength(length);
    }
}

// Reads the fields of one record into entry n of the section's table.
void ReadRecord(ByteReader& in, int section, uint8_t version, int32_t n, int32_t tableLength) {
    switch (section) {
    case 0:
        // Read into the record's own slot, fresh from SetSectionLength.
        g_DownTaskInfo.Update(n, [&](DownTaskInfo& task) {
            task.CanResume = 0;
            ReadTaskRecord(in, version, task);
        });
        break;
    case 1: {
        KVProxyInfo proxy;
        ReadProxyRecord(in, version, proxy);
        g_ProxyInfo.At(n) = std::move(proxy);
        break;
    }
    case 2: {
        KVFileCategory category;
        ReadCategoryRecord(in, version, tableLength, category);
        g_FileCategory.At(n) = std::move(category);
        break;
    }
    case 3: {
        KVSiteInfo site;
        ReadSiteRecord(in, version, site);
        g_FtpSiteInfo.At(n) = std::move(site);
        break;
    }
    case 4: {
        TSiteManagerInfo entry;
        ReadSiteManagerRecord(in, version, entry);
        g_SiteManagerInfo.At(n) = std::move(entry);
        break;
    }
    default: {
        TLiveBroadcaseInfo entry;
        ReadLiveBroadcastRecord(in, version, entry);
        // The entry's own schedule counts as well as its enabled listed ones:
        // the own one is what the scheduler fires.
        const bool scheduled = entry.ScheduleKind != SCHEDULE_KIND_NONE ||
                               std::any_of(entry.Schedules.begin(), entry.Schedules.end(),
                                           [](const TLBScheduleInfo& s) { return s.Enabled != 0; });
        g_LiveBroadcastInfo.At(n) = std::move(entry);
        if (scheduled) {
            CoreLockGuard lock(g_TaskLock);
            g_ScheduledLBList.Add(n);
        }
        break;
    }
    }
}

// Reads one section into its table.  Field reads past the section or a
// record throw ByteReadError.
bool ReadSectionRecords(ByteReader& in, int section, uint8_t version, int32_t offset,
                        LoadedImage* pages) {
    if (offset < 0 || static_cast<size_t>(offset) > in.Size() ||
        in.Size() - static_cast<size_t>(offset) < kDataSectionHeaderLength)
        return false;
    const size_t start = static_cast<size_t>(offset);
    in.Seek(start + 8);
    const uint32_t sectionLength = in.U32();
    const uint32_t count = in.U32();
    if (sectionLength > in.Size() - start)
        return false;
    const int32_t builtIns = BuiltInEntries(section);
    if (count > static_cast<uint32_t>(INT32_MAX - builtIns))
        return false;
    const int32_t tableLength = builtIns + static_cast<int32_t>(count);
    if (!SetSectionLength(section, tableLength))
        return false;
    in.Seek(start + kDataSectionHeaderLength);
    const size_t fileLimit = in.NarrowLimit(sectionLength - std::min<uint32_t>(sectionLength, 36));
    for (uint32_t i = 0; i < count && in.Pos() - start < sectionLength; ++i) {
        const uint32_t length = in.U32();
        if (length < 4 || length > static_cast<uint32_t>(DATA_RECORD_MAX))
            throw ByteReadError("record length out of range");
        const size_t sectionLimit = in.NarrowLimit(length - 4);
        ReadRecord(in, section, version, builtIns + static_cast<int32_t>(i) + 1, tableLength);
        in.RestoreLimit(sectionLimit);
        if (pages != nullptr)
            pages->Passed(in.Pos());
    }
    in.RestoreLimit(fileLimit);
    return true;
}

// Replaces the section's table with the section's records; false when the
// section is damaged, the table then holding only its built-in entries.
bool ReadDataFileSection(ByteReader& in, int section, uint8_t version, int32_t offset,
                         LoadedImage* pages) {
    ResetSectionTable(section);
    bool ok = false;
    try {
        ok = ReadSectionRecords(in, section, version, offset, pages);
    } catch (const ByteReadError&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!ok)
        ResetSectionTable(section);
    return ok;
}

bool LoadImageLocked(std::string_view image, LoadedImage* pages) {
    const std::string magic = UpperAscii(std::string(image.substr(0, 4)));
    if (magic != ".KVF") {
        GetWindowServices().ShowMessage(Text(TextId::KV117String43));
        return false;
    }
    if (image.size() < kDataFileHeaderLength)
        return false;
    const uint8_t version = static_cast<uint8_t>(image[11]);
    if (version > DATA_FILE_VERSION) {
        GetWindowServices().ShowMessage(Text(TextId::KV21String4) + " " + kHigherVersionSuffix);
        return false;
    }
    if (version < DATA_FILE_VERSION && !GetWindowServices().AskYesNo(Text(TextId::KV31String8)))
        return false;
    ByteReader in(image);
    int32_t offsets[kDataSectionCount];
    for (int s = 0; s < kDataSectionCount; ++s) {
        in.Seek(kOffsetFields[s]);
        offsets[s] = in.I32();
    }
    for (int s = 0; s < kDataSectionCount; ++s) {
        if (pages != nullptr) {
            // This section only reads forward from where it is; the later
            // ones begin anywhere, so nothing past the first of them goes.
            size_t floor = SIZE_MAX;
            for (int later = s + 1; later < kDataSectionCount; ++later)
                floor = std::min(floor, static_cast<size_t>(std::max(offsets[later], 0)));
            pages->SetFloor(floor);
        }
        if (!ReadDataFileSection(in, s, version, offsets[s], pages))
            return false;
    }
    return true;
}

// Writes the header and the six sections into out.
bool WriteTables(ByteWriter& out, bool showProgress) {
    std::lock_guard lock(g_DataFileTablesLock);
    Progress progress(showProgress);
    out.Bytes(".KVF");
    out.U32(kDataFileHeaderLength);
    out.U32(DATA_FILE_VERSION);
    out.U32(kDataFileHeaderLength);
    out.Zeros(kDataFileHeaderLength - 16);
    bool ok = WriteTaskSection(out, progress) &&
              WriteSection(out, 1, g_ProxyInfo, ByEntry(IsSavedProxy), WriteProxyRecord, progress,
                           false) &&
              WriteSection(out, 2, g_FileCategory, ByEntry(IsSavedCategory), WriteCategoryRecord,
                           progress, true) &&
              WriteSection(out, 3, g_FtpSiteInfo, ByEntry(IsSavedSite), WriteSiteRecord, progress,
                           false) &&
              WriteSection(out, 4, g_SiteManagerInfo, ByEntry(IsSavedSiteManagerEntry),
                           WriteSiteManagerRecord, progress, false);
    if (!ok)
        return false;
    // Recordings and the page change the entries under g_TaskLock.
    CoreLockGuard entries(g_TaskLock);
    return WriteSection(
        out, 5, g_LiveBroadcastInfo,
        [](int32_t n, const TLiveBroadcaseInfo& e) { return IsSavedLiveBroadcast(n, e); },
        WriteLiveBroadcastRecord, progress, false);
}

// One save of the tables to path, written through one buffer of
// kSaveBuffer bytes straight into the new file.
bool WriteDataFileOnce(const std::string& path, bool showProgress) {
    constexpr size_t kSaveBuffer = size_t{1} << 20;
    const std::string native = plat::ResolveProgramFile(path);
    return !native.empty() && ReplaceDataFile(native, [showProgress](int fd) {
        FileSink sink(fd);
        ByteWriter out(&sink, kSaveBuffer);
        return WriteTables(out, showProgress) && out.Finish();
    });
}

} // namespace

std::string StoredPassword(const std::string& plain) {
    bool ok = true;
    std::string stored = plat::ProtectSecret(plain, &ok);
    // Without a key the password is left out rather than stored in clear.
    return ok ? stored : std::string();
}

std::string LoadedPassword(const std::string& stored) {
    return plat::UnprotectSecret(stored);
}

bool BuildDataFileImage(std::string* image, bool showProgress) {
    ByteWriter out;
    const size_t last = g_LastImageSize.load();
    out.Data().reserve(last + last / 8 + 4096);
    if (!WriteTables(out, showProgress))
        return false;
    g_LastImageSize.store(out.Size());
    *image = std::move(out.Data());
    return true;
}

bool SaveDataFile(const std::string& path, bool showProgress) {
    {
        std::lock_guard lock(g_PendingSavesLock);
        auto same = std::find_if(g_PendingSaves.begin(), g_PendingSaves.end(),
                                 [&path](const auto& p) { return p.first == path; });
        if (same != g_PendingSaves.end()) {
            showProgress = showProgress || same->second;
            g_PendingSaves.erase(same);
        }
        g_PendingSaves.emplace_back(path, showProgress);
    }
    bool result = true;
    for (;;) {
        if (g_SavingDataFile.exchange(1) != 0)
            return result; // the running save writes this request too
        for (;;) {
            std::pair<std::string, bool> next;
            {
                std::lock_guard lock(g_PendingSavesLock);
                if (g_PendingSaves.empty())
                    break;
                next = std::move(g_PendingSaves.front());
                g_PendingSaves.erase(g_PendingSaves.begin());
            }
            result = WriteDataFileOnce(next.first, next.second);
        }
        g_SavingDataFile = 0;
        // A request that came after the last look found the flag still set
        // and returned; take it over unless another save has.
        std::lock_guard lock(g_PendingSavesLock);
        if (g_PendingSaves.empty())
            return result;
    }
}

bool LoadDataFileImage(const std::string& image) {
    std::lock_guard lock(g_DataFileTablesLock);
    return LoadImageLocked(image, nullptr);
}

namespace {

// The tables from the file's bytes: read page by page, handed back as the
// reader passes them, or read whole when the file cannot be read that way.
bool LoadDataFileFrom(Fd& fd) {
    {
        LoadedImage pages;
        if (pages.Read(fd.get())) {
            fd.Close();
            std::lock_guard lock(g_DataFileTablesLock);
            return LoadImageLocked(pages.Bytes(), &pages);
        }
    }
    std::string image;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0 || !ReadAll(fd.get(), image))
        return false;
    fd.Close();
    return LoadDataFileImage(image);
}

} // namespace

bool LoadDataFile(const std::string& path) {
    const std::string native = plat::ResolveProgramFile(path);
    if (native.empty())
        return false;
    Fd fd(::open(native.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0 || !LoadDataFileFrom(fd))
        return false;
    // The browser's entry is never saved: a loaded table gets it again, and
    // the default names follow the browser and the loaded flags.
    ImportIEProxy();
    return true;
}

bool DataFileExists(const std::string& path) {
    return plat::FileExists(plat::ResolveProgramFile(path));
}

bool IsTaskDataFile(const std::string& path) {
    const std::string native = plat::ResolveProgramFile(path);
    if (native.empty())
        return false;
    Fd fd(::open(native.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char head[4] = {0, 0, 0, 0};
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return UpperAscii(std::string(head, 4)) == ".KVF";
}

bool CreateEmptyDataFile(const std::string& path) {
    {
        std::lock_guard lock(g_DataFileTablesLock);
        g_DownTaskInfo.Clear();
        g_ProxyInfo.Clear();
        g_FtpSiteInfo.Clear();
        g_LiveBroadcastInfo.Clear();
        KVFileCategory downloaded;
        downloaded.Name = Text(TextId::Z009);
        downloaded.Key = "Downloaded";
        downloaded.Folder = kDefaultCategoryFolder;
        g_FileCategory.Clear();
        g_FileCategory.Append(std::move(downloaded));
    }
    const bool saved = SaveDataFile(path, false);
    ImportIEProxy(); // the new, empty table gets the browser's entry too
    return saved;
}

} // namespace kv
