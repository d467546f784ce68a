/*
 * Gets a usable task data file from the user at start-up, either by creating an empty one or by
 * loading an existing one. The radio buttons drive SelectMode, which enables one name edit and
 * disables the other, and OK branches on the first radio button to CreateChosenFile or
 * OpenChosenFile. Both return false after a refusal box, which leaves the dialog open for another
 * try. On success they have set g_DataFileName and cleared g_DataFileDialogCancelled, and then the
 * name goes to kv.ini and the dialog is accepted. FormShow has to run before exec, because it
 * fills in the default name and picks the starting mode.
 */
#include "ui/dialogs/data_file_miss_win.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "core/data_file.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/data_file_name_edit.h"

namespace kv::ui {

namespace {

using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

// The first argument of each entry has to match an objectName set in the constructor; renaming a
// widget there means changing it here too.
std::vector<i18nqt::Assignment> DataFileMissWinTexts() {
    using namespace i18nqt;
    return {
        Caption("MissDataFileLable", Key(TextId::KV117String7)),
        Caption("OpenDataFileMode1", Key(TextId::KV117String8)),
        Caption("OpenDataFileMode2", Key(TextId::KV117String9)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::VBC002)),
    };
}

} // namespace

TDataFileMissWin::TDataFileMissWin()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      missLabel_(new QLabel(this)), mode1_(new QRadioButton(this)), mode2_(new QRadioButton(this)),
      newName_(new DataFileNameEdit("NewDataFileName", this)),
      openName_(new DataFileNameEdit("DataFileName", this)), ok_(new QPushButton(this)),
      cancel_(new QPushButton(this)) {
    setObjectName(QStringLiteral("DataFileMissWin"));
    setWindowTitle(QStringLiteral("Kestrovane"));
    missLabel_->setObjectName(QStringLiteral("MissDataFileLable"));
    missLabel_->setText(QStringLiteral("Can not find data file, please select below"));
    mode1_->setObjectName(QStringLiteral("OpenDataFileMode1"));
    mode1_->setText(QStringLiteral("Create new data file"));
    mode2_->setObjectName(QStringLiteral("OpenDataFileMode2"));
    mode2_->setText(QStringLiteral("Open Exist Data File"));
    ok_->setObjectName(QStringLiteral("ButtOK"));
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    cancel_->setObjectName(QStringLiteral("ButtCancel"));
    cancel_->setText(QStringLiteral("Cancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(missLabel_, 0, 0, 1, 2);
    grid->addWidget(mode1_, 1, 0, 1, 2);
    grid->addWidget(newName_, 2, 1);
    grid->addWidget(mode2_, 3, 0, 1, 2);
    grid->addWidget(openName_, 4, 1);
    // The empty first column indents the name edits under their radio buttons.
    grid->setColumnMinimumWidth(0, 16);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 5, 0, 1, 2);
    resize(420, 200);

    // clicked comes from the user's action, not from setChecked, so code that switches the mode
    // has to call SelectMode itself, as FormShow does.
    connect(mode1_, &QRadioButton::clicked, this, [this] { SelectMode(true); });
    connect(mode2_, &QRadioButton::clicked, this, [this] { SelectMode(false); });
    connect(ok_, &QPushButton::clicked, this, &TDataFileMissWin::ButtOKClick);
    connect(cancel_, &QPushButton::clicked, this, &TDataFileMissWin::ButtCancelClick);

    i18nqt::RegisterFormAssignments("DataFileMissWin", DataFileMissWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>("DataFileMissWin", this);
}

// Defined here because the header only forward-declares FormRegistration, and unique_ptr needs the
// complete type to delete it.
TDataFileMissWin::~TDataFileMissWin() = default;

void TDataFileMissWin::ShowModal() {
    FormShow();
    exec();
}

void TDataFileMissWin::FormShow() {
    i18nqt::ApplyLanguageToForm("DataFileMissWin");
    // Reset on each showing, so that Created() does not report a file made during an earlier one.
    created_ = false;
    newName_->SetText(g_InstallDir + "\\default.kvt");
    mode1_->setChecked(true);
    SelectMode(true);
}

void TDataFileMissWin::SelectMode(bool create) {
    newName_->SetActive(create);
    openName_->SetActive(!create);
}

// The setting is written after the chosen branch has succeeded, so a refused name does not reach
// kv.ini.
void TDataFileMissWin::ButtOKClick() {
    const bool done = mode1_->isChecked() ? CreateChosenFile() : OpenChosenFile();
    if (!done)
        return;
    // Takes the global rather than the edit's text, because the global holds the completed name
    // with its folder.
    WriteDataFileSetting(g_DataFileName);
    accept();
}

void TDataFileMissWin::ButtCancelClick() {
    g_DataFileDialogCancelled = 1;
    // Calls done directly: reject() is overridden to come back to this method, so calling it here
    // would recurse without end.
    done(QDialog::Rejected);
}

// Sends Escape and a window close through the Cancel path, so that the cancelled flag is set for
// them as well.
void TDataFileMissWin::reject() {
    ButtCancelClick();
}

// Completes the name, asks before replacing a file, then creates it. A typed "tasks" becomes
// "tasks.kvt" in the installation folder.
bool TDataFileMissWin::CreateChosenFile() {
    std::string name = newName_->Text();
    if (name.empty()) {
        ShowDataFileRefusal(Text(TextId::KV21String12));
        newName_->Edit()->setFocus();
        return false;
    }
    name = WithDataFileExtension(InInstallFolder(name));
    // The completed name goes back into the edit, so the user sees which file the question or
    // refusal below is about.
    newName_->SetText(name);
    // The question comes up only for a name that already exists; an answer other than Yes leaves
    // that file as it is and returns to the edit.
    if (DataFileExists(name) &&
        Dialogs().boxes.Show(Text(TextId::g_String1_97), "", MsgButtons::YesNo,
                             MsgIcon::Question) != MsgResult::Yes) {
        newName_->Edit()->setFocus();
        return false;
    }
    if (!CreateEmptyDataFile(name)) {
        ShowDataFileRefusal(Text(TextId::KV117String15));
        newName_->Edit()->setFocus();
        return false;
    }
    g_DataFileDialogCancelled = 0;
    g_DataFileName = name;
    created_ = true;
    return true;
}

// Checks run from cheap to costly: empty name, missing file, wrong kind of file, then the load
// itself. Unlike CreateChosenFile this appends no extension, so a typed name has to carry its own.
bool TDataFileMissWin::OpenChosenFile() {
    // Returns false so that a failed check can show its message, put the focus back and leave the
    // method in one statement.
    const auto refuse = [this](const std::string& text) {
        ShowDataFileRefusal(text);
        openName_->Edit()->setFocus();
        return false;
    };
    try {
        std::string name = plat::Trim(openName_->Text());
        if (name.empty())
            return refuse(Text(TextId::KV21String12));
        name = InInstallFolder(name);
        if (!DataFileExists(name))
            return refuse(Text(TextId::KV117String16));
        if (!IsTaskDataFile(name))
            return refuse(Text(TextId::KV117String43) + ", " + Text(TextId::KV117String17));
        g_DataFileDialogCancelled = 0;
        g_DataFileName = name;
        // The task counters start from zero for the file about to be loaded.
        g_TaskTotalQuan = 0;
        g_RunningTaskQuan = 0;
        g_QueuedTaskQuan = 0;
        g_ScheduledTaskQuan = 0;
        g_ErrorTaskQuan = 0;
        if (!LoadDataFile(name))
            return refuse("Open file error, please select other file");
        // created_ stays false here, which is how Created() tells a loaded file from a new one.
        return true;
    } catch (...) {
        // An exception from the checks or the load ends as an ordinary refusal, so the dialog
        // stays usable.
        return refuse("Open file error, please select other file");
    }
}

} // namespace kv::ui
