// The HTTP session of one connection thread: the attempts of a GET with an
// open-ended range, the handlers of the HTTP client's events, and the
// document handlers that size the partial file, plan the blocks, request the
// further connections and write every connection's data at its block's place
// in the task's shared partial file.
//
// One HttpSession lives for one run of RunHttpSession on the connection
// thread; its handlers run on that thread while the client's GetAndWait
// pumps the thread's loop.  Other threads reach the session only through the
// connection's state, its retry event, the block table under the task's
// lock and the abort posted to the client (the thread's Http component).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/http_client.h"
#include "engine/vusk_thread.h"

namespace kv {

// The User-Agent of the AgentList setting (0 = UserDefineAgent); empty for a
// choice that leaves the client's own.  A streaming request of a choice
// other than 0 identifies itself as the streaming player.
std::string HttpAgentFor(int32_t agentList, const std::string& userDefined, bool rtspHttpStream);

// "http://" + the URL's host (no port) + its path's folder without the
// trailing "/": http://h:81/a/b/c.zip gives http://h/a/b.
std::string RefererFromUrl(const std::string& url);

// The connection's work for an http URL in start modes 1 and 2, and in
// start mode 3 for a task with a size.
void RunHttpSession(TVuskThread& thread);
// Start mode 3 of a task without a size: nothing to do.
void RunUnsizedHttpSession(TVuskThread& thread);
// 1 when a response line of the last attempt of the last session run on the
// calling thread began with "ICY" (in start mode 1 or 2); the completion of
// the task, run next on the same thread, names such a stream ".mp3".
uint8_t LastHttpIcyResponse();

// The receive buffer of a connection slot (SaveZibDownLog.RecvBuffer) as the
// client's receive stream: every chunk is appended.
class SlotBufferStream final : public THttpStream {
public:
    explicit SlotBufferStream(SaveZibDownLog& conn) : conn_(conn) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override;
    char* WriteRoom(int64_t count) override;
    void CommitRoom(int64_t count) override;
    int64_t Size() const override { return static_cast<int64_t>(conn_.RecvBuffer.Size()); }

private:
    SaveZibDownLog& conn_;
};

// The document bytes a download takes per socket read.
inline constexpr int32_t kDownloadChunkSize = 256 * 1024;

// The receive window of a sized download's connection.  Its request is
// open-ended, so the response runs on past the block's End; what the server
// has sent beyond it when the block is full is thrown away (or fetched
// twice, when another connection has those bytes), and over a long path
// that is a whole window of data at each block end.  So once the block
// lacks less than kWindowClampFrom bytes, the window the server is offered
// follows what it still lacks, chunk by chunk (a window once offered is
// never taken back), down to kWindowClampFloor.  Not while the response may
// go on usefully: into a block right after this one that no one has begun
// (the take-over follows on into it), or into the next allocation step of
// the partial file.  Only over a path whose round trip is at least
// kWindowClampRoundTripMs: over a shorter one little comes past the End in
// the time the close takes.  The clamp for `left` bytes still to come into
// `block` (read under the task's run lock), or 0 to leave the window as it is.
inline constexpr int32_t kWindowClampRoundTripMs = 10;
inline constexpr uint64_t kWindowClampFrom = uint64_t{16} << 20;
inline constexpr uint64_t kWindowClampFloor = uint64_t{2} << 10;
int32_t ReceiveWindowClamp(const DownTaskInfo& task, int64_t fileLength, const ZibDownRange& block,
                           uint64_t left);

class HttpSession {
public:
    explicit HttpSession(TVuskThread& thread);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void Run();

    // --- fields of the HTTP transfer (zero when the thread starts) -------
    uint8_t RedirectPending = 0;
    uint8_t IcyResponse = 0;
    uint8_t RecordStartStamped = 0;
    int32_t ServerFileSize = 0;
    int32_t ResponseLength = 0;
    std::string LocationUrl;

    // --- handlers of the client's events ----------------------------------
    void HttpCommandLogged(THttpCli& sender, std::string& line);
    void HttpHeaderData(THttpCli& sender);
    void HttpLocationChanged(THttpCli& sender);
    void HttpRequestDone(THttpCli& sender, THttpRequest kind, uint16_t error);
    void HttpDocBegin(THttpCli& sender);
    void HttpDocData(THttpCli& sender, const char* buffer, int32_t len);

private:
    DownTaskInfo& Task() const { return thread_.Task(); }
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    int32_t State() const { return GetConnState(Conn()); }
    void SetState(int32_t state) { SetConnState(Conn(), state); }
    // CONN_STATE_NET_ERROR unless a stop (or, with done, a finished block)
    // came first.
    void FailUnlessStopped(bool orDone = false);
    // Block q of the attempt (1-based); nullptr when the task has no such
    // block.
    ZibDownRange* OwnBlock() const;
    // Block q's Start, read under the task's lock; 0 without a block.
    uint32_t OwnBlockStart() const;
    int64_t ZipOffset() const;
    // What the partial file holds when complete: the document, or a zip
    // entry's bytes.
    int64_t FileLength() const;

    // One attempt's client, set up from the task and the settings.
    void CreateClient();
    void SetUpProxy(THttpCli& client);
    void ReleaseClient();
    void ReleaseBuffer();
    // A resumed task without blocks: its file enlarged and one block made of
    // the rest; false when the file cannot be enlarged.
    bool MakeResumeBlock();
    bool Attempt(int32_t& attempts);
    void HandleLocationLine(const std::string& value);
    // Whether the task's record still fits the data file with `url` as its
    // redirect target.
    bool RedirectFits(const std::string& url) const;
    bool MayRenameLocalFile() const;
    // The server's name becomes the task's, unless the data file could not
    // hold the record with it (TaskNamesFit): then the task keeps its own.
    void RenameLocalFile(const std::string& name);
    void RepaintRow() const;

    // The document start and data (http_document.cpp).
    void NameLocalFile(THttpCli& sender);
    // The folder of the local file; on failure the request ends through
    // FailLocalCreation.
    bool MakeLocalFolder(THttpCli& sender);
    // A local file or folder that could not be made: its path and the
    // system's reason (errno `error`) are logged and the request ends; a
    // name the file system refuses ends the task in error, without a retry.
    void FailLocalCreation(THttpCli& sender, const std::string& path, int error);
    void BeginUnsized(THttpCli& sender);
    bool BeginSized(THttpCli& sender);
    // Opens (create: makes and sizes) the partial file; `error` gets errno
    // on failure.
    bool OpenPartialFile(bool create, int* error = nullptr);
    void RequestFurtherConnections();
    void UnsizedData(THttpCli& sender, int32_t len);
    void SizedData(THttpCli& sender, int32_t len);
    void EnlargeInSteps(THttpCli& sender, ZibDownRange& block, uint32_t excess);
    void TakeOver(THttpCli& sender, uint32_t excess);
    // What the connection does after a take-over that did not follow on.
    void ApplyTakeOver(THttpCli& sender, const TakeOverResult& result);
    void DropLastChunk(int32_t len);

public:
    // The flush of the receive buffer: written at block q's place, and
    // block q's Start moved past it under the task's lock (which the caller
    // must not hold).
    void FlushRecvBuffer();

private:
    TVuskThread& thread_;
    std::shared_ptr<CoreCriticalSection> lock_;
    std::unique_ptr<THttpCli> client_;
    SlotBufferStream buffer_;
    // The partial file of a download without a size, written by the client.
    std::unique_ptr<plat::TFileStream> unsizedFile_;
    std::unique_ptr<THttpFileStream> unsizedStream_;
    int32_t q_ = 0;
    // The receive window clamp last set on this attempt's socket (0: none).
    int32_t windowClamp_ = 0;
    // Whether this attempt's path is long enough for the clamp (-1: not
    // asked yet).
    int8_t longPath_ = -1;
};

} // namespace kv
