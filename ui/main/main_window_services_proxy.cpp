// The window services of the Proxy page: the verifier's log lines and list
// refreshes from its threads, the list refilled after a data-file change.
#include <string>

#include "ui/main/main_window_services.h"
#include "ui/pages/proxy/proxy_page.h"

namespace kv::ui {

void MainWindowServices::AddProxyLog(const std::string& line) {
    AddProxyMemoLine(line);
}

void MainWindowServices::RefreshProxyList() {
    RefreshProxyListView();
}

void MainWindowServices::RefillProxyList() {
    FillProxyTree(0);
}

} // namespace kv::ui
