/*
 * Runs the proxy page: it fills the list from the shared proxy table and carries out the commands
 * to add, edit, delete, import, search, verify and export. InstallProxyPage has to run first, as
 * it sets the list and memo pointers, swaps in the ProxyListModel and ties buttons and menu items
 * to the commands. Rows of the model stand for entry numbers in g_ProxyInfo, so a command goes
 * from selected rows to entries, works on the table and then refreshes the model. AddProxyMemoLine
 * and RefreshProxyListView can be called from other threads, because they post themselves to the
 * user-interface thread.
 */
#include "ui/pages/proxy/proxy_page.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QTreeView>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/browser_proxy_import.h"
#include "core/core_lock.h"
#include "core/proxy_list_lines.h"
#include "core/proxy_records.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "platform/ui_queue.h"
#include "tools/net/proxy_verifier.h"
#include "ui/dialogs/import_proxy_win.h"
#include "ui/dialogs/proxy_list_model.h"
#include "ui/dialogs/proxy_win.h"
#include "ui/dialogs/search_proxy_win.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/list_flags.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {
namespace {

using dialogs::ProxyListModel;

// A QPointer turns null when Qt destroys its widget. The functions below test for that, and a
// dialog destroyed with its parent frame is built anew at the next request.
QPointer<QTreeView> g_List;
QPointer<QPlainTextEdit> g_Memo;
QPointer<dialogs::TProxyWin> g_ProxyWin;
QPointer<dialogs::TImportProxyWin> g_ImportWin;
QPointer<dialogs::TSearchProxyWin> g_SearchWin;
// The flag column whose box the last press in the list fell in; -1 none.
int g_PressedFlagColumn = -1;

// The cast is unchecked and holds once InstallProxyPage has set its own model. Between its setting
// of g_List and its call of setModel the view still has the earlier model, so Model must not be
// called there.
ProxyListModel* Model() {
    return g_List ? static_cast<ProxyListModel*>(g_List->model()) : nullptr;
}

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

bool Confirmed(const std::string& text) {
    return qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) ==
           qtp::MsgResult::Yes;
}

// Sorted from top to bottom, as the selection promises no order. EditProxyCommand relies on this
// to take the topmost row, and DeleteProxyCommand passes the rows on in this order.
std::vector<int> SelectedRows() {
    std::vector<int> rows;
    if (!g_List)
        return rows;
    for (const QModelIndex& index : g_List->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Selected maps the chosen rows to entries without looking at the table. The other kinds walk the
// entries in the model, so All means what the list shows at the moment, not the whole table;
// Usable and Failed then keep one state each.
std::vector<int32_t> EntriesOf(ProxyRows which) {
    std::vector<int32_t> entries;
    ProxyListModel* model = Model();
    if (model == nullptr)
        return entries;
    if (which == ProxyRows::Selected) {
        for (int row : SelectedRows())
            entries.push_back(model->EntryOf(row));
        return entries;
    }
    CoreLockGuard lock(g_TaskLock);
    for (int32_t entry : model->Entries()) {
        const KVProxyInfo* p = g_ProxyInfo.Find(entry);
        if (p == nullptr)
            continue;
        if ((which == ProxyRows::Usable && p->State != PROXY_STATE_VERIFIED) ||
            (which == ProxyRows::Failed && p->State != PROXY_STATE_FAILED))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

// The cases must cover each column from kFirstFlagColumn to kMultiProxyColumn, because
// ToggleProxyFlag uses the result without a null test.
int32_t* FlagField(KVProxyInfo& p, int column) {
    switch (column) {
    case 5:
        return &p.HttpDefault;
    case 6:
        return &p.FtpDefault;
    case 7:
        return &p.MmsDefault;
    case 8:
        return &p.RtspDefault;
    case 9:
        return &p.UsedInMultiProxy;
    default:
        return nullptr;
    }
}

void UpdateSelectionButtons(MainFrame& window) {
    const bool any = !SelectedRows().empty();
    // A tool bar keeps a button as enabled as its action.
    const auto enable = [&window](const char* name, bool on) {
        // The action is found by the button's name with a suffix: "ProxyButtUpdate" leads to
        // "ProxyButtUpdateAction". Either control may be absent.
        if (auto* action = window.Control<QAction>((std::string(name) + "Action").c_str()))
            action->setEnabled(on);
        if (auto* button = window.Control<QToolButton>(name))
            button->setEnabled(on);
    };
    enable("ProxyButtAdd", true);
    enable("ProxyButtUpdate", any);
    enable("ProxyButtDelete", any);
    for (const char* name : {"SearchMenuUpdate", "SearchMenuDelete"})
        if (auto* action = window.Control<QAction>(name))
            action->setEnabled(any);
}

// A drop-down menu of a tool button made of existing menu items.
void DropDown(MainFrame& window, const char* button, const char* menuName,
              std::initializer_list<const char*> items) {
    auto* tool = window.Control<QToolButton>(button);
    if (tool == nullptr)
        return;
    auto* menu = new QMenu(&window);
    menu->setObjectName(QString::fromLatin1(menuName));
    for (const char* item : items)
        if (auto* action = window.Control<QAction>(item))
            menu->addAction(action);
    tool->setMenu(menu);
    // In this mode the arrow opens the menu while the main part still sends clicked, which
    // InstallProxyPage connects to the command for the selected rows.
    tool->setPopupMode(QToolButton::MenuButtonPopup);
}

// Presses in the list's viewport: where the press fell, for the click that
// follows.
class FlagPressFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // A press outside the boxes stores -1, so an earlier column cannot linger. The second press of
    // a double click arrives as another event type and stores nothing. The event is passed on, so
    // the view still selects the row.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            g_PressedFlagColumn =
                ProxyFlagBoxAt(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return QObject::eventFilter(watched, event);
    }
};

bool WriteExport(const std::string& path, const std::string& text, bool secret) {
    const std::string posix = plat::ToPosixPath(path);
    // The mode given to open counts only when the file is created. An existing file keeps its
    // permissions, which is why the fchmod below narrows them before any password is written.
    const int fd =
        ::open(posix.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0)
        return false;
    bool ok = !secret || ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        // A write may take fewer bytes than asked: if 4,096 of 10,000 go through, the next turn
        // starts at byte 4,096. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close stands first so that it runs even after a failed write; its own error also makes the
    // export fail.
    return ::close(fd) == 0 && ok;
}

} // namespace

ProxyListModel* ProxyList() {
    return Model();
}

// Tests x, in viewport coordinates, against the left end of each visible flag column. The hit area
// is the box width or the column width, whichever is smaller: in a column that starts at 200 and
// is 10 wide, x = 212 is a miss however wide the box is.
int ProxyFlagBoxAt(int x) {
    if (!g_List)
        return -1;
    const QHeaderView* header = g_List->header();
    for (int column = ProxyListModel::kFirstFlagColumn; column <= ProxyListModel::kMultiProxyColumn;
         ++column) {
        const int left = header->sectionViewportPosition(column);
        if (!header->isSectionHidden(column) && x >= left && x < left + kProxyFlagBoxWidth &&
            x < left + header->sectionSize(column))
            return column;
    }
    return -1;
}

// A typeFilter of 0 takes every type. The numbers are gathered under the lock and the model is
// filled after its release, so the table is not held while the view reacts.
void FillProxyTree(int32_t typeFilter) {
    ProxyListModel* model = Model();
    if (model == nullptr)
        return;
    std::vector<int32_t> entries;
    {
        CoreLockGuard lock(g_TaskLock);
        const int32_t count = g_ProxyInfo.Count();
        entries.reserve(static_cast<size_t>(count));
        // Entries count from 1 to Count, deleted ones included. With five entries and the second
        // deleted, the list gets 1, 3, 4 and 5 (given no other exclusion), so a row number must
        // never be used as an entry number.
        for (int32_t n = 1; n <= count; ++n) {
            const KVProxyInfo& p = g_ProxyInfo.At(n);
            if (p.State == PROXY_STATE_DELETED ||
                plat::LowerCase(plat::Trim(p.Name)) == "kviebrowserproxy")
                continue;
            if (typeFilter != 0 && p.Type != typeFilter)
                continue;
            entries.push_back(n);
        }
    }
    model->Clear();
    model->AppendMany(entries);
    // Refilling replaces the rows, so the buttons are set again from whatever selection is left.
    if (MainFrame* window = MainWindowFrame())
        UpdateSelectionButtons(*window);
}

void AddProxyMemoLine(const std::string& line) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (!queue.IsUiThread()) {
        // The call captures its own copy of the line, because the caller's string may be gone when
        // the queue runs it. The second pass is on the right thread and appends.
        queue.PostCall([line] { AddProxyMemoLine(line); });
        return;
    }
    if (g_Memo)
        g_Memo->appendPlainText(QString::fromStdString(line));
}

// The model is looked up after the thread test, so neither the view nor the model is touched from
// another thread.
void RefreshProxyListView() {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (!queue.IsUiThread()) {
        queue.PostCall([] { RefreshProxyListView(); });
        return;
    }
    if (ProxyListModel* model = Model())
        model->RepaintAll();
}

// The dialog is made once and reused, so its fields keep their last values. The commands therefore
// set ProxyWinMode and ProxyWinEntry before each run.
dialogs::TProxyWin& ProxyDialog() {
    if (!g_ProxyWin)
        g_ProxyWin = new dialogs::TProxyWin(MainWindowFrame());
    return *g_ProxyWin;
}

dialogs::TImportProxyWin& ImportProxyDialog() {
    if (!g_ImportWin) {
        g_ImportWin = new dialogs::TImportProxyWin(MainWindowFrame());
        // The import dialog refills the page through this hook, with 0 so that no type is left
        // out.
        g_ImportWin->RefillProxyList = [] { FillProxyTree(0); };
    }
    return *g_ImportWin;
}

dialogs::TSearchProxyWin& SearchProxyDialog() {
    if (!g_SearchWin) {
        g_SearchWin = new dialogs::TSearchProxyWin(MainWindowFrame());
        // The model is fetched at the time of the call. An entry without a row, for example one
        // hidden by a type filter, leaves the selection as it is.
        g_SearchWin->SelectPageRow = [](int32_t entry) {
            ProxyListModel* model = Model();
            const int row = model != nullptr ? model->RowOf(entry) : -1;
            if (row < 0)
                return;
            const QModelIndex index = model->index(row, 0);
            // The Rows flag matters: selectedRows, which SelectedRows uses, reports a row only
            // when all its columns are selected.
            g_List->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
            g_List->scrollTo(index);
        };
    }
    return *g_SearchWin;
}

// Mode 0 with entry 0 asks for a new proxy, where EditProxyCommand passes mode 1 and an existing
// number. Real entries start at 1, so an AddedEntry of 0 or less adds no row.
void AddProxyCommand() {
    dialogs::TProxyWin& dialog = ProxyDialog();
    dialog.ProxyWinMode = 0;
    dialog.ProxyWinEntry = 0;
    if (ExecModalToMainWindow(dialog) != QDialog::Accepted)
        return;
    if (ProxyListModel* model = Model()) {
        if (dialog.AddedEntry() > 0)
            model->Append(dialog.AddedEntry());
        model->RepaintAll();
    }
}

// With several rows selected, the topmost one is edited.
void EditProxyCommand() {
    ProxyListModel* model = Model();
    const std::vector<int> rows = SelectedRows();
    if (model == nullptr || rows.empty() || model->EntryOf(rows.front()) <= 0)
        return;
    dialogs::TProxyWin& dialog = ProxyDialog();
    dialog.ProxyWinMode = 1;
    dialog.ProxyWinEntry = model->EntryOf(rows.front());
    if (ExecModalToMainWindow(dialog) == QDialog::Accepted)
        model->RepaintAll();
}

// Deletes by marking, not by erasing: the entries stay in the table with a deleted state, so the
// numbers held by other rows remain valid. Nothing changes unless the question is answered Yes.
void DeleteProxyCommand() {
    ProxyListModel* model = Model();
    const std::vector<int> rows = SelectedRows();
    if (model == nullptr || rows.empty())
        return;
    if (!Confirmed(Text(TextId::g_String5_13) + std::to_string(rows.size()) +
                   Text(TextId::g_String5_14)))
        return;
    {
        // Both locks are held for the whole change. Code that needs both must take them in this
        // same order, or two threads could block each other.
        std::lock_guard verify(g_ProxyVerifyLock);
        CoreLockGuard lock(g_TaskLock);
        const int32_t tasks = g_DownTaskInfo.Count();
        for (int row : rows) {
            KVProxyInfo* p = g_ProxyInfo.Find(model->EntryOf(row));
            if (p == nullptr)
                continue;
            p->State = PROXY_STATE_DELETED;
            for (int32_t t = 1; t <= tasks; ++t) {
                for (ProxyInfoInTask& named : g_DownTaskInfo.At(t).TaskProxies) {
                    // Tasks refer to a proxy by name, so the names are compared here. State 3 is
                    // set on the first match not yet in that state; the break leaves this task's
                    // list only, and the next task is still searched.
                    if (named.State != 3 && plat::SameText(named.Name, p->Name)) {
                        named.State = 3;
                        break;
                    }
                }
            }
        }
    }
    g_TaskDataChanged = 1;
    // The rows go after the locks are released; FillProxyTree skips the marked entries at a later
    // refill.
    model->RemoveRows(rows);
    if (MainFrame* window = MainWindowFrame())
        UpdateSelectionButtons(*window);
}

void ImportProxyCommand() {
    ExecModalToMainWindow(ImportProxyDialog());
}

void SearchProxyCommand() {
    ExecModalToMainWindow(SearchProxyDialog());
}

// An empty selection gets a message, while an empty All or Failed passes silently. The entries are
// queued before the verifiers are started, so there is work waiting for them.
void VerifyProxyCommand(ProxyRows rows) {
    const std::vector<int32_t> entries = EntriesOf(rows);
    if (rows == ProxyRows::Selected && entries.empty()) {
        Tell("please select the proxies which need to verify");
        return;
    }
    for (int32_t entry : entries)
        QueueProxyVerification(entry);
    RefreshProxyListView();
    StartProxyVerifiers();
}

void StopVerifyProxyCommand(ProxyRows rows) {
    for (int32_t entry : EntriesOf(rows))
        StopProxyVerification(entry);
    RefreshProxyListView();
}

// The entries are settled before the file dialog opens, but their data is read afterwards under
// the lock, so the file gets the values current at that moment. A cancelled dialog, an empty name
// or a refused overwrite ends the command with nothing written.
void ExportProxyCommand(ProxyRows rows) {
    ProxyListModel* model = Model();
    if (model == nullptr || model->Entries().empty()) {
        Tell(Text(TextId::KV31String1));
        return;
    }
    const std::vector<int32_t> entries = EntriesOf(rows);
    const std::optional<std::string> chosen = qtp::Dialogs().files.SaveFile(
        Text(TextId::g_String5_8), "", "", Text(TextId::g_String5_6) + "|*.*");
    if (!chosen || chosen->empty())
        return;
    const std::string& file = *chosen;
    // This one test decides three things: whether to ask first, the flag given to ProxyExportLine
    // and the closing message.
    const bool replace = plat::FileExists(file);
    if (replace && !Confirmed("<" + file + ">" + Text(TextId::g_String5_9)))
        return;
    std::string text;
    bool secret = false;
    {
        CoreLockGuard lock(g_TaskLock);
        for (int32_t entry : entries) {
            const KVProxyInfo* p = g_ProxyInfo.Find(entry);
            if (p == nullptr)
                continue;
            // One password that is not blank marks the whole file as secret, and WriteExport then
            // limits it to its owner.
            secret = secret || !plat::Trim(p->Password).empty();
            text += ProxyExportLine(*p, replace) + "\r\n";
        }
    }
    if (!WriteExport(file, text, secret)) {
        Tell(Text(TextId::KV117String38) + ": " + file);
        return;
    }
    Tell(replace ? Text(TextId::g_String5_10) + "<" + file + ">"
                 : Text(TextId::g_String1_101) + file);
}

// Flips one flag of one entry. The column test keeps FlagField from returning null, and the entry
// test keeps At within 1 to Count.
void ToggleProxyFlag(int row, int column) {
    ProxyListModel* model = Model();
    if (model == nullptr || column < ProxyListModel::kFirstFlagColumn ||
        column > ProxyListModel::kMultiProxyColumn)
        return;
    const int32_t entry = model->EntryOf(row);
    if (entry <= 0 || entry > g_ProxyInfo.Count())
        return;
    {
        CoreLockGuard lock(g_TaskLock);
        int32_t* flag = FlagField(g_ProxyInfo.At(entry), column);
        *flag = *flag == 1 ? 0 : 1;
        // A default belongs to one proxy at a time: setting the HTTP flag of entry 3 clears it on
        // the other listed entries. Clearing a flag touches no other entry, and the multi-proxy
        // column is left out, so many proxies can have that flag.
        if (column <= ProxyListModel::kLastDefaultColumn && *flag == 1) {
            for (int32_t other : model->Entries())
                if (other != entry)
                    *FlagField(g_ProxyInfo.At(other), column) = 0;
        }
    }
    g_TaskDataChanged = 1;
    // Runs after the lock block has ended, and only for the default columns.
    if (column <= ProxyListModel::kLastDefaultColumn)
        ImportIEProxy();
    model->RepaintAll();
}

// Needs the controls BuildProxyPage makes: the list and its first model are used without a null
// test. The steps up to setModel have to keep their order.
void InstallProxyPage(MainFrame& window) {
    auto* list = window.Control<QTreeView>("ProxyVST");
    g_List = list;
    g_Memo = window.Control<QPlainTextEdit>("ProxyMemo");
    if (g_Memo)
        g_Memo->setReadOnly(true);
    QAbstractItemModel* old = list->model();
    auto* model = new ProxyListModel(ProxyListModel::kColumns, list);
    model->setObjectName(QStringLiteral("ProxyVSTModel"));
    model->NoColourWhile = &g_ListResizing;
    // The column captions exist only in the earlier model, so they are copied before it goes.
    for (int c = 0; c < ProxyListModel::kColumns; ++c)
        model->setHeaderData(c, Qt::Horizontal, old->headerData(c, Qt::Horizontal),
                             Qt::DisplayRole);
    list->setModel(model);
    // setModel does not delete the model it replaces, and by now the view no longer uses it.
    delete old;
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnWidth(0, 28);
    QHeaderView* header = list->header();
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    // Section -1 shows no sort arrow until a header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // The header moves and flips its own indicator on a click; the view does
    // not sort, so rows keep the order in which they were added.
    list->viewport()->installEventFilter(new FlagPressFilter(list));
    // The stored column is cleared at once, so one press serves one click. A press in the box of
    // column 5 flips the flag only if the click also lands in column 5 and on the current row.
    QObject::connect(list, &QTreeView::clicked, list, [list](const QModelIndex& index) {
        const int column = g_PressedFlagColumn;
        g_PressedFlagColumn = -1;
        if (column < 0 || column != index.column() || list->currentIndex().row() != index.row())
            return;
        ToggleProxyFlag(index.row(), column);
    });
    QObject::connect(list, &QTreeView::doubleClicked, list, [] { EditProxyCommand(); });
    // setModel gives the view a new selection model, so a connection made earlier would listen to
    // the discarded one.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                     [&window] { UpdateSelectionButtons(window); });
    UpdateSelectionButtons(window);

    // The menus reuse actions already in the window, and the item connections below give those
    // actions their commands.
    DropDown(
        window, "ProxyButtExport", "PMExportProxy",
        {"PMenuExportselectedproxies", "PMenuExportAllProxies", "PMenuExportAllUsableProxies"});
    DropDown(window, "ProxyButtStartVerify", "PMStartVerifyProxy",
             {"PMVerifySelectedProxies", "PMVerifyAllProxy", "PMVerifyAllFailedProxy"});
    DropDown(window, "ProxyButtStopVerify", "PMStopVerifyProxy",
             {"PMStopVerifySelectedProxies", "PMStopVerityAllProxy"});

    // A button missing from the window is passed over. Buttons and menu items call the same
    // command functions, so a change to a command reaches both.
    const auto button = [&window](const char* name, auto run) {
        if (auto* tool = window.Control<QToolButton>(name))
            QObject::connect(tool, &QToolButton::clicked, &window, run);
    };
    const auto item = [&window](const char* name, auto run) { OnAction(window, name, run); };
    button("ProxyButtAdd", [] { AddProxyCommand(); });
    item("SearchMenuNew", [] { AddProxyCommand(); });
    button("ProxyButtUpdate", [] { EditProxyCommand(); });
    item("SearchMenuUpdate", [] { EditProxyCommand(); });
    item("PMProxyProperties", [] { EditProxyCommand(); });
    button("ProxyButtDelete", [] { DeleteProxyCommand(); });
    item("SearchMenuDelete", [] { DeleteProxyCommand(); });
    button("ProxyButtImport", [] { ImportProxyCommand(); });
    item("SearchMenuImport", [] { ImportProxyCommand(); });
    button("ProxyButtSearch", [] { SearchProxyCommand(); });
    button("ProxyButtExport", [] { ExportProxyCommand(ProxyRows::Selected); });
    item("PMenuExportselectedproxies", [] { ExportProxyCommand(ProxyRows::Selected); });
    item("PMenuExportAllProxies", [] { ExportProxyCommand(ProxyRows::All); });
    item("PMenuExportAllUsableProxies", [] { ExportProxyCommand(ProxyRows::Usable); });
    button("ProxyButtStartVerify", [] { VerifyProxyCommand(ProxyRows::Selected); });
    item("PMVerifySelectedProxies", [] { VerifyProxyCommand(ProxyRows::Selected); });
    item("PMVerifyAllProxy", [] { VerifyProxyCommand(ProxyRows::All); });
    item("PMVerifyAllFailedProxy", [] { VerifyProxyCommand(ProxyRows::Failed); });
    button("ProxyButtStopVerify", [] { StopVerifyProxyCommand(ProxyRows::Selected); });
    item("PMStopVerifySelectedProxies", [] { StopVerifyProxyCommand(ProxyRows::Selected); });
    item("PMStopVerityAllProxy", [] { StopVerifyProxyCommand(ProxyRows::All); });
    // Selecting or clearing rows raises selectionChanged, which brings the update and delete
    // buttons into line.
    item("PMProxyAllSelect", [list] { list->selectAll(); });
    item("PMProxyAllNoSelect", [list] { list->clearSelection(); });
}

} // namespace kv::ui
