// The add-task dialog's showing: the category trees and the proxy list, the single page for a
// new or an edited task, the URL list page, the defaults they start from, and the close.
#include "ui/dialogs/add_task_win.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "core/category_table.h"
#include "core/pending_urls.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_helpers.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_tabs.h"

namespace kv::dialogs {

using namespace add_task_detail;

// Fills the controls before exec() shows the dialog. busy_ covers the filling as well as the time
// the dialog is open.
int TAddDownTaskWin::ShowModal() {
    busy_ = true;
    FormShow();
    const int result = exec();
    busy_ = false;
    return result;
}

void TAddDownTaskWin::FormShow() {
    // Marks the writes to the controls below as the program's own; it is dropped only when the
    // chosen page is complete.
    filling_ = true;
    FillCategoryTree(CategoryVST);
    FillCategoryTree(MultiCategoryVST);
    // Exactly one pending URL, with no zip entry preset, turns the dialog to the single page
    // whatever mode was set before. With none or several pending, the mode already set stands.
    if (g_PendingUrls.size() == 1 && PresetZipEntryName.empty()) {
        DialogMode = 0;
        PresetUrl = g_PendingUrls[0].Url;
        PresetMemo = g_PendingUrls[0].Memo;
    }
    for (QComboBox* folder : {DownToPathList, MultiDownToPathList}) {
        folder->clear();
        for (const std::string& recent : g_RecentFolders)
            folder->addItem(Q(recent));
    }
    FillProxyList();
    // Mode 0 is the single page and every other value shows the list, but MarkRefusedRows acts in
    // mode 2 only.
    const bool single = DialogMode == 0;
    AddParamPage->setTabVisible(AddParamPage->indexOf(AllUrlsSheet), !single);
    UrlPanel->setVisible(single);
    AddParamPage->setTabVisible(AddParamPage->indexOf(TestSheet), false);
    ButtCreateCate->setVisible(false);
    // Clipboard watching is off while the dialog is open; FormClose turns it on again.
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    // The captions just set show whole in the font just set.
    for (int column = kColUrl + 1; column < MultiUrlList->columnCount(); ++column) {
        // The refusal column is left out because MarkRefusedRows hides it or fits its width to the
        // reasons.
        if (column != kColRefusal)
            qtp::SetColumnWidth(*MultiUrlList->header(), column, kUrlListColumnWidth);
    }
    ZibsQuan->setEnabled(true);
    PlanDownDate->setDate(QDate::currentDate());
    PlanDownTime->setTime(QTime::currentTime());
    if (single)
        ShowSinglePage();
    else
        ShowListPage();
    // Zeroed after the filling and before filling_ is dropped, so the dialog opens as unmodified
    // even if a control's change set the flag.
    Modified = 0;
    filling_ = false;
}

// Rebuilds the tree from the user categories. Each item carries its category's number and key in
// data roles of column 0, and SelectCategoryByKey later finds items by that key, not by the
// caption shown.
void TAddDownTaskWin::FillCategoryTree(QTreeWidget* tree) {
    tree->clear();
    CategoryTree categories;
    FillUserCategories(categories, nullptr);
    const QIcon downloaded = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    // A std::function, since the lambda calls itself for the children. Constructing an item with
    // its parent or with the tree also attaches it there, so no separate insert is needed.
    std::function<void(const CategoryNode&, QTreeWidgetItem*)> add = [&](const CategoryNode& node,
                                                                         QTreeWidgetItem* parent) {
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, Q(node.Caption));
        item->setData(0, kCategoryNumberRole, node.Number);
        item->setData(0, kCategoryKeyRole, Q(node.Key));
        // A number the category table does not know gives null and falls back to the plain folder
        // icon.
        const KVFileCategory* c = g_FileCategory.Find(node.Number);
        item->setIcon(0, c != nullptr && c->ID == CATEGORY_ID_DOWNLOADED ? downloaded : folder);
        for (const auto& child : node.Children)
            add(*child, item);
    };
    for (const auto& root : categories.Roots())
        add(*root, nullptr);
    if (tree->topLevelItemCount() > 0)
        tree->topLevelItem(0)->setExpanded(true);
}

// Selects the first item in tree order whose key matches without regard to case. When no key
// matches, the current selection stays as it is.
void TAddDownTaskWin::SelectCategoryByKey(QTreeWidget* tree, const std::string& key) {
    const QString wanted = Q(plat::UpperCase(key));
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        if (Q(plat::UpperCase(S((*it)->data(0, kCategoryKeyRole).toString()))) != wanted)
            continue;
        // Opens the direct parent of the item found, or the item itself when it is a root.
        tree->setCurrentItem(*it);
        (*it)->setSelected(true);
        ((*it)->parent() != nullptr ? (*it)->parent() : *it)->setExpanded(true);
        return;
    }
}

void TAddDownTaskWin::FillProxyList() {
    static const int kIcons[] = {0, 1, 3, 4, 2};
    SelectProxyVST->clear();
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVProxyInfo& p = g_ProxyInfo.At(n);
        if (p.State == PROXY_STATE_DELETED ||
            plat::LowerCase(plat::Trim(p.Name)) == "kviebrowserproxy")
            continue;
        auto* item = new QTreeWidgetItem(SelectProxyVST);
        item->setCheckState(0, Qt::Unchecked);
        // The row keeps the proxy's 1-based number in the table, because skipped entries make the
        // row position differ: if proxy 1 is deleted, the first row holds 2.
        item->setData(0, Qt::UserRole, n);
        item->setText(1, Q(p.Name));
        item->setText(3, Q(p.Server));
        item->setText(4, QString::number(p.Port));
        // State is an index into kIcons, so state 2 gives icon 3 and state 4 gives icon 2. States
        // from 5 up would lie past the array and take 0.
        item->setData(0, Qt::UserRole + 1, p.State < 5 ? kIcons[p.State] : 0);
    }
    // Counts the rows listed, which leaves out the proxies skipped above.
    ProxyCountLabel->setText(QStringLiteral("Count: ") +
                             QString::number(SelectProxyVST->topLevelItemCount()));
}

void TAddDownTaskWin::ShowSinglePage() {
    AddParamPage->setCurrentWidget(AddCommonParamWin);
    AddParamPage->setTabVisible(AddParamPage->indexOf(AddCommonParamWin), true);
    AddParamPage->setTabVisible(AddParamPage->indexOf(MultiUrlDownloadSheet), false);
    AddParamPage->setTabVisible(AddParamPage->indexOf(StreamMediaSheet), false);
    if (EditMode == 1) {
        // An edit without a task number leaves the fields as they are.
        if (EditTaskIndex != 0)
            FillForEdit(EditTaskIndex);
    } else {
        FillForNewTask();
    }
}

// Copies the task's fields under the lock and writes the controls after releasing it, so change
// handlers set off by the controls do not run inside this lock. The local t holds only the fields
// this page needs and is no complete record to store back. A task that no longer exists leaves the
// page unfilled.
void TAddDownTaskWin::FillForEdit(int32_t task) {
    DownTaskInfo t;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* found = g_DownTaskInfo.Find(task);
        if (found == nullptr)
            return;
        t.Url = found->Url;
        t.Category = found->Category;
        t.AutoDownloadUrls = found->AutoDownloadUrls;
        t.OnlyDownloadRtspLinks = found->OnlyDownloadRtspLinks;
        t.MmsHttpStream = found->MmsHttpStream;
        t.RtspHttpStream = found->RtspHttpStream;
        t.MmsRTSPStream = found->MmsRTSPStream;
        t.UseProxyServer = found->UseProxyServer;
        t.UseMultiProxyServer = found->UseMultiProxyServer;
        t.Referer = found->Referer;
        t.DownToPath = found->DownToPath;
        t.FileName = found->FileName;
        t.Memo = found->Memo;
        t.ZibsQuan = found->ZibsQuan;
        t.ZipPassword = found->ZipPassword;
        t.DownloadPart = found->DownloadPart;
        t.DownloadFrom = found->DownloadFrom;
        t.DownloadTo = found->DownloadTo;
        t.SaveDataToMultiFiles = found->SaveDataToMultiFiles;
        t.EveryFileSize = found->EveryFileSize;
        t.Authentication = found->Authentication;
        t.AuthName = found->AuthName;
        t.AuthPassword = found->AuthPassword;
    }
    SelectCategoryByKey(CategoryVST, t.Category);
    DownURL->setText(Q(t.Url));
    AutoDownloadUrls->setChecked(t.AutoDownloadUrls != 0);
    OnlyDownloadRtspLinks->setChecked(t.OnlyDownloadRtspLinks != 0);
    MmsHttpStream->setChecked(t.MmsHttpStream != 0);
    RtspHttpStream->setChecked(t.RtspHttpStream != 0);
    MmsRTSPStream->setChecked(t.MmsRTSPStream != 0);
    CheckUseProxyServer->setChecked(t.UseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(t.UseMultiProxyServer != 0);
    // Shown trimmed; EditChangesTask trims the stored referer too, so blanks around it do not
    // count as an edit.
    Referer->setText(Q(plat::Trim(t.Referer)));
    DownToPathList->setEditText(Q(t.DownToPath));
    SaveAsName->setText(Q(t.FileName));
    DownMemo->setPlainText(Q(t.Memo));
    ZibsQuan->setValue(t.ZibsQuan);
    ZipPassword->setText(Q(t.ZipPassword));
    CBoxDownloadFraction->setChecked(t.DownloadPart != 0);
    DownloadFrom->setValue(static_cast<int32_t>(t.DownloadFrom));
    DownloadTo->setValue(static_cast<int32_t>(t.DownloadTo));
    SetRangeEnabled(t.DownloadPart != 0);
    CheckSaveDatatoMultifiles->setChecked(t.SaveDataToMultiFiles != 0);
    EveryMmsFileSize->setValue(static_cast<int32_t>(t.EveryFileSize));
    SetSplitEnabled(t.SaveDataToMultiFiles != 0);
    authentication->setChecked(t.Authentication != 0);
    // A stored name and password are shown only while the login is on. EditChangesTask skips both
    // while it is off, so the emptied fields are not taken for a change.
    AuthName->setText(t.Authentication != 0 ? Q(t.AuthName) : QString());
    AuthPassword->setText(t.Authentication != 0 ? Q(t.AuthPassword) : QString());
    SetLoginEditable(t.Authentication != 0);

    DownURL->setReadOnly(false);
    SetGrey(DownURL, false);
    std::string caption = Text(TextId::g_String2_16);
    if (!PresetZipEntryName.empty())
        caption += " (" + Text(TextId::KV20String1) + ": " + PresetZipEntryName + ")";
    setWindowTitle(Q(caption));

    // The start controls below come from the task found by the URL and the Key values, not
    // directly from `task`. When none is found they keep their state.
    const int32_t again =
        FindTaskByUrl(plat::Trim(S(DownURL->text())), KeySubTaskID, PresetZipEntryName,
                      KeyDownloadPart, KeyDownloadFrom, KeyDownloadTo, KeyCategory, KeyTaskDate);
    if (again == 0)
        return;
    std::string category;
    int32_t finishRate = 0;
    std::string plan;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo& found = g_DownTaskInfo.At(again);
        category = found.Category;
        finishRate = found.FinishRate;
        plan = found.PlanDownTime;
    }
    // The order of the cases decides: a task in the recycle bin or a finished one shows no
    // schedule even if it still holds a plan time.
    if (plat::UpperCase(category) == kDeletedCategory) {
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
    } else if (finishRate == 100) {
        CheckAtOnceDownload->setChecked(false);
        CheckDownloadScheduler->setChecked(false);
        SetPickersEnabled(false);
    } else if (!plan.empty()) {
        CheckDownloadScheduler->setChecked(true);
        SetPickersEnabled(true);
        // Reads the first 14 digits, four for the year and two each for month, day, hour, minute
        // and second. If they make no valid time, the pickers keep the current date and time that
        // FormShow gave them.
        const QDateTime planned =
            QDateTime::fromString(Q(plan).left(14), QStringLiteral("yyyyMMddHHmmss"));
        if (planned.isValid()) {
            PlanDownDate->setDate(planned.date());
            PlanDownTime->setTime(planned.time());
        }
    } else {
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::FillForNewTask() {
    SelectCategoryByKey(CategoryVST, DefaultCategoryTree);
    // The clipboard is read only when no URL was preset and the preset is not switched off. The
    // text stays in PresetUrl until FormClose empties it.
    if (NoClipboardPreset == 0 && PresetUrl.empty())
        PresetUrl = plat::Trim(qtp::Dialogs().clipboard.GetText());
    // Cleared before DownURLChange() runs; the other way round, a name set there would be wiped.
    SaveAsName->clear();
    DownURL->setText(Q(PresetUrl));
    DownURLChange();
    Referer->clear();
    DownToPathList->setEditText(Q(DefaultDownToPath));
    DownMemo->setPlainText(Q(PresetMemo));
    ZipPassword->clear();
    AutoDownloadUrls->setChecked(AutoDownloadRAMURLs != 0);
    RButNoProxy->setChecked(true);
    ApplyLoginDefaults();
    ApplyStartModeDefaults();
    ApplyStreamDefaults();
    CheckUseProxyServer->setChecked(DefaultDownUseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(DefaultDownUseMultiProxyServer != 0);
    ZibsQuan->setValue(DefaultZibsQuan);
    ApplySplitDefaults();
    DownURL->setReadOnly(false);
    SetGrey(DownURL, false);
    setWindowTitle(Q(Text(TextId::g_String2_17)));
}

// Used by both pages. With the login off the name and password fields are emptied, so the stored
// defaults do not show in fields that are not in use.
void TAddDownTaskWin::ApplyLoginDefaults() {
    const bool on = Defaultauthentication != 0;
    authentication->setChecked(on);
    AuthName->setText(on ? Q(DefaultAuthName) : QString());
    AuthPassword->setText(on ? Q(DefaultAuthPassword) : QString());
    SetLoginEditable(on);
}

void TAddDownTaskWin::ApplyStreamDefaults() {
    // The kv:: is needed: inside the class the bare name means the check box, not the setting.
    OnlyDownloadRtspLinks->setChecked(kv::OnlyDownloadRtspLinks != 0);
    MmsHttpStream->setChecked(DefaultMmsHttpStream != 0);
    MmsRTSPStream->setChecked(DefaultMmsRTSPStream != 0);
}

// 0 leaves the task waiting, 1 starts it at once and 2 proposes a schedule beginning at the
// current date and time. Another value changes nothing, so the controls keep what they had.
void TAddDownTaskWin::ApplyStartModeDefaults() {
    switch (RButDefaultDown) {
    case 0:
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
        break;
    case 1:
        CheckAtOnceDownload->setChecked(true);
        SetPickersEnabled(false);
        break;
    case 2:
        CheckDownloadScheduler->setChecked(true);
        SetPickersEnabled(true);
        PlanDownDate->setDate(QDate::currentDate());
        PlanDownTime->setTime(QTime::currentTime());
        break;
    default:
        break;
    }
}

// The byte range always starts switched off at 0 to 0, while splitting into several files follows
// the saved setting, with size 0 when it is off.
void TAddDownTaskWin::ApplySplitDefaults() {
    CBoxDownloadFraction->setChecked(false);
    DownloadFrom->setValue(0);
    DownloadTo->setValue(0);
    SetRangeEnabled(false);
    const bool split = kv::SaveDataToMultiFiles != 0;
    CheckSaveDatatoMultifiles->setChecked(split);
    EveryMmsFileSize->setValue(split ? kv::EveryMmsFileSize.load() : 0);
    SetSplitEnabled(split);
}

void TAddDownTaskWin::ShowListPage() {
    std::string caption = Text(TextId::g_String2_17);
    if (ZipPreviewMode == 1)
        caption += "(Zip Preciew)";
    setWindowTitle(Q(caption));
    AddParamPage->setCurrentWidget(AllUrlsSheet);
    AddParamPage->setTabVisible(AddParamPage->indexOf(AddCommonParamWin), false);
    AddParamPage->setTabVisible(AddParamPage->indexOf(MultiUrlDownloadSheet), true);
    AddParamPage->setTabVisible(AddParamPage->indexOf(StreamMediaSheet), false);
    ButtUpdate->setEnabled(false);
    MultiUrlList->clear();
    const int32_t count = static_cast<int32_t>(g_PendingUrls.size());
    // The limit also guards the division below: with a progress box there are at least 51 rows, so
    // count - 1 is not zero. The product is formed in 64 bits; with 101 rows, row index 50 shows
    // 50 and the last one 100.
    const bool progress = count > kProgressBoxRows;
    WindowServices& win = GetWindowServices();
    if (progress)
        win.ShowProgressBox();
    // Holds back repainting until the rows are in, which matters for long lists.
    MultiUrlList->setUpdatesEnabled(false);
    for (int32_t i = 0; i < count; ++i) {
        if (progress)
            win.SetProgress(static_cast<int32_t>(int64_t{i} * 100 / (count - 1)));
        const NotifyWinInfo& entry = g_PendingUrls[static_cast<size_t>(i)];
        AddListRow(entry.Url, entry.Memo, entry.FileName, plat::Trim(entry.ZipEntryName));
    }
    MultiUrlList->setUpdatesEnabled(true);
    if (progress)
        win.CloseProgressBox();
    SelectCategoryByKey(MultiCategoryVST, DefaultCategoryTree);
    MultiDownToPathList->setEditText(Q(DefaultDownToPath));
    ZipPassword->setText(Q(PresetZipPassword));
    MultiZibsQuan->setValue(DefaultZibsQuan);
    AutoDownloadUrls->setChecked(AutoDownloadRAMURLs != 0);
    RButNoProxy->setChecked(true);
    ApplyLoginDefaults();
    ApplyStartModeDefaults();
    ApplyStreamDefaults();
    CheckUseProxyServer->setChecked(DefaultDownUseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(DefaultDownUseMultiProxyServer != 0);
    ApplySplitDefaults();
    // Has to come last: whether a row fits depends on the whole record, so the folder, login and
    // other values that ReadValues collects must already be set.
    MarkRefusedRows();
}

// Rows start ticked, and MarkRefusedRows unticks the refused ones afterwards. The memo is for
// display here: AddListTasks stores list tasks with an empty memo.
void TAddDownTaskWin::AddListRow(const std::string& url, const std::string& memo,
                                 const std::string& name, const std::string& zipEntry) {
    auto* item = new QTreeWidgetItem(MultiUrlList);
    item->setCheckState(0, Qt::Checked);
    item->setText(kColUrl, Q(url));
    item->setText(kColExtension, Q(UrlExtension(url)));
    item->setText(kColInfo, Q(memo));
    item->setText(kColName, Q(name));
    item->setText(kColZipEntry, Q(zipEntry));
}

// QDialog ends both accept() and reject() through done(), so the clean-up runs for OK and for
// cancel alike, before exec() returns.
void TAddDownTaskWin::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Drops what the next showing would otherwise pick up: a leftover PresetUrl would keep the
// clipboard from being read, and a single leftover pending URL would force the single page.
// DownURL is cleared first, so that a change its handler records in Modified is zeroed again
// below.
void TAddDownTaskWin::FormClose() {
    DownURL->clear();
    PresetUrl.clear();
    PresetMemo.clear();
    EditTaskIndex = 0;
    ProtocolChanged = 0;
    Modified = 0;
    ScheduleTimer->stop();
    g_WatchClipboard = 1;
    ClearPendingUrls();
}

} // namespace kv::dialogs
