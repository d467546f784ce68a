/*
 * Polls for finished spool files on its own thread and turns their records into lists of URLs.
 * Execute copies the shared counter g_SpoolFileQuan once per round, ParseSpoolFile reads and
 * deletes the files up to that number, and WalkSpoolRecords passes the frames to ExtractFrameUrls.
 * The URLs leave through Synchronize, one call per file that has some. NextSpoolNo moves on only
 * when a round runs to its end, so a round cut short starts again at the same number and skips the
 * files already deleted.
 */
#include "tools/net/spool_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.h"
#include "tools/net/spool_file.h"
#include "tools/net/spool_url_rules.h"

namespace kv {

namespace {

// Starts at the highest byte and shifts down to p[0], so the bytes 14 00 give 20.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

enum class ReadOutcome { Read, Skipped, Failed };

// Reads at most kSpoolReadLimit bytes of the file and deletes it.
ReadOutcome ReadAndDelete(const std::string& path, std::vector<uint8_t>& buffer) {
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A missing file is normal here: an earlier round may have ended early after deleting it.
    // O_NOFOLLOW also makes a symbolic link in the file's place fail to open.
    if (fd.get() < 0)
        return ReadOutcome::Skipped;
    buffer.resize(kSpoolReadLimit);
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves the file on disk, since the deletion comes only after a complete read.
        if (n < 0) {
            buffer.clear();
            return ReadOutcome::Failed;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    buffer.resize(done);
    fd.Close();
    ::unlink(path.c_str());
    return ReadOutcome::Read;
}

} // namespace

SpoolWalk WalkSpoolRecords(const uint8_t* data, size_t bytesRead, uint32_t headerLength) {
    SpoolWalk walk;
    uint64_t offset = 0;
    for (size_t taken = 0; offset < bytesRead && taken < kSpoolRecordLimit; ++taken) {
        if (offset + 18 > bytesRead)
            break;
        const uint8_t* record = data + offset;
        // Held in 64 bits so that the sums below cannot wrap, even for a captured length of
        // 4,294,967,295.
        const uint64_t captured = Le(record + 8, 4);
        const uint64_t wire = Le(record + 12, 4);
        const uint64_t recordHeader = Le(record + 16, 2);
        if (captured == 0 || wire == 0) {
            walk.EndsRound = true;
            return walk;
        }
        // The frame is read at headerLength but the next record is found through recordHeader, so
        // the larger of the two must fit.
        if (offset + std::max<uint64_t>(headerLength, recordHeader) + captured > bytesRead)
            break;
        FrameUrls found = ExtractFrameUrls(record + headerLength, captured);
        for (auto& url : found.Urls)
            walk.Urls.push_back(std::move(url));
        if (found.EndsFile) {
            walk.EndsRound = true;
            return walk;
        }
        // With offset 0, a header of 20 and 61 captured bytes, 81 is rounded up to 84.
        offset = (offset + recordHeader + captured + 3) & ~uint64_t{3};
    }
    return walk;
}

TReadPacketThread::TReadPacketThread(std::string spoolFolder, UrlSink sink)
    : folder_(std::move(spoolFolder)), sink_(std::move(sink)) {}

void TReadPacketThread::SetState(uint8_t state) {
    uint8_t current = ReaderState.load();
    // If Stop gets in after the load, the exchange fails and reloads STOP into current, which ends
    // the loop without overwriting it.
    while (current != READER_STATE_STOP && !ReaderState.compare_exchange_weak(current, state)) {
    }
}

void TReadPacketThread::Stop() {
    // The state is stored before the event is set, so the woken thread finds STOP when it checks.
    ReaderState = READER_STATE_STOP;
    pause_.Set();
}

void TReadPacketThread::Execute() {
    while (!Terminated() && ReaderState != READER_STATE_STOP) {
        SetState(READER_STATE_WAITING);
        pause_.Wait(20);
        if (ReaderState == READER_STATE_STOP)
            break;
        SetState(READER_STATE_WORKING);
        SpoolCount = g_SpoolFileQuan;
        if (NextSpoolNo <= SpoolCount)
            ParseSpoolFile();
        files_done_ = NextSpoolNo - 1;
    }
}

void TReadPacketThread::ParseSpoolFile() {
    const uint32_t header = SpoolHeaderLength();
    for (int32_t n = NextSpoolNo; n <= SpoolCount; ++n) {
        if (ReaderState == READER_STATE_STOP)
            return;
        const ReadOutcome outcome = ReadAndDelete(SpoolFileName(folder_, n), Buffer);
        if (outcome == ReadOutcome::Skipped)
            continue;
        if (outcome == ReadOutcome::Failed)
            break;
        SpoolWalk walk = WalkSpoolRecords(Buffer.data(), Buffer.size(), header);
        // The lambda holds walk by reference, so Synchronize must not return before the sink has
        // run.
        if (!walk.Urls.empty() && ReaderState != READER_STATE_STOP)
            Synchronize([this, &walk] { sink_(walk.Urls); });
        if (walk.EndsRound)
            return;
    }
    NextSpoolNo = SpoolCount + 1;
}

} // namespace kv
