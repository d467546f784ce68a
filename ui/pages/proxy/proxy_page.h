// The Proxy page's list and commands: the list of the proxy table with its
// cells made at paint time, the flags ticked in the list, add, edit,
// delete, import, search, verify, stop and export, the verifier's log in
// the memo.  User-interface thread only, unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::dialogs {
class ProxyListModel;
class TImportProxyWin;
class TProxyWin;
class TSearchProxyWin;
} // namespace kv::dialogs

namespace kv::ui {

class MainFrame;

// Puts the model, the commands and the flag clicks on the page's controls.
void InstallProxyPage(MainFrame& window);

// The list's model; nullptr before InstallProxyPage.
dialogs::ProxyListModel* ProxyList();

// Empties the list and adds one row per entry that is not deleted and not
// the browser's ("kviebrowserproxy" in any case, blanks around it), in
// table order; a type filter other than 0 keeps that type only.
void FillProxyTree(int32_t typeFilter);

// Appends a line to the memo ProxyMemo; from any thread (handed over).
void AddProxyMemoLine(const std::string& line);
// Repaints the list; from any thread (handed over).
void RefreshProxyListView();

// The commands, as the buttons and menu items run them.
enum class ProxyRows : uint8_t { Selected, All, Usable, Failed };
void AddProxyCommand();
void EditProxyCommand();
void DeleteProxyCommand();
void ImportProxyCommand();
void SearchProxyCommand();
void VerifyProxyCommand(ProxyRows rows);
void StopVerifyProxyCommand(ProxyRows rows);
void ExportProxyCommand(ProxyRows rows);

// Flips the flag of `column` (5 to 9) of the entry on `row`, as a click in
// the flag's box does.
void ToggleProxyFlag(int row, int column);
// Whether a press at x (viewport pixels) in the list falls in the box of a
// flag column: that column, else -1.
int ProxyFlagBoxAt(int x);
// The pixels from the left of a flag cell that count as its box.
constexpr int kProxyFlagBoxWidth = 18;

// The page's dialogs, made on first use (for tests).
dialogs::TProxyWin& ProxyDialog();
dialogs::TImportProxyWin& ImportProxyDialog();
dialogs::TSearchProxyWin& SearchProxyDialog();

} // namespace kv::ui
