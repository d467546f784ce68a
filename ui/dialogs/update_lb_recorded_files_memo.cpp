/*
 * Edits a recording task's record in the shared task table. The opener sets TaskIndex and shows
 * the dialog; the show event copies the record into the widgets, and OK writes them back, while
 * Cancel leaves the table alone. Both directions take g_TaskLock only around the table access, and
 * the widgets are filled and read outside it. Clipboard watching is switched off for as long as
 * the dialog is open.
 */
#include "ui/dialogs/update_lb_recorded_files_memo.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "core/core_lock.h"
#include "core/startup_values.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

// Serves as object name and as the key for registering the form, its texts and the later language
// update, so these must stay the same string.
constexpr const char* kFormName = "UpdateLBRecordedFilesMemo";
constexpr int kFewestThreads = 1;
constexpr int kMostThreads = 10;

// The names must match the object names given in the constructor. "LBRecordThreads" is the label
// beside the spin box, not the spin box itself.
std::vector<i18nqt::Assignment> MemoTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::ABC024)),
        Caption("LBRecordThreads", Key(TextId::ZibsLogGrid_12)),
        Caption("LBUseProxyServer", Key(TextId::KV40String38)),
        Caption("LBUseMultiProxyServer", Key(TextId::KV50String11)),
        Caption("LBRecordMemo", Key(TextId::ZibsLogGrid_9)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::NBC002)),
    };
}

// Whether the recording's connections are in use: it runs or waits.
bool InUse(const DownTaskInfo& t, int32_t task) {
    // The status alone is not relied on: a task still in the running list or the queue counts as
    // in use too. The caller holds g_TaskLock, as the record belongs to the shared table.
    return IsRunningStatus(t.TaskStatus) || t.TaskStatus == TASK_STATUS_QUEUED ||
           t.TaskStatus == TASK_STATUS_QUEUED_NEW || g_LBRunningTasks.IndexOf(task) >= 0 ||
           g_LBTaskQueue.IndexOf(task) >= 0;
}

} // namespace

TUpdateLBRecordedFilesMemo& UpdateLBRecordedFilesMemo() {
    // QPointer turns null when the dialog is deleted, so the next call builds a new one instead of
    // returning a dangling reference.
    static QPointer<TUpdateLBRecordedFilesMemo> dialog;
    if (dialog.isNull())
        dialog = new TUpdateLBRecordedFilesMemo;
    return *dialog;
}

TUpdateLBRecordedFilesMemo::TUpdateLBRecordedFilesMemo(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, MemoTexts());
    setWindowTitle(QStringLiteral("Properties"));

    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    LBThreads = Named(new QSpinBox, "LBThreads");
    // Wider than the allowed 1 to 10 on purpose of the handlers below: a value outside is accepted
    // first and then pulled to the nearest limit by LBThreadsExit.
    LBThreads->setRange(0, 100);
    form->addRow(Named(new QLabel(QStringLiteral("Threads")), "LBRecordThreads"), LBThreads);
    root->addLayout(form);
    LBUseProxyServer = Named(new QCheckBox(QStringLiteral("Use proxy server")), "LBUseProxyServer");
    LBUseMultiProxyServer =
        Named(new QCheckBox(QStringLiteral("Use multi-proxies server")), "LBUseMultiProxyServer");
    root->addWidget(LBUseProxyServer);
    root->addWidget(LBUseMultiProxyServer);
    GBoxProxy = Named(new QGroupBox, "GBoxProxy");
    auto* proxy = new QFormLayout(GBoxProxy);
    LBProxyServer = Named(new QLineEdit, "LBProxyServer");
    LBProxyPort = Named(new QLineEdit, "LBProxyPort");
    proxy->addRow(LBProxyServer);
    proxy->addRow(LBProxyPort);
    GBoxProxy->setVisible(false);
    root->addWidget(GBoxProxy);
    root->addWidget(Named(new QLabel(QStringLiteral("Memo")), "LBRecordMemo"));
    Memo1 = Named(new QPlainTextEdit, "Memo1");
    root->addWidget(Memo1, 1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "OK", "ButtCancel", "Cancel");
    ButtOK->setDefault(true);
    resize(360, 280);

    // Typing 25 passes through 2, which is kept, and then 25, which becomes 10 at once.
    connect(LBThreads, &QSpinBox::valueChanged, this, [this] { LBThreadsExit(); });
    connect(LBThreads, &QSpinBox::editingFinished, this, [this] { LBThreadsExit(); });
    connect(LBUseProxyServer, &QCheckBox::clicked, this, [this] { LBUseProxyServerClick(); });
    connect(LBUseMultiProxyServer, &QCheckBox::clicked, this, [this] { LBUseProxyServerClick(); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TUpdateLBRecordedFilesMemo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimising; loading
    // the record again then would discard edits not yet confirmed.
    if (!event->spontaneous())
        FormShow();
}

void TUpdateLBRecordedFilesMemo::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Runs for OK and Cancel alike, since both hide the dialog; minimising leaves the watching
    // off.
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

// Loads the record for TaskIndex. An index below 1 leaves the values as they are, and an index
// without a record gives an empty memo and cleared check boxes.
void TUpdateLBRecordedFilesMemo::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    if (TaskIndex >= 1) {
        std::string memo;
        int32_t threads = 0;
        bool proxy = false, multi = false;
        {
            // Values are copied out under the lock and shown after it, so the signals that the
            // widgets emit don't run while the table is held.
            CoreLockGuard lock(g_TaskLock);
            if (const DownTaskInfo* t = g_DownTaskInfo.Find(TaskIndex)) {
                memo = t->Memo;
                threads = t->ZibsQuan;
                proxy = t->UseProxyServer != 0;
                multi = t->UseMultiProxyServer != 0;
            }
        }
        Memo1->setPlainText(QString::fromStdString(memo));
        // Can trigger LBThreadsExit: a stored count of 20 appears as 10, and OK then treats it as
        // a changed count.
        LBThreads->setValue(threads);
        LBUseProxyServer->setChecked(proxy);
        LBUseMultiProxyServer->setChecked(multi);
    }
    // setChecked() emits no clicked signal, so the read-only state of the proxy fields has to be
    // brought in line by hand.
    LBUseProxyServerClick();
}

void TUpdateLBRecordedFilesMemo::LBThreadsExit() {
    const int held = std::clamp(LBThreads->value(), kFewestThreads, kMostThreads);
    if (held != LBThreads->value()) {
        // Keeps the correction from emitting valueChanged and entering this handler again.
        const QSignalBlocker quiet(LBThreads);
        LBThreads->setValue(held);
    }
}

void TUpdateLBRecordedFilesMemo::LBUseProxyServerClick() {
    const bool on = LBUseProxyServer->isChecked();
    LBProxyServer->setReadOnly(!on);
    LBProxyPort->setReadOnly(!on);
}

void TUpdateLBRecordedFilesMemo::ButtOKClick() {
    if (TaskIndex < 1) {
        accept();
        return;
    }
    // The spin box may still hold 0, because setting the value it already has emits no signal; the
    // limit is therefore applied once more before reading.
    LBThreadsExit();
    const int32_t threads = LBThreads->value();
    const uint8_t proxy = LBUseProxyServer->isChecked() ? 1 : 0;
    const uint8_t multi = LBUseMultiProxyServer->isChecked() ? 1 : 0;
    std::string memo = Memo1->toPlainText().toStdString();
    bool refused = false;
    std::optional<std::vector<std::string>> tabs;
    {
        CoreLockGuard lock(g_TaskLock);
        // Looked up again, because the task may have gone while the dialog was open; in that case
        // nothing is stored and the dialog just closes.
        if (DownTaskInfo* t = g_DownTaskInfo.Find(TaskIndex)) {
            t->UseProxyServer = proxy;
            t->UseMultiProxyServer = multi;
            t->Memo = std::move(memo);
            if (threads != t->ZibsQuan) {
                // Only the count is refused; the proxy choices and the memo above are already
                // stored by now.
                if (InUse(*t, TaskIndex)) {
                    refused = true;
                } else {
                    t->ZibsQuan = threads;
                    // The logs are kept at one per connection, so they change together with the
                    // count: going from 5 to 3 drops the last two, going up adds empty ones.
                    t->ZibDownLogs.resize(static_cast<size_t>(threads));
                    tabs = ConnectionTabsOf(threads, t->TaskStatus);
                }
            }
        }
    }
    // The message and the page update wait until the lock is released, so neither runs while the
    // task table is held. After a refusal the dialog still closes.
    if (refused)
        ShowPlainMessage(Text(TextId::g_String1_100));
    // tabs is filled only when the count really changed, and the page's callback may be unset.
    if (const BroadcastPageLink& link = GetBroadcastPageLink(); tabs && link.SetConnectionTabs)
        link.SetConnectionTabs(*tabs);
    accept();
}

} // namespace kv::dialogs
