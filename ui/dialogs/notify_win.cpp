/*
 * Shows the notices of g_NotifyInfo as rows and acts on the rows the user picks. Showing the
 * window runs FormShow, which copies the notices under g_TaskLock and rebuilds the list;
 * AddNotifyRow then appends single rows, and hiding it runs FormClose, which saves the check box
 * setting. The flag closed_ pairs the two, so each opening is set up and wound up once. Rows hold
 * copies of the notice texts, and the click handlers work from those copies, not from
 * g_NotifyInfo.
 */
#include "ui/dialogs/notify_win.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/core_lock.h"
#include "core/live_broadcast_table.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"

namespace kv::ui {

namespace {

using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

// The order must match the header labels and the texts in NoticeRow, since the handlers read a
// row's cells back by these numbers.
enum Column { kTime, kMessage, kUrl, kZipEntry, kCategory };

std::vector<i18nqt::Assignment> NotifyWinTexts() {
    using namespace i18nqt;
    std::vector<Assignment> list = {
        WindowCaption(Key(TextId::HTitle)),
        Caption("ButtClose", Key(TextId::HBC002)),
        Caption("NeedDispNotify", Key(TextId::HCC001)),
        Caption("PMCopyNotify", Key(TextId::HPC001)),
        Caption("PMClearNotify", Key(TextId::HPC002)),
        Caption("PMDownload", Key(TextId::HPC003)),
    };
    // Four keys for a list of five columns: the category column keeps the label set in the
    // constructor.
    for (Assignment& a : Columns("NotifyList", 0,
                                 {Key(TextId::HLC100), Key(TextId::HLC101), Key(TextId::HLC102),
                                  Key(TextId::KV20String22)}))
        list.push_back(std::move(a));
    list.push_back(FontOf("NotifyList"));
    return list;
}

// The schemes "Download again" hands to the add-task dialog.
bool DownloadableUrl(const std::string& url) {
    static constexpr const char* kSchemes[] = {"HTTP://", "FTP://",  "RTSP://", "PNM://",
                                               "MMS://",  "MMST://", "MMSU://"};
    for (const char* scheme : kSchemes)
        if (plat::StartsText(scheme, url))
            return true;
    return false;
}

// The new row has no owner until the caller adds it to the tree. The texts are trimmed here, which
// lets NotifyListDblClick test the category's first character directly.
QTreeWidgetItem* NoticeRow(const TRkNotify& notice, const QIcon (&pictures)[2]) {
    auto* row =
        new QTreeWidgetItem(QStringList{QString::fromStdString(plat::Trim(notice.Time)),
                                        QString::fromStdString(plat::Trim(notice.Message)),
                                        QString::fromStdString(plat::Trim(notice.Url)),
                                        QString::fromStdString(plat::Trim(notice.ZipEntryName)),
                                        QString::fromStdString(plat::Trim(notice.Category))});
    // ImageIndex counts from 1: 1 takes pictures[0], 2 takes pictures[1], and 0 or anything above
    // 2 leaves the row without a picture.
    const int picture = notice.ImageIndex - 1;
    if (picture >= 0 && picture < 2)
        row->setIcon(kTime, pictures[picture]);
    return row;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons and only the title is asked for again,
// so closing goes through the window's own button.
TNotifyWin::TNotifyWin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      list_(new QTreeWidget(this)),
      needDisp_(new QCheckBox(QStringLiteral("Always Display notify windows"), this)),
      close_(new QPushButton(QStringLiteral("&Exit"), this)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("NotifyWin"));
    pictures_[0] = style()->standardIcon(QStyle::SP_DialogApplyButton);
    pictures_[1] = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    setWindowTitle(QStringLiteral("Notify"));
    setModal(false);
    list_->setObjectName(QStringLiteral("NotifyList"));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels({QStringLiteral("time"), QStringLiteral("Statu"),
                            QStringLiteral("notify"), QStringLiteral("Zip Preview File name"),
                            QStringLiteral("Category")});
    list_->header()->setSectionsClickable(false);
    // The notices' status is mostly "complete download".
    list_->headerItem()->setData(kMessage, qtp::kWidestTextRole,
                                 QString::fromStdString(Text(TextId::g_String1_70)));
    // The fifth column gets no width, because a tree view's header stretches its last section by
    // default.
    const int widths[] = {80, 80, 200, 150};
    for (int c = 0; c < 4; ++c)
        qtp::SetColumnWidth(*list_->header(), c, widths[c]);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    needDisp_->setObjectName(QStringLiteral("NeedDispNotify"));
    close_->setObjectName(QStringLiteral("ButtClose"));

    menu_->setObjectName(QStringLiteral("PMNotify"));
    download_ = menu_->addAction(QStringLiteral("download"));
    download_->setObjectName(QStringLiteral("PMDownload"));
    separator_ = menu_->addSeparator();
    copy_ = menu_->addAction(QStringLiteral("Copy"));
    copy_->setObjectName(QStringLiteral("PMCopyNotify"));
    clear_ = menu_->addAction(QStringLiteral("Clear Notify Info"));
    clear_->setObjectName(QStringLiteral("PMClearNotify"));
    // Hidden entries keep their names and connections, but a right click offers only the clearing
    // of the notices.
    for (QAction* hidden : {download_, separator_, copy_})
        hidden->setVisible(false);
    download_->setEnabled(false);
    copy_->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(needDisp_);
    bottom->addStretch(1);
    bottom->addWidget(close_);
    layout->addLayout(bottom);
    resize(qtp::ScaledWidth(640, font()), 320);

    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    // Connected to clicked, not toggled: FormShow and FormClose call setChecked, which emits
    // toggled and would flip the setting without the user.
    connect(needDisp_, &QCheckBox::clicked, this,
            [] { NeedDispNotify = NeedDispNotify == 1 ? 0 : 1; });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &TNotifyWin::NotifyListDblClick);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TNotifyWin::SelectionChanged);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PMNotifyPopup();
        // The signal's point is already in viewport coordinates for a scroll area, so it is mapped
        // from the viewport; mapping from list_ would be off by the header's height.
        menu_->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(menu_, &QMenu::aboutToShow, this, &TNotifyWin::PMNotifyPopup);
    connect(clear_, &QAction::triggered, this, &TNotifyWin::PMClearNotifyClick);
    connect(copy_, &QAction::triggered, this, &TNotifyWin::PMCopyNotifyClick);
    connect(download_, &QAction::triggered, this, &TNotifyWin::PMDownloadClick);

    // The texts and the window are registered under one name, the same that FormShow passes to
    // ApplyLanguageToForm.
    i18nqt::RegisterFormAssignments("NotifyWin", NotifyWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>("NotifyWin", this);
}

// Defined here because the header only declares FormRegistration, and the unique_ptr needs the
// complete type to delete it.
TNotifyWin::~TNotifyWin() = default;

void TNotifyWin::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // must not reload the list. closed_ starts out true, so the first show does load it.
    if (!event->spontaneous() && closed_)
        FormShow();
    QDialog::showEvent(event);
}

// Rebuilds everything the window shows, as notices may have come or gone while it was hidden.
// Setting closed_ to false first is what lets the next FormClose do its work.
void TNotifyWin::FormShow() {
    closed_ = false;
    // Stays 0 while the window is open; FormClose sets it back to 1.
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm("NotifyWin");
    if (SetMenuChecked)
        SetMenuChecked(true);
    std::vector<TRkNotify> notices;
    {
        // Only the copying happens under the lock, so threads adding a notice do not wait for the
        // widgets to be filled.
        CoreLockGuard lock(g_TaskLock);
        notices = g_NotifyInfo;
    }
    list_->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<int>(notices.size()));
    for (const TRkNotify& notice : notices)
        rows.append(NoticeRow(notice, pictures_));
    list_->addTopLevelItems(rows);
    ScrollToLast();
    needDisp_->setChecked(NeedDispNotify != 0);
    // Called directly because clearing a list with no selection need not emit a selection signal,
    // and the actions would keep their old state.
    SelectionChanged();
}

void TNotifyWin::AddNotifyRow(int32_t notice) {
    std::optional<TRkNotify> copy;
    {
        CoreLockGuard lock(g_TaskLock);
        // Positions count from 1: with three notices, 3 reads element 2, while 0 and 4 add
        // nothing. The check and the copy share one lock, so the vector can't shrink between them.
        if (notice >= 1 && notice <= static_cast<int32_t>(g_NotifyInfo.size()))
            copy = g_NotifyInfo[static_cast<size_t>(notice - 1)];
    }
    if (!copy)
        return;
    list_->addTopLevelItem(NoticeRow(*copy, pictures_));
    ScrollToLast();
}

void TNotifyWin::ScrollToLast() {
    // An empty list has no last item; the index would be -1.
    if (list_->topLevelItemCount() > 0)
        list_->scrollToItem(list_->topLevelItem(list_->topLevelItemCount() - 1));
}

void TNotifyWin::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        FormClose();
    QDialog::hideEvent(event);
}

void TNotifyWin::FormClose() {
    // A hide without a preceding FormShow, or a second one, stops here and leaves the clipboard
    // flag and the settings file alone.
    if (closed_)
        return;
    closed_ = true;
    g_WatchClipboard = 1;
    if (SetMenuChecked)
        SetMenuChecked(false);
    needDisp_->setChecked(NeedDispNotify != 0);
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    // The check box changes only the variable; the file is written once, on closing.
    ini.WriteInteger("General", "NeedDispNotify", NeedDispNotify);
}

void TNotifyWin::PMNotifyPopup() {
    clear_->setEnabled(g_NotifyQuan != 0);
}

void TNotifyWin::SelectionChanged() {
    const bool any = !list_->selectedItems().isEmpty();
    copy_->setEnabled(any);
    download_->setEnabled(any);
}

// Any answer but Yes keeps the notices. A notice that arrives while the question is open is
// cleared with the rest.
void TNotifyWin::PMClearNotifyClick() {
    if (Dialogs().boxes.Show(Text(TextId::g_String14_1), "", MsgButtons::YesNo,
                             MsgIcon::Question) != MsgResult::Yes)
        return;
    list_->clear();
    // The vector and its count change under one lock, so a thread that takes it never sees them
    // disagree. PMNotifyPopup disables the menu entry by that count.
    CoreLockGuard lock(g_TaskLock);
    g_NotifyInfo.clear();
    g_NotifyQuan = 0;
}

void TNotifyWin::NotifyListDblClick() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* row = selected.front();
    const std::string category = row->text(kCategory).toStdString();
    // A leading '!' marks a broadcast's notice, with the ID behind it: "!12" looks up broadcast
    // 12. An unreadable ID is looked up as 0. Other categories go on to the task search.
    if (!category.empty() && category[0] == '!') {
        const int32_t index = FindBroadcastByID(plat::StrToIntDef(category.substr(1), 0));
        if (ShowBroadcastNode)
            ShowBroadcastNode(index);
        close();
        return;
    }
    const int32_t task = FindTaskByUrl(row->text(kUrl).toStdString(), 0,
                                       row->text(kZipEntry).toStdString(), 0, 0, 0, category, "");
    // A result below 1 means no such task; the window then stays open.
    if (task < 1)
        return;
    GotoTask(task);
    close();
}

void TNotifyWin::PMCopyNotifyClick() {
    std::string text;
    // Walks the rows from top to bottom because selectedItems promises no order, so the URLs are
    // copied in the order shown.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        if (!row->isSelected())
            continue;
        if (!text.empty())
            text += "\r\n";
        text += plat::Trim(row->text(kUrl).toStdString());
    }
    // With no URL gathered, the clipboard keeps what it had.
    if (!text.empty())
        Dialogs().clipboard.SetText(text);
}

void TNotifyWin::PMDownloadClick() {
    // Emptied first, so the list holds this selection and nothing from an earlier request.
    ClearPendingUrls();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        const std::string url = row->text(kUrl).toStdString();
        // Selected rows with another scheme are passed over without a message.
        if (row->isSelected() && DownloadableUrl(url))
            g_PendingUrls.push_back({url, {}});
    }
    // The count is set after the last push and before the message, so the receiver finds both
    // complete. The message goes out even when no URL qualified.
    g_PendingUrlQuan = static_cast<int32_t>(g_PendingUrls.size());
    GetWindowServices().PostMainMessage(WM_ADD_PENDING_URLS, 0, 0);
    close();
}

} // namespace kv::ui
