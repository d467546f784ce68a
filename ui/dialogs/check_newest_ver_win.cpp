/*
 * Runs the newest-version window, with one current request whose outcome ends up in the memo, the
 * status bar and the button states. ButtCheckClick creates the list file, hands its stream to a
 * VersionListWorker and gives the request a number. The worker's callback posts to the
 * user-interface queue, where CheckEnded reads the file, deletes it and shows the lines. worker_
 * stays set from Check until CheckEnded accepts that request's result, even after Stop.
 */
#include "ui/dialogs/check_newest_ver_win.h"

#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/ui_queue.h"
#include "ui/dialogs/about_win.h"

namespace kv::ui {

std::function<void()> TCheckNewestVerWin::OpenDownloadPage;

namespace {

constexpr const char* kFormName = "CheckNewestVerWin";

// The control names here are the object names the constructor sets, so the two have to change
// together.
std::vector<i18nqt::Assignment> CheckNewestVerWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::TTitle)),        Caption("ButtUpdate", Key(TextId::TBC001)),
        Caption("ButtCheck", Key(TextId::TBC002)), Caption("ButtStop", Key(TextId::TBC003)),
        Caption("ButtExit", Key(TextId::TBC004)),
    };
}

QToolButton* AddButton(QToolBar* bar, const char* name, const char* text) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
    return button;
}

QString JoinLines(const std::vector<std::string>& lines) {
    QStringList joined;
    for (const std::string& line : lines)
        joined << QString::fromStdString(line);
    return joined.join(QLatin1Char('\n'));
}

} // namespace

TCheckNewestVerWin::TCheckNewestVerWin(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      alive_(std::make_shared<bool>(true)) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Check the newest version"));
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    update_ = AddButton(bar, "ButtUpdate", "Update");
    check_ = AddButton(bar, "ButtCheck", "Check");
    stop_ = AddButton(bar, "ButtStop", "Stop");
    exit_ = AddButton(bar, "ButtExit", "Exit");
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("NewFeaturesMemo"));
    memo_->setReadOnly(true);
    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("CheckStatus"));
    status_->setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(memo_, 1);
    layout->addWidget(status_);
    resize(420, 300);
    connect(update_, &QToolButton::clicked, this, &TCheckNewestVerWin::ButtUpdateClick);
    connect(check_, &QToolButton::clicked, this, &TCheckNewestVerWin::ButtCheckClick);
    connect(stop_, &QToolButton::clicked, this, &TCheckNewestVerWin::ButtStopClick);
    connect(exit_, &QToolButton::clicked, this, &TCheckNewestVerWin::ButtExitClick);
    i18nqt::RegisterFormAssignments(kFormName, CheckNewestVerWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>(kFormName, this);
}

// A queued result holds only a weak reference to the flag. Once it is false or gone, the posted
// call returns without touching this window.
TCheckNewestVerWin::~TCheckNewestVerWin() {
    *alive_ = false;
    if (worker_)
        worker_->Abort();
}

// Texts, memo and buttons are brought up to date before the base class handles the showing.
void TCheckNewestVerWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TCheckNewestVerWin::reject() {
    // Exit is off while a check runs; Esc follows it.
    if (exit_->isEnabled())
        QDialog::reject();
}

std::string TCheckNewestVerWin::ListFile() const {
    return g_InstallDir + "\\update.ini";
}

// Update is set apart from the other three: Check and Exit are on exactly when Stop is off.
void TCheckNewestVerWin::SetButtons(bool checking, bool update) {
    check_->setEnabled(!checking);
    exit_->setEnabled(!checking);
    stop_->setEnabled(checking);
    update_->setEnabled(update);
}

void TCheckNewestVerWin::SetStatus(const std::string& text) {
    status_->showMessage(QString::fromStdString(text));
}

void TCheckNewestVerWin::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    SetStatus(Text(TextId::g_String20_2));
    // Reopened during a check, the window keeps its memo and goes back to the checking buttons.
    if (worker_) {
        SetButtons(true, false);
        return;
    }
    // One snapshot is taken, so the test for null and the lines shown come from the same value.
    // Lines left by an earlier Check are replaced or cleared here.
    const NewVersionLines info = g_NewVersionInfo.load();
    if (info)
        memo_->setPlainText(JoinLines(*info));
    else
        memo_->clear();
    SetButtons(false, info != nullptr);
}

void TCheckNewestVerWin::ButtCheckClick() {
    SetStatus(Text(TextId::g_String20_3));
    // A stopped request still ending keeps writing its own file, which is
    // gone from the folder: this check's file is a new one.
    const std::string file = ListFile();
    plat::DeleteFile(file);
    std::unique_ptr<plat::TFileStream> stream =
        plat::TFileStream::TryOpen(file, plat::FileMode::Create);
    // The stream may be open although there is no address to fetch. It is closed before the
    // delete, so that no empty file stays behind.
    if (!stream || NewVersionListUrl.empty()) {
        stream.reset();
        plat::DeleteFile(file);
        SetButtons(false, false);
        SetStatus(Text(TextId::g_String20_5));
        return;
    }
    SetButtons(true, false);
    memo_->clear();
    SetStatus(Text(TextId::g_String20_4));
    // Stop turns Check on again at once, so a stopped worker can still be held here when the next
    // check begins.
    if (worker_)
        worker_->Abort();
    // Tells a late result from the current one. If check 1 is stopped and check 2 started, the
    // result of 1 arrives with number 1 while check_number_ is 2, and CheckEnded drops it.
    const uint64_t check = ++check_number_;
    std::weak_ptr<bool> alive = alive_;
    worker_ = std::make_shared<VersionListWorker>(
        NewVersionListUrl, std::move(stream),
        [this, alive, check](VersionListFetch::Result result) {
            // Widgets may be touched only on the user-interface thread, so the callback does no
            // more than post the result. The flag is tested inside the posted call, because the
            // window can be destroyed while the call waits in the queue.
            plat::UiQueue::Instance().PostCall([this, alive, check, result] {
                if (const std::shared_ptr<bool> live = alive.lock(); live && *live)
                    CheckEnded(check, result);
            });
        });
    worker_->Resume();
}

void TCheckNewestVerWin::CheckEnded(uint64_t check, VersionListFetch::Result result) {
    // This comes before anything else: a stale result must not reset the new worker or delete the
    // file the new check is writing.
    if (check != check_number_)
        return;
    worker_.reset();
    const std::string file = ListFile();
    const auto ready = [this] { SetButtons(false, false); };
    std::string bytes;
    // The tests run in order: the file is read only after a complete request, and its size is
    // checked only after a successful read. Failing one of them deletes the file and leaves Update
    // off.
    if (result.What != VersionListFetch::Outcome::Received || !plat::ReadFileBytes(file, bytes) ||
        static_cast<int64_t>(bytes.size()) > kMaxVersionListBytes) {
        plat::DeleteFile(file);
        ready();
        SetStatus(Text(TextId::g_String20_5));
        return;
    }
    // The bytes are in memory now, so the file is not needed for the reading below.
    plat::DeleteFile(file);
    SetStatus(Text(TextId::g_String20_7));
    const VersionListReading reading =
        ReadVersionList(bytes, kProgramVersion, Text(TextId::g_String20_6));
    // The memo stays empty, as ButtCheckClick left it.
    if (!reading.Valid) {
        ready();
        return;
    }
    if (reading.Newer)
        memo_->setPlainText(JoinLines(reading.Lines));
    else
        memo_->setPlainText(QString::fromStdString(Text(TextId::g_String20_8)));
    // Update is offered only for a newer version; otherwise the memo holds a single message.
    SetButtons(false, reading.Newer);
}

// worker_ is not reset here: CheckEnded does that when the result comes, unless a new check has
// replaced the worker first. The buttons are freed without waiting for it.
void TCheckNewestVerWin::ButtStopClick() {
    const bool running = worker_ != nullptr;
    if (running)
        worker_->Abort();
    SetButtons(false, false);
    if (running)
        SetStatus(Text(TextId::g_String20_1));
}

void TCheckNewestVerWin::ButtUpdateClick() {
    using qtp::MsgButtons;
    using qtp::MsgIcon;
    qtp::MessageBoxes& boxes = qtp::Dialogs().boxes;
    if (const int32_t running = g_RunningTaskQuan; running >= 1) {
        boxes.Show(std::to_string(running) + " " + Text(TextId::KV117String33), "", MsgButtons::Ok,
                   MsgIcon::Information);
        return;
    }
    if (boxes.Show(Text(TextId::g_String20_9), "", MsgButtons::YesNo, MsgIcon::Question) !=
        qtp::MsgResult::Yes)
        return;
    // The count is read again because tasks can start while the question is open. With 2 running,
    // the message begins with "2 " and the program is not closed.
    if (const int32_t running = g_RunningTaskQuan; running >= 1) {
        boxes.Show(std::to_string(running) + " " + Text(TextId::g_String1_39), "", MsgButtons::Ok,
                   MsgIcon::None);
        return;
    }
    if (OpenDownloadPage)
        OpenDownloadPage();
    // The dialog closes before the main window is asked to, and no member is used after
    // CloseMainWindow returns.
    accept();
    if (CloseMainWindow)
        CloseMainWindow();
}

void TCheckNewestVerWin::ButtExitClick() {
    accept();
}

} // namespace kv::ui
