// The add-task dialog's handlers: the clicks and changes of its controls, the controls that
// follow them, the URL list's commands, "Save as default" and Cancel.
#include "ui/dialogs/add_task_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

#include "core/settings.h"
#include "core/site_tables.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/url_helpers.h"
#include "engine/connection_threads.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_defaults.h"
#include "ui/dialogs/add_task_win_helpers.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/filter_win.h"
#include "ui/dialogs/multi_url_update_win.h"

namespace kv::dialogs {

using namespace add_task_detail;

namespace {

// Asked by ButtSitePropertiesClick when no site-manager entry has the URL's host; only a Yes opens
// the site dialog for a new entry.
constexpr const char* kSiteMissingQuestion =
    "This site infomation do not exist, do you wish to add?";
constexpr const char* kCheckUrlError = "URL error, only http/ftp/rtsp/mms/mmst/mmsu/pnm";
constexpr const char* kPasswordNotSaved =
    "The password could not be protected, so it was not saved";

} // namespace

// The result tells whether the page may be left. Only the single-URL mode (0) is held back by the
// URL test; a refusal also puts the focus back on the URL, so the user lands where the correction
// is needed.
bool TAddDownTaskWin::AddParamPageChanging() {
    if (DialogMode != 0 || HasFetchedScheme(plat::Trim(S(DownURL->text()))))
        return true;
    Message(Text(TextId::KV21String8));
    FocusUrl();
    return false;
}

// The file name follows the URL while it is typed, so a name entered by hand is overwritten as
// soon as the URL yields one. A URL that yields no name leaves the box as it was.
void TAddDownTaskWin::DownURLChange() {
    const std::string url = plat::Trim(S(DownURL->text()));
    ButtSiteProperties->setEnabled(!url.empty());
    const std::string name = LocalFileNameFromUrl(url);
    if (!name.empty())
        SaveAsName->setText(Q(name));
}

// Takes the spin box as a parameter so that the single page and the list page share it.
// ButtOKClick calls it again before ReadValues, which reads the box without clamping.
void TAddDownTaskWin::ZibsQuanExit(QSpinBox* spin) {
    const int32_t kept = ClampConnections(spin->value());
    if (kept != spin->value())
        spin->setValue(kept);
}

// An empty result from NormaliseFolder leaves the typed text in place, so the user can still see
// and correct it. ButtOKClick runs this first for the page in use, before the folder is checked or
// created.
void TAddDownTaskWin::DownToPathListExit(QComboBox* folder) {
    const std::string normal = NormaliseFolder(S(folder->currentText()));
    if (!normal.empty())
        folder->setEditText(Q(normal));
}

void TAddDownTaskWin::ButtSelectFolderClick(QComboBox* folder) {
    std::string start = plat::Trim(S(folder->currentText()));
    // A blank box starts the browser in DefaultDownToPath. Cancelling the browser leaves the box
    // untouched.
    if (start.empty())
        start = DefaultDownToPath;
    const auto chosen = qtp::Dialogs().files.ChooseFolder(kBrowseForFolderTitle, start);
    if (!chosen)
        return;
    std::string path = *chosen;
    // The folder is put in the box with one closing backslash: "d:\files" becomes "d:\files\",
    // while a drive root such as "d:\" already ends in one and stays as it is.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    folder->setEditText(Q(path));
}

// The edits become read-only instead of disabled, so their text can still be selected. Qt does not
// grey a read-only edit by itself, hence the explicit SetGrey.
void TAddDownTaskWin::SetLoginEditable(bool editable) {
    for (QLineEdit* edit : {AuthName, AuthPassword}) {
        edit->setReadOnly(!editable);
        SetGrey(edit, !editable);
    }
}

void TAddDownTaskWin::SetPickersEnabled(bool enabled) {
    // The list type is spelled out because the date and time pickers are different classes, and a
    // braced list of unlike pointers has no type to deduce.
    for (QWidget* picker : std::initializer_list<QWidget*>{PlanDownDate, PlanDownTime}) {
        picker->setEnabled(enabled);
        SetGrey(picker, !enabled);
    }
}

void TAddDownTaskWin::SetRangeEnabled(bool enabled) {
    for (QSpinBox* spin : {DownloadFrom, DownloadTo}) {
        spin->setEnabled(enabled);
        SetGrey(spin, !enabled);
    }
}

void TAddDownTaskWin::SetSplitEnabled(bool enabled) {
    EveryMmsFileSize->setEnabled(enabled);
}

void TAddDownTaskWin::AuthenticationClick() {
    Modified = 1;
    SetLoginEditable(authentication->isChecked());
}

// Scheduling and downloading at once exclude each other: ticking either box unticks the other,
// here and in CheckAtOnceDownloadClick. Unticking one does not tick the other, so both can be off.
// The timer drives the clock shown beside the pickers and runs from the tick until this box is
// unticked here.
void TAddDownTaskWin::CheckDownloadSchedulerClick() {
    Modified = 1;
    if (CheckDownloadScheduler->isChecked()) {
        ScheduleTimer->start();
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(true);
    } else {
        ScheduleTimer->stop();
        DispCurrentDatetime->clear();
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::CheckAtOnceDownloadClick() {
    Modified = 1;
    if (CheckAtOnceDownload->isChecked()) {
        CheckDownloadScheduler->setChecked(false);
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::ScheduleTimerTimer() {
    // In Qt's format letters MM is the month and mm the minutes, and HH counts 24 hours, so half
    // past two in the afternoon ends in 14:30:00.
    DispCurrentDatetime->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
}

void TAddDownTaskWin::CBoxDownloadFractionClick() {
    Modified = 1;
    SetRangeEnabled(CBoxDownloadFraction->isChecked());
}

void TAddDownTaskWin::CheckSaveDatatoMultifilesClick() {
    Modified = 1;
    SetSplitEnabled(CheckSaveDatatoMultifiles->isChecked());
}

void TAddDownTaskWin::MmsHttpStreamClick() {
    // Ticking this box clears the other stream choice; unticking it changes nothing else.
    if (MmsHttpStream->isChecked())
        MmsRTSPStream->setChecked(false);
}

// Refused rows are ticked along with the rest. OkList tests a row's fit before its tick, so such a
// row is still left out of the new tasks.
void TAddDownTaskWin::SetAllRowsChecked(bool checked) {
    // Repainting is held back while the rows change, so a long list is not redrawn for each one.
    // It must be switched on again afterwards or the list stays frozen.
    MultiUrlList->setUpdatesEnabled(false);
    for (int i = 0; i < MultiUrlList->topLevelItemCount(); ++i)
        MultiUrlList->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    MultiUrlList->setUpdatesEnabled(true);
}

// The filter works on a copy of the rows and hands back its choice in their Checked fields; the
// list itself changes only after the filter window is confirmed.
void TAddDownTaskWin::ButtFilterClick() {
    std::vector<FilterRow> rows;
    const int count = MultiUrlList->topLevelItemCount();
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = MultiUrlList->topLevelItem(i);
        rows.push_back({S(item->text(kColUrl)), S(item->text(kColExtension)),
                        item->checkState(0) == Qt::Checked});
    }
    if (!FilterWin().ShowModal(rows))
        return;
    // Ticks are written back by position, so the filter has to keep the number and order of the
    // rows it was given.
    for (int i = 0; i < count; ++i)
        MultiUrlList->topLevelItem(i)->setCheckState(
            0, rows[static_cast<size_t>(i)].Checked ? Qt::Checked : Qt::Unchecked);
}

void TAddDownTaskWin::ButtUpdateClick() {
    const QList<QTreeWidgetItem*> selected = MultiUrlList->selectedItems();
    if (selected.isEmpty())
        return;
    // With several rows selected only the first one is edited.
    QTreeWidgetItem* row = selected.front();
    MultiUrlRowTexts texts{S(row->text(kColUrl)), S(row->text(kColInfo)), S(row->text(kColName))};
    if (!MultiUrlUpdateWin().ShowModal(texts))
        return;
    row->setText(kColUrl, Q(texts.Url));
    row->setText(kColInfo, Q(texts.Memo));
    row->setText(kColName, Q(texts.LocalFile));
    // A new URL or local name can change whether a row fits, so the refusal marks are worked out
    // again.
    MarkRefusedRows();
}

void TAddDownTaskWin::ButtSitePropertiesClick() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (DialogMode == 0 && !HasFetchedScheme(url)) {
        Message(Text(TextId::KV21String8));
        FocusUrl();
        return;
    }
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    // Hosts are compared in lower case on both sides, so "FTP.Example.com" finds an entry for
    // "ftp.example.com". Stored entries go through the same SplitUrl as the typed URL, which
    // leaves user, port and path out of the comparison.
    const std::string wanted = plat::LowerCase(host);
    const int32_t count = g_SiteManagerInfo.Count();
    // Entries count from 1, and the same number goes to the site dialog. With two entries for one
    // host the first is opened.
    for (int32_t n = 1; n <= count; ++n) {
        std::string p2, u2, w2, h2, o2, a2;
        SplitUrl(g_SiteManagerInfo.At(n).Host, p2, u2, w2, h2, o2, a2);
        if (plat::LowerCase(h2) == wanted) {
            GetTaskDialogLinks().OpenSiteDialogToEdit(n);
            return;
        }
    }
    if (qtp::Dialogs().boxes.Show(kSiteMissingQuestion, "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) == qtp::MsgResult::Yes)
        GetTaskDialogLinks().OpenSiteDialogToAdd(host);
}

void TAddDownTaskWin::ButtCheckClick() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (!HasStreamScheme(url)) {
        CheckInfo->setText(QString::fromLatin1(kCheckUrlError));
        CheckInfo->setStyleSheet(QStringLiteral("color: red"));
        return;
    }
    if (ButtCheck->text().toLower() == QStringLiteral("check"))
        return;
    // Zero means there is no check task for this URL, and then no stop is posted.
    if (const int32_t check = FindCheckTask(url, 0, ""))
        PostStopTask(check, 0, 0, "");
}

// Gathers the values of the page in use, choosing between the two sets of folder, category and
// connection controls; the remaining controls serve both modes. Unlike ReadValues it takes the
// login name and password even when authentication is unticked, and leaves the folder untrimmed.
void TAddDownTaskWin::SaveToDefaultClick() {
    const bool single = DialogMode == 0;
    QTreeWidget* tree = single ? CategoryVST : MultiCategoryVST;
    TaskDefaults d;
    d.Folder = S((single ? DownToPathList : MultiDownToPathList)->currentText());
    const QTreeWidgetItem* node = tree->currentItem();
    // A node numbered below 1 counts as no category, and the key stays empty.
    if (node != nullptr && node->data(0, kCategoryNumberRole).toInt() >= 1)
        d.CategoryKey = S(node->data(0, kCategoryKeyRole).toString());
    d.Connections = (single ? ZibsQuan : MultiZibsQuan)->value();
    d.AutoDownloadUrls = AutoDownloadUrls->isChecked() ? 1 : 0;
    d.Authentication = authentication->isChecked();
    d.AuthName = S(AuthName->text());
    d.AuthPassword = S(AuthPassword->text());
    d.Scheduler = CheckDownloadScheduler->isChecked();
    d.DownloadNow = CheckAtOnceDownload->isChecked();
    // Both texts have a fixed width with leading zeros: five past seven in the morning is stored
    // as "070500".
    d.PlanDate = S(PlanDownDate->date().toString(QStringLiteral("yyyyMMdd")));
    d.PlanTime = S(PlanDownTime->time().toString(QStringLiteral("HHmmss")));
    d.MmsHttpStream = MmsHttpStream->isChecked() ? 1 : 0;
    d.MmsRTSPStream = MmsRTSPStream->isChecked() ? 1 : 0;
    d.UseProxyServer = CheckUseProxyServer->isChecked() ? 1 : 0;
    d.UseMultiProxyServer = CheckUseMultiProxyServer->isChecked() ? 1 : 0;
    if (!SaveTaskDefaults(d, single))
        Message(kPasswordNotSaved);
}

void TAddDownTaskWin::ButtCancelClick() {
    // The one dialog object is reused for later openings, and OpenAddTaskWithUrl sets this flag.
    // Without the reset a cancelled opening would pass it on to the next one.
    NoClipboardPreset = 0;
    reject();
}

} // namespace kv::dialogs
