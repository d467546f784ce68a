/*
 * Moves search results in and out of the waiting queue on the page's commands and passes stop
 * requests to the threads that check them. The queue holds result numbers as text, and it changes
 * together with the results' State under g_SearchResultLock and then g_VerifyQueueLock, the order
 * the checking threads use too. Running checks are signalled after those locks are released,
 * because finding the threads takes g_VerifyQueueLock again.
 */
#include "tools/net/verify_queue.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "tools/net/search_results.h"
#include "tools/net/verify_thread.h"

namespace kv {

namespace {

// The running threads whose check is of `url`.
std::vector<std::shared_ptr<TFilesVerityThread>> ThreadsChecking(const std::string& url) {
    std::vector<std::shared_ptr<TFilesVerityThread>> found;
    for (auto& thread : RunningVerifyThreadList()) {
        // A thread between checks has an empty URL, so an empty url must match none. The shared
        // pointers returned keep the thread objects alive while the caller signals them.
        if (!url.empty() && thread->Url() == url)
            found.push_back(std::move(thread));
    }
    return found;
}

// Under both locks: the entry of the result leaves the queue.
void RemoveFromQueue(int32_t number) {
    const std::string entry = std::to_string(number);
    const auto it = std::find(g_VerifyQueue.begin(), g_VerifyQueue.end(), entry);
    if (it != g_VerifyQueue.end())
        g_VerifyQueue.erase(it);
}

// Under both locks: the listed results that are waiting leave the queue and
// are new again.
void UnqueueWaiting(const std::vector<int32_t>& numbers) {
    for (int32_t number : numbers) {
        TFilesSearchResult* result = g_SearchResults.Find(number);
        // A result that a thread has already taken is verifying by now and is left alone here.
        if (result != nullptr && result->State == RESULT_STATE_WAITING) {
            RemoveFromQueue(number);
            result->State = RESULT_STATE_NEW;
        }
    }
}

// The URLs of the listed results that are verifying now.
std::vector<std::string> VerifyingUrls(const std::vector<int32_t>& numbers) {
    std::vector<std::string> urls;
    // The URLs are copied under the lock so that the caller can signal threads without holding it.
    std::lock_guard lock(g_SearchResultLock);
    for (int32_t number : numbers) {
        const TFilesSearchResult* result = g_SearchResults.Find(number);
        if (result != nullptr && result->State == RESULT_STATE_VERIFYING)
            urls.push_back(result->Url);
    }
    return urls;
}

} // namespace

int32_t QueueResultsForVerify(const std::vector<int32_t>& numbers) {
    int32_t queued = 0;
    std::lock_guard resultLock(g_SearchResultLock);
    std::lock_guard queueLock(g_VerifyQueueLock);
    for (int32_t number : numbers) {
        TFilesSearchResult* result = g_SearchResults.Find(number);
        if (result == nullptr)
            continue;
        const int32_t state = result->State;
        // Once queued, a result is waiting, so a number listed twice counts once: {7, 7} with
        // result 7 new returns 1.
        if (state != RESULT_STATE_NEW && state != RESULT_STATE_FAILED)
            continue;
        g_VerifyQueue.push_back(std::to_string(number));
        result->State = RESULT_STATE_WAITING;
        ++queued;
    }
    return queued;
}

void StopVerifyResults(const std::vector<int32_t>& numbers) {
    {
        std::lock_guard resultLock(g_SearchResultLock);
        std::lock_guard queueLock(g_VerifyQueueLock);
        UnqueueWaiting(numbers);
    }
    // A result that a thread took before the block above got its locks was not unqueued; it is
    // verifying and is aborted here.
    for (const std::string& url : VerifyingUrls(numbers)) {
        for (const auto& thread : ThreadsChecking(url))
            thread->AbortCheck();
    }
}

void StopVerifyAll(const std::vector<int32_t>& listed) {
    std::vector<int32_t> threadNos;
    {
        std::lock_guard resultLock(g_SearchResultLock);
        std::lock_guard queueLock(g_VerifyQueueLock);
        UnqueueWaiting(listed);
        // TakeQueuedResult appends to this list, so the newest check comes first. The thread
        // numbers are used after the locks are gone, since VerifyThreadOf takes g_VerifyQueueLock
        // itself.
        for (auto it = g_VerifyingList.rbegin(); it != g_VerifyingList.rend(); ++it) {
            const TFilesSearchResult* result = g_SearchResults.Find(std::stoi(*it));
            if (result != nullptr && result->VerifyThreadNo > 0)
                threadNos.push_back(result->VerifyThreadNo);
        }
    }
    for (int32_t threadNo : threadNos) {
        if (auto thread = VerifyThreadOf(threadNo))
            thread->AbortCheck();
    }
}

void DeleteResults(const std::vector<int32_t>& numbers) {
    std::vector<std::string> urls;
    {
        std::lock_guard resultLock(g_SearchResultLock);
        std::lock_guard queueLock(g_VerifyQueueLock);
        for (int32_t number : numbers) {
            TFilesSearchResult* result = g_SearchResults.Find(number);
            if (result == nullptr)
                continue;
            // A deleted result leaves the queue too: nobody is to check it.
            RemoveFromQueue(number);
            // FinishCheck leaves this state alone, so a check that ends later cannot bring the
            // result back.
            result->State = RESULT_STATE_DELETED;
            urls.push_back(result->Url);
        }
    }
    for (const std::string& url : urls) {
        for (const auto& thread : ThreadsChecking(url))
            thread->IgnoreCheck();
    }
}

ResultAction DoubleClickResult(int32_t number) {
    // An unknown number keeps this value and reaches the default case, which gives Nothing.
    int32_t state = RESULT_STATE_DELETED;
    {
        std::lock_guard resultLock(g_SearchResultLock);
        if (const TFilesSearchResult* result = g_SearchResults.Find(number))
            state = result->State;
    }
    switch (state) {
    case RESULT_STATE_NEW:
    case RESULT_STATE_FAILED:
        // The lock is released by now and the state may have changed. QueueResultsForVerify tests
        // it again and returns 0 when the result can no longer be queued.
        return QueueResultsForVerify({number}) > 0 ? ResultAction::Queued : ResultAction::Nothing;
    case RESULT_STATE_VERIFYING:
        StopVerifyResults({number});
        return ResultAction::Aborted;
    case RESULT_STATE_WAITING:
        StopVerifyResults({number});
        return ResultAction::Unqueued;
    case RESULT_STATE_OK:
        return ResultAction::Verified;
    default:
        return ResultAction::Nothing;
    }
}

} // namespace kv
