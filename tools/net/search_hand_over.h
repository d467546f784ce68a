// The found links that the Search Engine page's Download hands to the
// add-task dialog: one pending entry per result whose link is of a scheme
// the program downloads (HTTP, FTP, MMS, MMST, MMSU, RTSP, PNM, any case),
// with the result's file name as memo and file name.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pending_urls.h"

namespace kv {

std::vector<NotifyWinInfo> PendingEntriesOfResults(const std::vector<int32_t>& numbers);

} // namespace kv
