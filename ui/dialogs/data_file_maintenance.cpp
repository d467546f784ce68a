/*
 * Runs a two-step wizard that replaces the program's loaded task data with an empty file. FormShow
 * puts it back to step 1, and step_ then decides what Next does: leave step 1 for one of two
 * second pages, or call Finish. Finish makes its refusals first, saves the file being left,
 * creates the new one and only then lets ResetTablesToEmptyFile clear the global tables, counters
 * and queues. The main window is refilled last, from the tables already reset.
 */
#include "ui/dialogs/data_file_maintenance.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/category_table.h"
#include "core/core_lock.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_verifier_stop.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/data_file_maintenance_listing.h"
#include "ui/dialogs/data_file_name_edit.h"

namespace kv::ui {

namespace {

using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

// ButtNext gets only its step 1 caption here. Its text depends on the step, so the methods that
// change pages set it again themselves.
std::vector<i18nqt::Assignment> DataFileMaintenanceTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV117String0)),
        Caption("CreateDataFileMode1", Key(TextId::KV117String1)),
        Caption("CreateDataFileMode2", Key(TextId::KV117String2)),
        Caption("CreateDataFileMode3", Key(TextId::KV117String3)),
        Caption("LabelFileName", Key(TextId::KV117String4)),
        Caption("StepLable1", Key(TextId::KV117String5) + " 1"),
        Caption("StepLable2", Key(TextId::KV117String5) + " 2"),
        Caption("LabelNewFileName", Key(TextId::KV117String6)),
        Caption("ButtNext", Key(TextId::KV117String22)),
        Caption("ButtPrev", Key(TextId::KV117String23)),
        Caption("ButtCancel", Key(TextId::VBC002)),
    };
}

// The name becomes the object name, the same one the caption assignments use to address a label,
// so the two spellings must agree. The parent owns the label.
QLabel* NamedLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The fourteen categories of a new data file: name, key, kind.
struct BuiltInCategory {
    const char* Name; // nullptr: the "Live Broadcast" text
    const char* Key;
    uint8_t Kind;
};
// The order here is the order of g_FileCategory after a reset. The first entry also inherits the
// folder of the old first category, so moving it changes which category gets that folder.
constexpr BuiltInCategory kNewFileCategories[] = {
    {"UnFinished", "UNFINISH", CATEGORY_KIND_FILTER},
    {"Normal", "NORMAL", CATEGORY_KIND_FILTER},
    {"Downloading", "DOWNLOADING", CATEGORY_KIND_FILTER},
    {"Merge", "Merge", CATEGORY_KIND_FILTER},
    {"Queue", "QUEUE", CATEGORY_KIND_FILTER},
    {"Scheduled", "SCHEDULED", CATEGORY_KIND_FILTER},
    {"Error", "ERROR", CATEGORY_KIND_FILTER},
    {"Downloaded", "DOWNLOADED", CATEGORY_KIND_FOLDER},
    {"History", "HISTORY", CATEGORY_KIND_HISTORY},
    {"Today", "TODAY", CATEGORY_KIND_HISTORY},
    {"Yesterday", "YESTERDAY", CATEGORY_KIND_HISTORY},
    {"Last Week", "LASTWEEK", CATEGORY_KIND_HISTORY},
    {"Recycle", "DELETED", CATEGORY_KIND_RECYCLE},
    {nullptr, "LiveStream", CATEGORY_KIND_LIVE},
};
// Broadcast groups get the ids 1 to 10; only 1 and 2 receive a name.
constexpr int32_t kBuiltInBroadcastCount = 10;

} // namespace

// The three pages start without a parent and pass to pages_ through addWidget further down. The
// controls take their page as parent, so the pages have to come first in the class, where the
// order of declaration sets the order of construction.
TDataFileMaintenance::TDataFileMaintenance(QWidget* parent)
    : QDialog(parent), pages_(new QStackedWidget(this)), step1_(new QWidget), step2a_(new QWidget),
      step2b_(new QWidget), mode1_(new QRadioButton(step1_)), mode2_(new QRadioButton(step1_)),
      mode3_(new QRadioButton(step1_)),
      labelFileName_(NamedLabel("LabelFileName", "Input data file name", step1_)),
      oldName_(new DataFileNameEdit("OldDataFileName", step1_)),
      newName_(new DataFileNameEdit("NewDataFileName", step2a_)),
      currentName_(new QLineEdit(step2a_)), infoTree_(new QTreeWidget(step2b_)),
      prev_(new QPushButton(QStringLiteral("Prev"), this)),
      next_(new QPushButton(QStringLiteral("Next"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("DataFileMaintenance"));
    setWindowTitle(QStringLiteral("Data File Maintenance"));
    step1_->setObjectName(QStringLiteral("CreateStep1"));
    step2a_->setObjectName(QStringLiteral("CreateStep2a"));
    step2b_->setObjectName(QStringLiteral("CreateStep2b"));

    mode1_->setObjectName(QStringLiteral("CreateDataFileMode1"));
    mode1_->setText(QStringLiteral("Create empty data file"));
    mode2_->setObjectName(QStringLiteral("CreateDataFileMode2"));
    mode2_->setText(QStringLiteral("Create data file base on other data file"));
    mode3_->setObjectName(QStringLiteral("CreateDataFileMode3"));
    mode3_->setText(QStringLiteral("Import from other data file"));
    mode2_->setEnabled(false);
    mode3_->setEnabled(false);
    labelFileName_->setEnabled(false);
    oldName_->SetActive(false);
    auto* step1 = new QVBoxLayout(step1_);
    step1->addWidget(NamedLabel("StepLable1", "Step 1", step1_));
    step1->addWidget(mode1_);
    step1->addWidget(mode2_);
    step1->addWidget(mode3_);
    step1->addWidget(labelFileName_);
    step1->addWidget(oldName_);
    step1->addStretch(1);

    currentName_->setObjectName(QStringLiteral("CurrentDataFileName"));
    currentName_->setReadOnly(true);
    auto* step2a = new QVBoxLayout(step2a_);
    step2a->addWidget(NamedLabel("StepLable2", "Step 2", step2a_));
    step2a->addWidget(NamedLabel("LabelNewFileName", "Input new data file name", step2a_));
    step2a->addWidget(newName_);
    step2a->addWidget(NamedLabel("CurrentDataFileNameLabel", "Current Data File:", step2a_));
    step2a->addWidget(currentName_);
    step2a->addStretch(1);

    infoTree_->setObjectName(QStringLiteral("DataFileInfoVST"));
    infoTree_->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Content")});
    auto* step2b = new QVBoxLayout(step2b_);
    step2b->addWidget(NamedLabel("StepLable3", "Step 2", step2b_));
    step2b->addWidget(
        NamedLabel("LabelSelectItems", "Select items which added to data file", step2b_));
    step2b->addWidget(infoTree_);

    pages_->addWidget(step1_);
    pages_->addWidget(step2a_);
    pages_->addWidget(step2b_);
    prev_->setObjectName(QStringLiteral("ButtPrev"));
    next_->setObjectName(QStringLiteral("ButtNext"));
    // Enter presses Next, in step 2 as well, where it finishes the wizard.
    next_->setDefault(true);
    cancel_->setObjectName(QStringLiteral("ButtCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(prev_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
    resize(460, 300);

    // The clicked signal comes from a user's click and not from setChecked, so FormShow has to set
    // the state of oldName_ itself when it selects mode1_.
    connect(mode1_, &QRadioButton::clicked, this, [this] { oldName_->SetActive(false); });
    connect(mode2_, &QRadioButton::clicked, this, [this] { oldName_->SetActive(true); });
    connect(mode3_, &QRadioButton::clicked, this, [this] { oldName_->SetActive(true); });
    connect(next_, &QPushButton::clicked, this, &TDataFileMaintenance::ButtNextClick);
    connect(prev_, &QPushButton::clicked, this, &TDataFileMaintenance::ButtPrevClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    i18nqt::RegisterFormAssignments("DataFileMaintenance", DataFileMaintenanceTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>("DataFileMaintenance", this);
}

// Defaulted here, where FormRegistration is a complete type that unique_ptr can delete.
TDataFileMaintenance::~TDataFileMaintenance() = default;

void TDataFileMaintenance::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// One dialog object can be shown repeatedly, so everything an earlier run left behind is put back:
// step, page, buttons, typed names and mode. The language comes first, and the captions that
// depend on the step are set after it.
void TDataFileMaintenance::FormShow() {
    i18nqt::ApplyLanguageToForm("DataFileMaintenance");
    step_ = 1;
    pages_->setCurrentWidget(step1_);
    prev_->setEnabled(false);
    next_->setText(QString::fromStdString(Text(TextId::KV117String22)));
    oldName_->SetText({});
    newName_->SetText({});
    mode1_->setChecked(true);
    oldName_->SetActive(false);
    currentName_->setText(QString::fromStdString(g_DataFileName));
}

// Only the page and the buttons go back. A name typed in step 2 is kept, since FormShow is what
// clears it.
void TDataFileMaintenance::ButtPrevClick() {
    pages_->setCurrentWidget(step1_);
    next_->setText(QString::fromStdString(Text(TextId::KV117String22)));
    prev_->setEnabled(false);
    step_ = 1;
}

void TDataFileMaintenance::ButtNextClick() {
    if (step_ == 1) {
        if (mode1_->isChecked())
            ShowStep2a();
        else
            ListOlderFile();
        return;
    }
    // When Finish returns false the dialog stays open on step 2 with the typed name, so the user
    // can correct it or cancel.
    if (mode1_->isChecked() && Finish())
        accept();
}

// Page, caption, Prev and step_ change together; ButtNextClick trusts step_ to match the page in
// view.
void TDataFileMaintenance::ShowStep2a() {
    pages_->setCurrentWidget(step2a_);
    next_->setText(QString::fromStdString(Text(TextId::KV117String21)));
    prev_->setEnabled(true);
    step_ = 2;
}

// Tests the named file in three stages: it exists, it is a task data file, and its contents can be
// listed. A failure at any stage shows its own message and leaves step 1 in place; the tree is
// cleared and refilled only after all three pass.
void TDataFileMaintenance::ListOlderFile() {
    const std::string name = oldName_->Text();
    if (!DataFileExists(name)) {
        ShowDataFileRefusal(Text(TextId::KV117String18));
        oldName_->Edit()->setFocus();
        return;
    }
    if (!IsTaskDataFile(name)) {
        ShowDataFileRefusal(Text(TextId::KV117String43) + ", " + Text(TextId::KV117String17));
        oldName_->Edit()->setFocus();
        return;
    }
    if (!ListDataFileContents(name)) {
        ShowDataFileRefusal(Text(TextId::KV117String19));
        return;
    }
    infoTree_->clear();
    // The numbers must match the Kind values set by the listing's record readers: 0 for tasks, 1
    // for proxies, 3 for FTP sites. The order here is only that of the tree.
    const std::pair<int32_t, const char*> roots[] = {
        {0, "Task Info"}, {3, "Ftp Site Info"}, {1, "Proxy Info"}};
    for (const auto& [kind, caption] : roots) {
        auto* root = new QTreeWidgetItem(infoTree_, {QString::fromLatin1(caption)});
        root->setCheckState(0, Qt::Unchecked);
        // The whole list is scanned once per root, so its records need no particular order.
        for (const TDataMaintInfo& info : g_DataMaintInfo) {
            if (info.Kind != kind)
                continue;
            auto* node = new QTreeWidgetItem(
                root, {QString::fromStdString(info.Item), QString::fromStdString(info.Content)});
            node->setCheckState(0, Qt::Unchecked);
            node->setToolTip(0, QString::fromStdString(info.Item + "\r\n" + info.Content));
        }
    }
    pages_->setCurrentWidget(step2b_);
    next_->setText(QString::fromStdString(Text(TextId::KV117String21)));
    prev_->setEnabled(true);
    step_ = 2;
}

// Returns true only after the switch is complete. The checks that can refuse come before the table
// reset, so a false return leaves the loaded tasks and categories as they were.
bool TDataFileMaintenance::Finish() {
    // Emptying the tables under running connections would corrupt their tasks.
    const int32_t running = g_RunningTaskQuan + g_LBRunningQuan;
    if (running > 0) {
        // Two running downloads and one running recording give a message that starts with 3.
        ShowDataFileRefusal(plat::IntToStr(running) + " " + Text(TextId::KV117String33));
        return false;
    }
    // Trimming first makes a name of blanks count as empty.
    std::string name = plat::Trim(newName_->Text());
    if (name.empty()) {
        ShowDataFileRefusal(Text(TextId::KV117String6));
        newName_->Edit()->setFocus();
        return false;
    }
    // The name is completed before the existence test, so that the test, the creation and the
    // stored setting all use the same path.
    name = WithDataFileExtension(InInstallFolder(name));
    if (DataFileExists(name) &&
        Dialogs().boxes.Show(Text(TextId::g_String1_97), "", MsgButtons::YesNo,
                             MsgIcon::Question) == MsgResult::No)
        return false;
    // Verifiers would write into the table that is about to be replaced.
    StopAllProxyVerifiers();
    // Changes not saved yet belong to the file being left.
    if (g_TaskDataChanged == 1 && !g_DataFileName.empty()) {
        if (!SaveDataFile(g_DataFileName, false)) {
            ShowDataFileRefusal(Text(TextId::g_String1_85));
            return false;
        }
        g_TaskDataChanged = 0;
    }
    // The file is created before the tables are cleared; if that fails, the old data is still
    // loaded.
    if (!CreateEmptyDataFile(name)) {
        ShowDataFileRefusal(Text(TextId::KV117String20));
        return false;
    }
    ResetTablesToEmptyFile(name);
    newName_->SetText(name);
    WriteDataFileSetting(name);
    // The callback is optional. It runs after the reset so that the lists it fills show the new
    // file's contents.
    if (RefillMainWindow)
        RefillMainWindow();
    return true;
}

// Changes memory only; the file itself is written by CreateEmptyDataFile beforehand. Finish has
// already made sure that nothing is running, so the running counters can simply be set to zero.
void TDataFileMaintenance::ResetTablesToEmptyFile(const std::string& name) {
    g_TaskTotalQuan = 0;
    g_RunningTaskQuan = 0;
    g_QueuedTaskQuan = 0;
    g_ScheduledTaskQuan = 0;
    g_ErrorTaskQuan = 0;
    g_RecycledTaskQuan = 0;

    g_LiveBroadcastInfo.Clear();
    for (int32_t id = 1; id <= kBuiltInBroadcastCount; ++id) {
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_GROUP;
        entry.ID = id;
        if (id == 1)
            entry.Name = Text(TextId::KV21String10);
        else if (id == 2)
            entry.Name = Text(TextId::KV50String10);
        g_LiveBroadcastInfo.Append(std::move(entry));
    }
    g_DataFileName = name;

    // Copied before Clear destroys the category that holds it; with no categories loaded it stays
    // empty.
    const std::string firstFolder =
        g_FileCategory.Count() > 0 ? g_FileCategory.At(1).Folder : std::string();
    g_FileCategory.Clear();
    for (const BuiltInCategory& c : kNewFileCategories) {
        KVFileCategory category;
        category.Name = c.Name != nullptr ? c.Name : Text(TextId::KV21String10);
        category.Key = c.Key;
        category.Kind = c.Kind;
        // Of the fourteen entries only Downloaded has the folder kind, so it alone is given its
        // fixed ID here.
        if (c.Kind == CATEGORY_KIND_FOLDER)
            category.ID = CATEGORY_ID_DOWNLOADED;
        g_FileCategory.Append(std::move(category));
    }
    // At counts from 1, so this is the UnFinished entry just appended.
    g_FileCategory.At(1).Folder = firstFolder;

    // The guard holds g_TaskLock until the function returns, so the five lists are emptied under
    // one lock.
    CoreLockGuard lock(g_TaskLock);
    g_RunningTasks.Clear();
    g_TaskQueue.Clear();
    g_LBRunningTasks.Clear();
    g_LBTaskQueue.Clear();
    g_ScheduledLBList.Clear();
}

} // namespace kv::ui
