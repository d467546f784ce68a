/*
 * Runs the threads that take result numbers from g_VerifyQueue, ask each link's server for a size,
 * and write size and state back to the result. LaunchVerifyThread numbers a thread and starts
 * Execute, which loops through TakeQueuedResult, CheckResult and FinishCheck while a second thread
 * watches for silent HTTP requests. Other threads reach a running check through url_, client_ and
 * abortRequested_, which mu_ guards. Where locks nest, the order is g_SearchResultLock,
 * g_VerifyQueueLock, mu_.
 */
#include "tools/net/verify_thread.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "engine/ftp_client.h"
#include "engine/http_client.h"
#include "platform/text.h"
#include "tools/net/search_results.h"
#include "tools/net/silence_watch.h"
#include "tools/net/verify_answers.h"

namespace kv {

namespace {

// By thread number (1-based), under g_VerifyQueueLock; a slot is emptied
// when its thread ends.
std::vector<std::weak_ptr<TFilesVerityThread>> g_VerifyThreadTable;
// Drops at the very end of Execute, later than g_FilesVerityThreadQuan, which drops as soon as a
// thread decides to end and so makes room for a new one.
std::atomic<int32_t> g_RunningVerifyThreads{0};

bool StartsWithText(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && plat::SameText(text.substr(0, prefix.size()), prefix);
}

} // namespace

TFilesVerityThread::TFilesVerityThread(int32_t threadNo) : threadNo_(threadNo) {
    FreeOnTerminate = true;
    ++g_RunningVerifyThreads;
}

std::string TFilesVerityThread::Url() const {
    std::lock_guard lock(mu_);
    return url_;
}

void TFilesVerityThread::IgnoreCheck() {
    // Sends nothing to the client: the request runs on and its answer is dropped. TakeQueuedResult
    // sets the state back for the next check.
    checkState_ = CHECK_STATE_IGNORE;
}

void TFilesVerityThread::AbortCheck() {
    std::lock_guard lock(mu_);
    if (url_.empty())
        return;
    // Set even when there is no client yet; SetClient then returns false and the request is not
    // started.
    abortRequested_ = true;
    if (client_)
        client_.PostMessage(abortMessage_);
}

void TFilesVerityThread::Execute() {
    std::thread watchdog([this] { Watch(); });
    for (;;) {
        // False also comes back when an entry naming no result was dropped, so the queue may still
        // hold work; the test below looks again before the thread ends.
        if (TakeQueuedResult()) {
            CheckResult();
            continue;
        }
        {
            // Ending and the count go together, so that a link queued now
            // finds room for a new thread.
            std::lock_guard lock(g_VerifyQueueLock);
            if (g_VerifyQueue.empty() && g_SearchingQuan.load() <= 0) {
                --g_FilesVerityThreadQuan;
                if (threadNo_ >= 1 && static_cast<size_t>(threadNo_) <= g_VerifyThreadTable.size())
                    g_VerifyThreadTable[static_cast<size_t>(threadNo_ - 1)].reset();
                break;
            }
        }
        std::unique_lock lock(mu_);
        // The predicate keeps a stray notify from cutting the idle pause short.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    }
    {
        std::lock_guard lock(mu_);
        // Set under mu_ so that the watchdog cannot test the flag, miss the notify and sleep on.
        // The watchdog uses this object, so it must be joined before Execute returns.
        stopping_ = true;
    }
    wake_.notify_all();
    watchdog.join();
    --g_RunningVerifyThreads;
}

bool TFilesVerityThread::TakeQueuedResult() {
    std::lock_guard resultLock(g_SearchResultLock);
    std::lock_guard queueLock(g_VerifyQueueLock);
    if (g_VerifyQueue.empty())
        return false;
    const std::string entry = g_VerifyQueue.front();
    g_VerifyQueue.pop_front();
    int32_t number = 0;
    TFilesSearchResult* result =
        plat::TryStrToInt(entry, number) ? g_SearchResults.Find(number) : nullptr;
    if (result == nullptr)
        return false;
    FVerityingResultID = number;
    // Compared later with the current search number, because a new search uses the same result
    // numbers for other results.
    searchNumber_ = g_SearchNumber.load();
    result->State = RESULT_STATE_VERIFYING;
    result->VerifyThreadNo = threadNo_;
    g_VerifyingList.push_back(std::to_string(number));
    std::lock_guard lock(mu_);
    // The URL is set and the old abort flag cleared in one locked step, so an AbortCheck that
    // comes afterwards keeps its flag for the whole check.
    url_ = result->Url;
    abortRequested_ = false;
    checkState_ = CHECK_STATE_RUNNING;
    return true;
}

void TFilesVerityThread::CheckResult() {
    RepaintResultNode();
    std::string path;
    const std::string url = Url();
    SplitUrl(url, Protocol, User, Password, Host, Port, path);
    Folder.clear();
    FileName.clear();
    SplitUrlPath(path, Folder, FileName);
    // A check that never reaches a server keeps this 0, which FinishCheck turns into the failed
    // state.
    FoundSize = 0;
    failedReply_ = false;
    timedOut_ = false;
    // Only absolute HTTP and FTP links are checked; any other fails at once.
    if (!Host.empty() && StartsWithText(url, "http://")) {
        if (Port.empty())
            Port = "80";
        VerifyHttp();
    } else if (!Host.empty() && StartsWithText(url, "ftp://")) {
        if (Port.empty())
            Port = "21";
        if (User.empty()) {
            User = "anonymous";
            Password = kVerifyAnonymousPassword;
        }
        VerifyFtp();
    }
    FinishCheck();
}

bool TFilesVerityThread::SetClient(plat::TWindowHandle client, uint32_t abortMessage) {
    {
        std::lock_guard lock(mu_);
        client_ = std::move(client);
        abortMessage_ = abortMessage;
        // Leaves FTP clients out of the watchdog's care; they get a Timeout of their own in
        // VerifyFtp.
        httpCheck_ = client_ && abortMessage == WM_HTTP_ABORT;
        lastActivity_ = SteadyNow();
        // An empty client is never refused. A real one is when AbortCheck came before there was a
        // client to post to.
        if (client_ && abortRequested_)
            return false;
    }
    // Lets the watchdog look again at the changed client and its fresh activity time.
    wake_.notify_all();
    return true;
}

void TFilesVerityThread::VerifyHttp() {
    THttpCli client;
    client.MultiThreaded = true;
    client.URL = Url();
    if (UseIEProxy == 1 && !g_IEProxyHost.empty()) {
        client.Proxy = g_IEProxyHost;
        client.ProxyPort = g_IEProxyPort;
    }
    client.OnSessionConnected = [this](THttpCli&) { TouchActivity(); };
    client.OnHeaderData = [this](THttpCli&) { TouchActivity(); };
    client.OnRequestDone = [this](THttpCli&, THttpRequest, uint16_t) {
        int32_t running = CHECK_STATE_RUNNING;
        // Exchanging from RUNNING alone keeps an IGNORE that IgnoreCheck has set.
        checkState_.compare_exchange_strong(running, CHECK_STATE_REPLIED);
    };
    if (!SetClient(client.WindowHandle(), WM_HTTP_ABORT)) {
        SetClient({}, 0);
        return;
    }
    try {
        client.HeadAndWait();
    } catch (const std::exception&) {
        // A refused or failed request is a link without a size.
    }
    // From here AbortCheck finds no client to post to, but its flag still counts in the test
    // below.
    SetClient({}, 0);
    std::lock_guard lock(mu_);
    // The size counts only from a whole answer of a check still wanted.
    if (!abortRequested_ && !timedOut_ && checkState_ != CHECK_STATE_IGNORE)
        FoundSize = SizeOfHeadAnswer(client.StatusCode, client.ResponseHeaders);
}

void TFilesVerityThread::VerifyFtp() {
    TFtpClient client;
    client.MultiThreaded = true;
    client.Timeout = kVerifyFtpTimeout;
    client.HostName = Host;
    client.Port = Port;
    client.UserName = User;
    client.PassWord = Password;
    client.HostDirName = Folder;
    client.HostFileName = FileName;
    if (UseIEProxy == 1 && !g_IEProxyHost.empty()) {
        client.ProxyServer = g_IEProxyHost;
        client.ProxyPort = g_IEProxyPort;
    }
    client.OnDisplay = [this](TFtpClient&, std::string& line) { ReadFtpSizeReply(line); };
    client.OnProgress = [](TFtpClient& sender, int32_t, bool&) {
        // Zeroing the chunk size after adding it keeps the same bytes from being counted twice.
        g_TotalRecvBytes += sender.LastChunkSize;
        sender.LastChunkSize = 0;
    };
    if (!SetClient(client.WindowHandle(), WM_FTP_ABORT)) {
        SetClient({}, 0);
        return;
    }
    // Asked after each step before QUIT. It locks mu_, as ReadFtpSizeReply does, so mu_ must not
    // be held across the client's calls.
    const auto wanted = [this] {
        std::lock_guard lock(mu_);
        return !abortRequested_ && !failedReply_;
    };
    try {
        // Connect and log in, change to the folder, binary mode (some
        // servers refuse SIZE in ASCII mode), SIZE, QUIT.
        bool going = client.Connect() && wanted();
        if (going && !Folder.empty())
            going = client.Cwd() && wanted();
        if (going) {
            client.SetBinary(true);
            going = client.SendType() && wanted();
        }
        // The return value tells only whether to go on; the size itself comes from the 213 line
        // that ReadFtpSizeReply sees.
        if (going)
            going = client.Size() && wanted();
        if (going)
            client.Quit();
    } catch (const std::exception&) {
        // A refused request is a link without a size.
    }
    // The dialogue is one request of several steps: it has replied now.
    int32_t running = CHECK_STATE_RUNNING;
    checkState_.compare_exchange_strong(running, CHECK_STATE_REPLIED);
    SetClient({}, 0);
    std::lock_guard lock(mu_);
    // Drops a size that was read before an abort or a later refusal.
    if (abortRequested_ || failedReply_)
        FoundSize = 0;
}

void TFilesVerityThread::ReadFtpSizeReply(const std::string& line) {
    if (checkState_ != CHECK_STATE_RUNNING || line.empty() || line[0] != '<')
        return;
    const int32_t code = FtpReplyCodeOf(line);
    if (code < 0)
        return;
    std::lock_guard lock(mu_);
    // A refusal is final for the check: "< 550 No such file" gives 550, sets failedReply_ and
    // makes wanted() false, and a later 213 no longer counts. Other codes below 400 change
    // nothing.
    if (code == 213 && !failedReply_) {
        FoundSize = FtpSizeOfReply(line);
    } else if (code >= 400) {
        FoundSize = 0;
        failedReply_ = true;
    }
}

void TFilesVerityThread::FinishCheck() {
    {
        std::lock_guard resultLock(g_SearchResultLock);
        std::lock_guard queueLock(g_VerifyQueueLock);
        // A new search has emptied the results (and the lists) meanwhile:
        // the number now names another result.
        if (g_SearchNumber.load() == searchNumber_) {
            if (TFilesSearchResult* result = g_SearchResults.Find(FVerityingResultID)) {
                // A result deleted during the check keeps its state and size. Otherwise a size of
                // 0, even of a file that is really empty, means failed, and 1 or more means ok.
                if (result->State != RESULT_STATE_DELETED) {
                    result->Size = FoundSize;
                    result->State = FoundSize < 1 ? RESULT_STATE_FAILED : RESULT_STATE_OK;
                }
                result->VerifyThreadNo = 0;
            }
            const std::string entry = std::to_string(FVerityingResultID);
            for (auto it = g_VerifyingList.begin(); it != g_VerifyingList.end(); ++it) {
                if (*it == entry) {
                    g_VerifyingList.erase(it);
                    break;
                }
            }
        }
        std::lock_guard lock(mu_);
        // Ends the check for other threads: ThreadsChecking no longer matches it and AbortCheck
        // returns at once.
        url_.clear();
    }
    // Comes after the locks are released, so page code run through Synchronize can take them.
    RepaintResultNode();
}

void TFilesVerityThread::RepaintResultNode() const {
    if (g_SearchNumber.load() != searchNumber_)
        return;
    const int32_t number = FVerityingResultID;
    plat::TThread::Synchronize([number] { SearchPage().RepaintResultNode(number); });
}

void TFilesVerityThread::TouchActivity() {
    // The field is atomic, so the client's callbacks need not take mu_.
    lastActivity_ = SteadyNow();
}

void TFilesVerityThread::Watch() {
    // WatchForSilence is entered with mu_ held, the lock that guards the client_ and httpCheck_
    // its callbacks read.
    std::unique_lock lock(mu_);
    WatchForSilence(
        lock, wake_, stopping_, lastActivity_, timedOut_, [this] { return httpCheck_ && client_; },
        [this] { client_.PostMessage(WM_HTTP_ABORT); });
}

std::shared_ptr<TFilesVerityThread> LaunchVerifyThread() {
    std::shared_ptr<TFilesVerityThread> thread;
    {
        std::lock_guard lock(g_VerifyQueueLock);
        // The test and the increase below share one lock, so two callers cannot both take the last
        // place.
        if (g_FilesVerityThreadQuan.load() >= VerityThrdQuan.load())
            return nullptr;
        size_t slot = 0;
        // A slot is free once its thread has emptied it. With numbers 1 and 3 running and 2 free,
        // slot stops at 1 and the new thread gets number 2; with none free the table grows by one.
        while (slot < g_VerifyThreadTable.size() && !g_VerifyThreadTable[slot].expired())
            ++slot;
        if (slot == g_VerifyThreadTable.size())
            g_VerifyThreadTable.emplace_back();
        ++g_FilesVerityThreadQuan;
        thread = std::make_shared<TFilesVerityThread>(static_cast<int32_t>(slot + 1));
        g_VerifyThreadTable[slot] = thread;
    }
    thread->Resume();
    return thread;
}

std::shared_ptr<TFilesVerityThread> VerifyThreadOf(int32_t threadNo) {
    std::lock_guard lock(g_VerifyQueueLock);
    if (threadNo < 1 || static_cast<size_t>(threadNo) > g_VerifyThreadTable.size())
        return nullptr;
    // The slot holds a weak pointer, so an ended thread gives nullptr, while a returned pointer
    // keeps its thread object alive for the caller.
    return g_VerifyThreadTable[static_cast<size_t>(threadNo - 1)].lock();
}

std::vector<std::shared_ptr<TFilesVerityThread>> RunningVerifyThreadList() {
    std::vector<std::shared_ptr<TFilesVerityThread>> threads;
    std::lock_guard lock(g_VerifyQueueLock);
    for (const auto& slot : g_VerifyThreadTable) {
        if (auto thread = slot.lock())
            threads.push_back(std::move(thread));
    }
    return threads;
}

int32_t RunningVerifyThreads() {
    return g_RunningVerifyThreads.load();
}

} // namespace kv
