// The add-task dialog's OK: the single page's checks, the values read from the controls, the
// new task, the edit and the URL list's tasks, then the save of the data file and the close.
#include "ui/dialogs/add_task_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_helpers.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_tabs.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

using namespace add_task_detail;

namespace {

constexpr const char* kDownloadedKey = "DOWNLOADED";
constexpr const char* kDuplicateQuestion = "This URL exists, do you want to go to the URL?";
constexpr const char* kEditDuplicateMessage = "Update Failed, This URL is exists";

} // namespace

// Mode 2 takes the URL-list path and other modes the single page, where EditMode decides between a
// new task and an edit. A check that fails returns without closing, so the entries stay on screen.
void TAddDownTaskWin::ButtOKClick() {
    const bool list = DialogMode == 2;
    // Leaving a box normally tidies its value, but OK can be pressed with the keyboard while the
    // box still has the focus. Both boxes are therefore tidied again before anything is checked or
    // read.
    DownToPathListExit(list ? MultiDownToPathList : DownToPathList);
    ZibsQuanExit(list ? MultiZibsQuan : ZibsQuan);
    if (list) {
        const std::string folder = plat::Trim(S(MultiDownToPathList->currentText()));
        if (folder.empty()) {
            Message(Text(TextId::g_String2_4));
            return;
        }
        if (!FolderUsable(MultiDownToPathList))
            return;
        OkList(ReadValues(true));
        return;
    }
    if (!SinglePageChecks())
        return;
    const TaskDialogValues values = ReadValues(false);
    if (EditMode == 0)
        OkNewTask(values);
    else
        OkEdit(values);
}

// Stops at the first problem with one message. The checks that only look at text come first and
// the folder comes last, because FolderUsable may create it: a URL refused here leaves no new
// directory behind.
bool TAddDownTaskWin::SinglePageChecks() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (url.empty()) {
        Message(Text(TextId::g_String2_1));
        FocusUrl();
        return false;
    }
    if (UrlHasControlChars(url)) {
        Message(kControlCharsMessage);
        FocusUrl();
        return false;
    }
    const std::string lower = plat::LowerCase(url);
    const std::string ending = lower.size() >= 4 ? lower.substr(lower.size() - 4) : std::string();
    // rfind with position 0 is a prefix test: it looks at the start of the text only.
    if (lower.rfind("rtsp://", 0) == 0 &&
        (ending == ".asf" || ending == ".wma" || ending == ".wmv")) {
        Message(Text(TextId::KV40String8) + "\r\n" + Text(TextId::KV40String48));
        MmsRTSPStream->setChecked(true);
        return false;
    }
    if (GetUrlProtocol(url) == URL_PROTO_UNKNOWN) {
        Message(Text(TextId::g_String2_2));
        return false;
    }
    if (plat::Trim(S(DownToPathList->currentText())).empty()) {
        Message(Text(TextId::g_String2_4));
        return false;
    }
    return FolderUsable(DownToPathList);
}

// Has a side effect: a folder that does not exist is created, with its parents as needed, and
// stays even if the dialog is cancelled later. Only when that fails is the user warned.
bool TAddDownTaskWin::FolderUsable(QComboBox* folderBox) {
    const std::string folder = plat::Trim(S(folderBox->currentText()));
    if (plat::DirectoryExists(folder) || CreateDirectoryPath(folder))
        return true;
    qtp::Dialogs().boxes.Show(folder + " " + Text(TextId::g_String2_6), "", qtp::MsgButtons::Ok,
                              qtp::MsgIcon::Warning);
    return false;
}

std::string TAddDownTaskWin::CategoryKeyOf(QTreeWidget* tree) const {
    const QTreeWidgetItem* node = tree->currentItem();
    // A tree can have a current item that is not selected. That does not count as a choice, and
    // the first top-level node is used; an empty tree gives no node at all and ends at the
    // fallback key.
    if (node == nullptr || !node->isSelected())
        node = tree->topLevelItem(0);
    const KVFileCategory* c =
        node != nullptr ? g_FileCategory.Find(node->data(0, kCategoryNumberRole).toInt()) : nullptr;
    // A table without the built-in categories (a new data file) still files
    // the tasks under "Downloaded".
    return c != nullptr && !c->Key.empty() ? c->Key : std::string(kDownloadedKey);
}

// Takes one snapshot of the controls, so that the later steps work on the same values even when
// message boxes run in between. Controls that exist on both pages are chosen by listPage. It
// checks nothing; ButtOKClick has to run the folder and URL checks first.
TaskDialogValues TAddDownTaskWin::ReadValues(bool listPage) {
    TaskDialogValues v;
    v.Url = plat::Trim(S(DownURL->text()));
    v.Folder = plat::Trim(S((listPage ? MultiDownToPathList : DownToPathList)->currentText()));
    v.FileName = plat::Trim(S(SaveAsName->text()));
    v.Referer = plat::Trim(S(Referer->text()));
    v.Memo = S(DownMemo->toPlainText());
    v.CategoryKey = CategoryKeyOf(listPage ? MultiCategoryVST : CategoryVST);
    v.Connections = (listPage ? MultiZibsQuan : ZibsQuan)->value();
    // Login data is taken only when the box is ticked; text left in the greyed edits is ignored.
    if (authentication->isChecked()) {
        v.Authentication = 1;
        v.AuthName = S(AuthName->text());
        v.AuthPassword = S(AuthPassword->text());
    }
    // Eight date digits are followed directly by six time digits, fourteen in all. Without the
    // schedule tick the text keeps its default.
    if (CheckDownloadScheduler->isChecked())
        v.PlanText = S(PlanDownDate->date().toString(QStringLiteral("yyyyMMdd")) +
                       PlanDownTime->time().toString(QStringLiteral("HHmmss")));
    if (CBoxDownloadFraction->isChecked()) {
        v.RangeFlag = 1;
        v.RangeFrom = DownloadFrom->value();
        v.RangeTo = DownloadTo->value();
    }
    v.SplitFlag = CheckSaveDatatoMultifiles->isChecked() ? 1 : 0;
    // With 50 in the size box and splitting unticked, the list page yields 0 while the single page
    // still yields 50. With the tick both yield 50.
    v.SplitSize = listPage && v.SplitFlag == 0 ? 0 : EveryMmsFileSize->value();
    v.ZipPassword = S(ZipPassword->text());
    v.AutoDownloadUrls = AutoDownloadUrls->isChecked() ? 1 : 0;
    v.OnlyDownloadRtspLinks = OnlyDownloadRtspLinks->isChecked() ? 1 : 0;
    v.MmsHttpStream = MmsHttpStream->isChecked() ? 1 : 0;
    v.RtspHttpStream = RtspHttpStream->isChecked() ? 1 : 0;
    v.MmsRTSPStream = MmsRTSPStream->isChecked() ? 1 : 0;
    v.UseProxyServer = CheckUseProxyServer->isChecked() ? 1 : 0;
    v.UseMultiProxyServer = CheckUseMultiProxyServer->isChecked() ? 1 : 0;
    v.DownloadNow = CheckAtOnceDownload->isChecked();
    return v;
}

// The task is appended only if the search finds no equal one. A duplicate leads either to the
// existing task, closing the dialog without adding anything, or back to the URL with the dialog
// open.
void TAddDownTaskWin::OkNewTask(const TaskDialogValues& values) {
    // Range and category take part in the search along with the URL. The result is the number of
    // the existing task, 0 for none.
    const int32_t existing =
        FindTaskByUrl(values.Url, 0, "", values.RangeFlag, static_cast<int32_t>(values.RangeFrom),
                      static_cast<int32_t>(values.RangeTo), values.CategoryKey, "");
    if (existing != 0) {
        if (qtp::Dialogs().boxes.Show(kDuplicateQuestion, "", qtp::MsgButtons::YesNo,
                                      qtp::MsgIcon::Question) == qtp::MsgResult::Yes) {
            GotoTask(existing);
            accept();
        } else {
            AddParamPage->setCurrentWidget(AddCommonParamWin);
            FocusUrl();
        }
        return;
    }
    // The dialog object is reused, and an earlier edit or archive opening can have left its key
    // here; OpenAddTaskWithUrl, for one, does not clear it.
    KeySubTaskID = 0;
    // Zero means no task was made. The dialog stays open with its entries, and neither the save
    // nor the recent-folder update happens.
    if (AppendTaskRecord(values) == 0) {
        FocusUrl();
        return;
    }
    NoClipboardPreset = 0;
    SaveDataFileAfterAdding();
    FinishOk(S(DownToPathList->currentText()));
}

// Compares first and writes last: everything that can refuse the edit, or needs an answer from the
// user, comes before ApplyTaskEdit, so a refused edit leaves the task unchanged.
void TAddDownTaskWin::OkEdit(const TaskDialogValues& values) {
    const int32_t task = EditTaskIndex;
    if (task < 1)
        return;
    // These facts are copied out of the record so that the lock is held only for the short block
    // below. The message boxes wait for the user, and holding the task lock meanwhile would stall
    // other threads that need it. The record pointer must not be used after the block.
    bool downloading = false;
    bool changed = false;
    bool received = false;
    bool streamFlag = false;
    bool fits = true;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        downloading = t->TaskStatus == TASK_STATUS_DOWNLOADING;
        changed = EditChangesTask(*t, values);
        received = t->RecvTotalBytes != 0;
        streamFlag = t->MmsRTSPStream != 0;
        // An unchanged task counts as fitting, so the size test cannot refuse an OK that alters
        // nothing.
        fits = !changed || TaskEditFits(*t, values);
    }
    if (downloading) {
        // A running task is never written to: a change is refused, no change
        // simply closes.
        if (changed)
            Message(Text(TextId::g_String1_100));
        accept();
        return;
    }
    // The edited task is itself in the table under its old URL, so the search for a duplicate runs
    // only when the URL differs. PresetUrl is trimmed because values.Url already is; otherwise a
    // stray blank would look like a change.
    if (values.Url != plat::Trim(PresetUrl)) {
        const int32_t other =
            FindTaskByUrl(values.Url, KeySubTaskID, PresetZipEntryName, values.RangeFlag,
                          static_cast<int32_t>(values.RangeFrom),
                          static_cast<int32_t>(values.RangeTo), values.CategoryKey, "");
        if (other != 0) {
            Message(kEditDuplicateMessage);
            FocusUrl();
            return;
        }
    }
    if (!fits) {
        // The task keeps its record as it was.
        ReportTaskTooLong(values.Url);
        FocusUrl();
        return;
    }
    // Changing the stream choice matters once bytes have been received, so only then is the user
    // asked. Both flags are reduced to true or false first, which makes any nonzero stored value
    // equal to a tick. Any answer but Yes returns with the dialog open and nothing written.
    if (received && (values.MmsRTSPStream != 0) != streamFlag) {
        if (qtp::Dialogs().boxes.Show(Text(TextId::KV40String47), "", qtp::MsgButtons::YesNo,
                                      qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
            return;
        ProtocolChanged = 1;
    }
    // From here on the edit is carried out; the repaints and the start below depend on the record
    // already holding the new values.
    ApplyTaskEdit(task, values, ProtocolChanged == 1);
    WindowServices& win = GetWindowServices();
    win.RepaintCategoryTree();
    GetTaskDialogLinks().InvalidateFocusedTaskRow();
    NoClipboardPreset = 0;
    // Either the task is started, or the counters, its row and the buttons are refreshed here to
    // show the edited record.
    if (values.DownloadNow) {
        StartEditedTask(task, KeySubTaskID);
    } else {
        win.UpdateStatusCounters();
        win.RefreshTaskRow(task, KeySubTaskID);
        win.UpdateTaskButtons();
    }
    // The detail area may be showing the task just edited, so it is rebuilt whenever some task is
    // selected.
    if (g_SelectedTask > 0)
        GetTaskDialogLinks().RefreshSelectedTaskDetails();
    FinishOk(S(DownToPathList->currentText()));
}

void TAddDownTaskWin::OkList(const TaskDialogValues& values) {
    // The folder or the connections may have changed since the rows were marked: a row refused
    // then that fits now is ticked again, and one that no longer fits is unticked.
    MarkRefusedRows();
    // The dialog is hidden before the tasks are made because the progress callback processes
    // events; a visible list could be clicked in the middle of the work.
    hide();
    // Every refused row counts, ticked or not; a row the user unticked is only left out.
    std::vector<ListRow> rows;
    int32_t refused = 0;
    ListRowFit fits(values);
    const int count = MultiUrlList->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = MultiUrlList->topLevelItem(i);
        ListRow row;
        // Refusal is tested before the tick, and the same call fills the row that is then moved
        // into the vector. Unticked rows that fit appear in neither total.
        if (!ListRowRefusal(item, fits, &row).empty())
            ++refused;
        else if (item->checkState(0) == Qt::Checked)
            rows.push_back(std::move(row));
    }
    // The hidden list is not needed any more; its rows go before the tasks
    // are made, so that both are never held at once.
    MultiUrlList->clear();
    WindowServices& win = GetWindowServices();
    // The box depends on the length of the whole list, not on how many rows were accepted.
    const bool progress = count > kProgressBoxRows;
    if (progress)
        win.ShowProgressBox();
    const int32_t accepted = static_cast<int32_t>(rows.size());
    const ListAddResult result = AddListTasks(rows, values, [&](int32_t i) {
        // With 8 accepted rows the third one (i = 2) gives 3 * 100 / 8 = 37 percent. The 64-bit
        // product cannot overflow for a large list. The division relies on the callback running
        // only for accepted rows, as their number may be 0.
        if (progress)
            win.SetProgress(static_cast<int32_t>(int64_t{i + 1} * 100 / accepted));
        // Lets windows repaint and the progress box advance while this thread is busy adding.
        QCoreApplication::processEvents();
    });
    NoClipboardPreset = 0;
    if (progress)
        win.CloseProgressBox();
    // The rows a failure cut off are not added either.
    refused += result.Accepted - result.Added;
    // If 2 rows were refused earlier and 7 of 10 accepted ones were added, the message reports 7
    // added and 5 refused.
    if (refused > 0)
        Message("URLs added: " + std::to_string(result.Added) +
                ", refused: " + std::to_string(refused));
    // The changed mark is cleared only after a successful save. After a failure the new tasks
    // remain in memory and the mark is left as it was.
    if (SaveDataFile(g_DataFileName, false))
        g_TaskDataChanged = 0;
    else
        Message(Text(TextId::g_String1_85));
    FinishOk(S(MultiDownToPathList->currentText()));
}

// Without a data file name there is nowhere to save to, and the changed mark is left alone. A
// failed save is reported but does not undo the added task, and OkNewTask still closes the dialog.
void TAddDownTaskWin::SaveDataFileAfterAdding() {
    if (g_DataFileName.empty())
        return;
    if (SaveDataFile(g_DataFileName, false))
        g_TaskDataChanged = 0;
    else
        Message(Text(TextId::g_String1_85));
}

void TAddDownTaskWin::FinishOk(const std::string& typedFolder) {
    // A blank folder is kept out of the recent list. The test trims, but the text is handed on as
    // it stands in the box.
    if (!plat::Trim(typedFolder).empty())
        GetTaskDialogLinks().PushRecentFolder(typedFolder);
    accept();
}

void TAddDownTaskWin::FocusUrl() {
    DownURL->setFocus();
}

void TAddDownTaskWin::Message(const std::string& text) {
    ShowPlainMessage(text);
}

} // namespace kv::dialogs
