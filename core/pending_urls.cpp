#include "core/pending_urls.h"

namespace kv {

std::vector<NotifyWinInfo> g_PendingUrls;

} // namespace kv
