/*
 * Fetches a small text list over HTTP, compares the number on its first line with the program's
 * own version, and announces a greater one to the main window. VersionListFetch does the transfer
 * and sorts its end into one Outcome, while LimitedListStream keeps the file within the size
 * limit. VersionCheckThread reads the file back, deletes it, parses it with ReadVersionList and
 * publishes the lines before it posts the message about them. The mutex in VersionListFetch guards
 * the abort flag and the client's window handle, through which Abort reaches a request on another
 * thread.
 */
#include "engine/version_check.h"

#include <charconv>
#include <cmath>

#include "core/scheduler.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/http_client.h"
#include "i18n/text_table.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

std::atomic<NewVersionLines> g_NewVersionInfo;

std::vector<std::string> SplitVersionListLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        // Without a further line end, `end` is npos and substr takes the whole rest, so an
        // unfinished last line is kept.
        std::string_view line = bytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<double> ParseListVersion(std::string_view line) {
    const std::string text = plat::Trim(line);
    std::string_view digits = text;
    // from_chars takes no leading plus, so one is dropped here. The next check refuses any sign
    // still left: "+5.5" gives 5.5, while "-5.5" and "+-5.5" give nothing.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    // from_chars stops at the first character that does not fit, so the end must be reached:
    // "5.5.1" and "5.5 beta" are refused. It also reads "inf" and "nan", which isfinite turns
    // away.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

VersionListReading ReadVersionList(std::string_view bytes, std::string_view programVersion,
                                   const std::string& newestCaption) {
    VersionListReading reading;
    std::vector<std::string> lines = SplitVersionListLines(bytes);
    if (lines.empty())
        return reading;
    const std::optional<double> version = ParseListVersion(lines.front());
    const std::optional<double> own = ParseListVersion(programVersion);
    if (!version || !own)
        return reading;
    reading.Valid = true;
    // Compared as decimal numbers, so 5.10 equals 5.1. With the program at "5.5", the bytes
    // "5.6\nFaster" set Newer and give two lines: the caption followed by " : 5.6", then "Faster".
    reading.Newer = *version > *own;
    reading.Version = plat::Trim(lines.front());
    reading.Lines.reserve(lines.size());
    reading.Lines.push_back(newestCaption + " : " + reading.Version);
    for (size_t i = 1; i < lines.size(); ++i)
        reading.Lines.push_back(std::move(lines[i]));
    return reading;
}

namespace {

// The file the client writes the list to; past the limit it takes nothing
// more and asks its client to stop.
class LimitedListStream final : public THttpStream {
public:
    LimitedListStream(plat::TFileStream& file, THttpCli& client) : file_(file), client_(client) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // A piece that would pass the limit is refused whole: with 65,000 bytes written, 1,000
        // more make 66,000, above 65,536. The count is still returned, so the client sees no short
        // write while the abort, posted once, is on its way.
        if (TooLarge || written_ + count > kMaxVersionListBytes) {
            if (!TooLarge)
                client_.PostAbortRequest();
            TooLarge = true;
            return count;
        }
        const int64_t done = file_.Write(buffer, count);
        if (done > 0)
            written_ += done;
        return done;
    }
    int64_t Size() const override { return written_; }
    bool TooLarge = false;

private:
    plat::TFileStream& file_;
    THttpCli& client_;
    int64_t written_ = 0;
};

} // namespace

VersionListFetch::VersionListFetch(std::string url, std::string file)
    : url_(std::move(url)), file_(std::move(file)) {}

VersionListFetch::~VersionListFetch() = default;

void VersionListFetch::Abort() {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag stays set, so a Run that starts later ends before its request.
    aborted_ = true;
    if (client_)
        client_.PostMessage(WM_HTTP_ABORT);
}

VersionListFetch::Result VersionListFetch::Run(std::unique_ptr<plat::TFileStream> file) {
    if (!file)
        file = plat::TFileStream::TryOpen(file_, plat::FileMode::Create);
    if (!file)
        return {Outcome::NoFile, 0};
    THttpCli client;
    client.MultiThreaded = true;
    client.URL = url_;
    client.SocksLevel() = "5";
    LimitedListStream stream(*file, client);
    client.ReceiveStream = &stream;
    {
        // The flag is tested and the handle published under one lock. An Abort therefore either
        // comes first and is seen here, or finds the handle and posts to it.
        std::lock_guard<std::mutex> lock(mu_);
        if (aborted_)
            return {Outcome::Aborted, 0};
        client_ = client.WindowHandle();
    }
    try {
        client.GetAndWait();
    } catch (const std::exception&) {
        // The status tells what happened.
    }
    bool aborted = false;
    {
        // The handle is cleared while the client still exists; a later Abort then posts nothing to
        // a window that is gone.
        std::lock_guard<std::mutex> lock(mu_);
        client_ = {};
        aborted = aborted_;
    }
    // Tested before the abort, because passing the limit aborts the request too and would
    // otherwise be reported as Aborted.
    if (stream.TooLarge)
        return {Outcome::TooLarge, client.StatusCode};
    if (aborted || client.RequestDoneError == HTTP_ERROR_ABORTED)
        return {Outcome::Aborted, client.StatusCode};
    if (client.StatusCode == 200)
        return {Outcome::Received, 200};
    if (client.StatusCode > 0 && client.RequestDoneError == 0)
        return {Outcome::BadStatus, client.StatusCode};
    return {Outcome::Failed, client.StatusCode};
}

// The file is already open, so the fetch gets no path; Execute moves the stream into Run.
VersionListWorker::VersionListWorker(std::string url, std::unique_ptr<plat::TFileStream> file,
                                     Done done)
    : fetch_(std::move(url), {}), file_(std::move(file)), done_(std::move(done)) {
    FreeOnTerminate = true;
}

// fetch_ is built from the members, not from the moved-out parameters. This relies on url_ and
// file_ being declared before it.
VersionCheckThread::VersionCheckThread(std::string url, std::string file,
                                       std::string programVersion)
    : url_(std::move(url)), file_(std::move(file)), programVersion_(std::move(programVersion)),
      fetch_(url_, file_) {
    FreeOnTerminate = true;
}

void VersionCheckThread::Execute() {
    if (g_AppClosing == 1)
        return;
    const VersionListFetch::Result result = fetch_.Run();
    if (result.What == VersionListFetch::Outcome::NoFile)
        return;
    std::string bytes;
    // Run has given up its stream by now, so the file can be read back and then deleted, whatever
    // the outcome.
    const bool good = result.What == VersionListFetch::Outcome::Received &&
                      plat::ReadFileBytes(file_, bytes) &&
                      static_cast<int64_t>(bytes.size()) <= kMaxVersionListBytes;
    plat::DeleteFile(file_);
    if (g_AppClosing == 1)
        return;
    // Other failures, such as no connection or a status of 302, leave the state as it was.
    if (result.What == VersionListFetch::Outcome::BadStatus && result.Status >= 400)
        g_VersionCheckState = 3;
    if (!good)
        return;
    g_VersionCheckState = 2;
    const VersionListReading reading =
        ReadVersionList(bytes, programVersion_, Text(TextId::g_String20_6));
    if (!reading.Newer || g_AppClosing == 1)
        return;
    // Stored before the message is posted, so that its handler finds the lines. They are shared as
    // const and replaced whole, never changed in place.
    g_NewVersionInfo.store(std::make_shared<const std::vector<std::string>>(reading.Lines));
    GetWindowServices().PostMainMessage(WM_SHOW_NEW_VERSION, 0, 0);
}

} // namespace kv
