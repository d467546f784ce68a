// The Search Engine page's commands on the verification queue, headless:
// Verify, Stop Verify, Stop Verify All, Delete and the double click's
// queue side.  Each changes the queue and the states under the locks the
// verification threads take (g_SearchResultLock, then g_VerifyQueueLock);
// aborts go to the checks' clients without waiting for them.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

// Queues every listed result in state new or failed (state waiting);
// returns how many were queued: the caller sends WM_START_VERIFY once per
// result.
int32_t QueueResultsForVerify(const std::vector<int32_t>& numbers);
// Stop Verify: waiting results leave the queue (state new); the checks of
// verifying ones are aborted and end as failed.
void StopVerifyResults(const std::vector<int32_t>& numbers);
// Stop Verify All: every listed waiting result leaves the queue, then every
// running check is aborted.
void StopVerifyAll(const std::vector<int32_t>& listed);
// Delete: the results get state deleted and the answers of their running
// checks are ignored.
void DeleteResults(const std::vector<int32_t>& numbers);

enum class ResultAction { Queued, Aborted, Unqueued, Verified, Nothing };
// The double click on a result, by its state: new or failed is queued (the
// caller sends WM_START_VERIFY), verifying aborted, waiting unqueued; for a
// verified result (Verified) the caller looks for its task.
ResultAction DoubleClickResult(int32_t number);

} // namespace kv
