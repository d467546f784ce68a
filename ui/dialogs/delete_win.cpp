/*
 * Confirms and carries out the final deletion of tasks, either a handed-over selection or the
 * whole recycle bin. OpenDeleteWin takes the selection out of a static list and runs the dialog;
 * FormShow counts what can be deleted, and ButtOKClick makes the pass over the same Rows.
 * Clipboard watching is switched off while the dialog is up and back on in done, through which
 * both accept and reject pass. The pass runs on the dialog's own thread and pumps events as it
 * goes, so running_ guards against closing in the middle.
 */
#include "ui/dialogs/delete_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_delete.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "DeleteWin";
// The most lines of kept files the closing message names; Memo1 holds all.
constexpr size_t kMessageLines = 20;

std::vector<i18nqt::Assignment> DeleteWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::FTitle)),
        Caption("ButtOK", Key(TextId::FBC001)),
        Caption("ButtCancel", Key(TextId::FBC002)),
        Caption("chkDeleteFile", Key(TextId::FCC001)),
        Caption("DeleteSubFolderAndFile", Key(TextId::KV21String1)),
    };
}

// Holds the selection between HandOverSelectedForDelete and OpenDeleteWin; a function-local static
// is built on first use.
std::vector<int32_t>& HandedOver() {
    static std::vector<int32_t> tasks;
    return tasks;
}

// Builds one line such as "File not deleted: <path> (<reason>)"; a Failed result gets the other
// wording, and callers pass Kept or Failed results only.
std::string KeptLine(const TaskFileRemovalResult& r) {
    const std::string verb =
        r.Result == FileRemoval::Failed ? "Delete file failed: " : "File not deleted: ";
    return verb + r.Path + " (" + r.Reason + ")";
}

} // namespace

TDeleteWin::TDeleteWin(int32_t mode, std::vector<int32_t> selected, QWidget* parent)
    : QDialog(parent), Mode(mode), selected_(std::move(selected)),
      deleteFileCount_(new QLabel(this)),
      chkDeleteFile_(new QCheckBox(QStringLiteral("Also move downloaded file?"), this)),
      deleteSubFolderAndFile_(new QCheckBox(
          QStringLiteral("Delete Sub-Folders and Files when delete Ftp Folder"), this)),
      deleteProcess_(new QLabel(this)), memo1_(new QPlainTextEdit(this)),
      ok_(new QPushButton(QStringLiteral("&OK"), this)),
      cancel_(new QPushButton(QStringLiteral("&Cancel"), this)) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Delete"));
    deleteFileCount_->setObjectName(QStringLiteral("DeleteFileCount"));
    chkDeleteFile_->setObjectName(QStringLiteral("chkDeleteFile"));
    deleteSubFolderAndFile_->setObjectName(QStringLiteral("DeleteSubFolderAndFile"));
    deleteProcess_->setObjectName(QStringLiteral("DeleteProcess"));
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    memo1_->setMaximumHeight(80);
    ok_->setObjectName(QStringLiteral("ButtOK"));
    cancel_->setObjectName(QStringLiteral("ButtCancel"));
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(deleteProcess_, 1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(deleteFileCount_);
    layout->addWidget(chkDeleteFile_);
    layout->addWidget(deleteSubFolderAndFile_);
    layout->addWidget(memo1_);
    layout->addLayout(buttons);
    resize(420, 220);
    connect(deleteSubFolderAndFile_, &QCheckBox::clicked, this,
            &TDeleteWin::DeleteSubFolderAndFileClick);
    connect(ok_, &QPushButton::clicked, this, &TDeleteWin::ButtOKClick);
    connect(cancel_, &QPushButton::clicked, this, &TDeleteWin::ButtCancelClick);
    i18nqt::RegisterFormAssignments(kFormName, DeleteWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>(kFormName, this);
}

TDeleteWin::~TDeleteWin() = default;

// The fields are filled before the base class handles the event, so the dialog appears with its
// count in place.
void TDeleteWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// reject() ends up here with Rejected, so this one test covers Escape, the close box and Cancel.
// Ignoring the call keeps the dialog alive while ButtOKClick is still using its widgets.
void TDeleteWin::done(int result) {
    // Escape or the close box during the pass: the pass ends the dialog.
    if (running_ && result == QDialog::Rejected)
        return;
    g_WatchClipboard = 1;
    QDialog::done(result);
}

// Returns a copy, so a loop over it is not disturbed when deleting tasks changes the recycle bin.
// Mode 1 asks for the bin's content afresh on each call.
std::vector<int32_t> TDeleteWin::Rows() const {
    return Mode == 1 ? RecycleBinTasks() : selected_;
}

void TDeleteWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    deleteProcess_->clear();
    memo1_->clear();
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    Count = 0;
    Urls.clear();
    const DeleteMode mode = Mode == 1 ? DeleteMode::RecycleBin : DeleteMode::Selected;
    for (int32_t task : Rows()) {
        // Tasks that may not be deleted in this mode are left out of both the count and Urls.
        if (!TaskDeletable(task, mode))
            continue;
        ++Count;
        // The lock covers reading the task's Url and is released at the end of each round, not
        // held over the whole loop.
        CoreLockGuard lock(g_TaskLock);
        Urls.push_back(g_DownTaskInfo.At(task).Url);
    }
    deleteFileCount_->setText(QString::fromStdString(
        Text(TextId::g_String6_1) + " " + plat::IntToStr(Count) + " " + Text(TextId::g_String6_2)));
    deleteSubFolderAndFile_->setChecked(DeleteSubFolderAndFile == 1);
}

// Writes the shared setting at once, so the choice stays even when the dialog is then cancelled.
void TDeleteWin::DeleteSubFolderAndFileClick() {
    DeleteSubFolderAndFile = deleteSubFolderAndFile_->isChecked() ? 1 : 0;
}

void TDeleteWin::ButtOKClick() {
    // Both buttons go dead first, because processEvents below would otherwise let a second click
    // start another pass inside this one.
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    const DeleteMode mode = Mode == 1 ? DeleteMode::RecycleBin : DeleteMode::Selected;
    // Read once before the loop: the check box stays live during the pass, and changing it must
    // not affect the tasks still to come.
    const bool deleteFile = chkDeleteFile_->isChecked();
    std::vector<std::string> kept;
    int32_t handled = 0;
    running_ = true;
    for (int32_t task : Rows()) {
        // A new empty optional per task, so that one task's file result cannot be taken for the
        // next one's.
        std::optional<TaskFileRemovalResult> file;
        DeleteTaskForGood(task, mode, deleteFile, file);
        if (file && (file->Result == FileRemoval::Kept || file->Result == FileRemoval::Failed)) {
            kept.push_back(KeptLine(*file));
            memo1_->appendPlainText(QString::fromStdString(kept.back()));
        }
        ++handled;
        deleteProcess_->setText(QString::fromStdString(Text(TextId::g_String6_3) + " " +
                                                       plat::IntToStr(handled) + "/" +
                                                       plat::IntToStr(Count)));
        // Lets the progress text and memo repaint between tasks. It also delivers Escape and close
        // requests, which done drops while running_ is set.
        QApplication::processEvents();
        QThread::msleep(2);
    }
    running_ = false;
    // The totals are recounted once after the pass rather than per task, and before the status
    // counters are refreshed.
    RecountTotalTasks();
    GetWindowServices().UpdateStatusCounters();
    g_TaskDataChanged = 1;
    if (!kept.empty()) {
        std::string text =
            plat::IntToStr(static_cast<int64_t>(kept.size())) +
            (kept.size() == 1 ? " file was not deleted:" : " files were not deleted:");
        // With 23 kept files the message names the first 20 and ends with "..."; with exactly 20
        // it names them all without the dots.
        for (size_t i = 0; i < kept.size() && i < kMessageLines; ++i)
            text += "\n" + kept[i];
        if (kept.size() > kMessageLines)
            text += "\n...";
        qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Warning);
    }
    accept();
}

void TDeleteWin::ButtCancelClick() {
    reject();
}

void HandOverSelectedForDelete(std::vector<int32_t> tasks) {
    HandedOver() = std::move(tasks);
}

void OpenDeleteWin(int32_t mode) {
    std::vector<int32_t> selected;
    // The swap empties the static list in either mode, so an old selection cannot turn up in a
    // later call. Mode 1 then ignores what was taken.
    selected.swap(HandedOver());
    TDeleteWin dialog(mode, mode == 1 ? std::vector<int32_t>{} : std::move(selected),
                      QApplication::activeWindow());
    dialog.exec();
}

} // namespace kv::dialogs
