// The newest-version check: the update list fetched over HTTP, directly, and
// read.  The list's first line is the newest version as a decimal number,
// every further line one text about it.  Nothing received is run or opened:
// the lines are only shown.
//
// VersionListFetch runs one GET into a file on the calling thread (which
// pumps its own loop meanwhile); Abort ends it from any thread.
// VersionCheckThread is the automatic check of a run: it fetches the list,
// and when it names a newer version hands the lines over in
// g_NewVersionInfo and posts WM_SHOW_NEW_VERSION.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stream.h"
#include "platform/socket_loop.h"
#include "platform/thread.h"

namespace kv {

// A list larger than this fails its fetch.
inline constexpr int64_t kMaxVersionListBytes = 64 * 1024;

// The lines of a list: split at LF, a CR before it dropped; a last line
// without an end counts, the empty rest after a final line end does not.
std::vector<std::string> SplitVersionListLines(std::string_view bytes);
// The version a first line names: trimmed, a decimal number written with
// "." whatever the locale; nullopt for anything else (empty, "abc", "5,6").
std::optional<double> ParseListVersion(std::string_view line);

// What a list says against the program's own version.
struct VersionListReading {
    bool Valid = false;             // line 1 is a number
    bool Newer = false;             // and greater than the program's version
    std::string Version;            // line 1 trimmed
    std::vector<std::string> Lines; // "Newest version : <line 1>" and the rest
};
// `newestCaption` is the "Newest version" text; `programVersion` e.g. "5.5".
VersionListReading ReadVersionList(std::string_view bytes, std::string_view programVersion,
                                   const std::string& newestCaption);

// The lines of a newer version found by the automatic check, handed over
// whole: empty until then.
using NewVersionLines = std::shared_ptr<const std::vector<std::string>>;
extern std::atomic<NewVersionLines> g_NewVersionInfo;

// One GET of the list into a file, created anew.
class VersionListFetch {
public:
    enum class Outcome {
        Received,  // status 200, the whole list in the file
        BadStatus, // another status (Status holds it)
        Failed,    // no connection, no reply
        TooLarge,  // more than kMaxVersionListBytes
        Aborted,   // Abort was called
        NoFile,    // the file could not be created
    };
    struct Result {
        Outcome What = Outcome::Failed;
        int32_t Status = 0;
    };

    VersionListFetch(std::string url, std::string file);
    ~VersionListFetch();
    VersionListFetch(const VersionListFetch&) = delete;
    VersionListFetch& operator=(const VersionListFetch&) = delete;

    // Runs the request on the calling thread and returns when it ended, into
    // `file` when given (opened by the caller), else into the file created
    // here.  The file stays as received; the caller reads and deletes it.
    Result Run(std::unique_ptr<plat::TFileStream> file = nullptr);
    // From any thread, before, during or after Run.
    void Abort();

private:
    std::string url_;
    std::string file_;
    std::mutex mu_;
    bool aborted_ = false;
    plat::TWindowHandle client_; // the running client's window, while there is one
};

// A fetch on a thread of its own (the dialog's Check): `done` runs on that
// thread with the result once the request ended.  It frees itself when it
// ends; nobody waits for it.
class VersionListWorker : public plat::TThread {
public:
    using Done = std::function<void(VersionListFetch::Result)>;
    // `file` is the list's file, already created.
    VersionListWorker(std::string url, std::unique_ptr<plat::TFileStream> file, Done done);
    void Abort() { fetch_.Abort(); }

protected:
    void Execute() override { done_(fetch_.Run(std::move(file_))); }

private:
    VersionListFetch fetch_;
    std::unique_ptr<plat::TFileStream> file_;
    Done done_;
};

// The automatic check (state 2 when the list came with status 200, 3 for a
// status of 400 or more, in g_VersionCheckState).  Every step is skipped
// once g_AppClosing is 1.  It frees itself when it ends: nobody waits for it,
// and Abort ends a fetch that runs at exit.  The received file is always
// deleted.
class VersionCheckThread : public plat::TThread {
public:
    VersionCheckThread(std::string url, std::string file, std::string programVersion);
    void Abort() { fetch_.Abort(); }
    const std::string& Url() const { return url_; }
    const std::string& FileName() const { return file_; }

protected:
    void Execute() override;

private:
    std::string url_;
    std::string file_;
    std::string programVersion_;
    VersionListFetch fetch_;
};

} // namespace kv
