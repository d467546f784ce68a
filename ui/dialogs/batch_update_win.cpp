/*
 * Applies a thread count, a category or both to the tasks listed in Tasks. Each showing refills
 * the category list and clears both check boxes, so nothing carries over from the last use. OK
 * first turns the category text into a key, which may add a new category, and only then takes
 * g_TaskLock and writes the tasks. After that it marks the task data changed and closes. Clipboard
 * watching is off while the dialog is shown.
 */
#include "ui/dialogs/batch_update_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "core/category_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/category_dialog_links.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "BatchUpdateWin";
constexpr int kFewestThreads = 1;
constexpr int kMostThreads = 10;
// The spin box accepts values up to this limit, but ThreadsQuanExit pulls anything above
// kMostThreads back: 25 becomes 10.
constexpr int kDesignedMostThreads = 100;
// As long as the category dialog lets a name be.
constexpr int kNameLength = 50;

// The names must equal the object names set in the constructor. ChkCategory has no entry here.
std::vector<i18nqt::Assignment> BatchUpdateWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV30String10)),
        Caption("ChkThreads", Key(TextId::BLC007)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtClose", Key(TextId::KV117String37)),
    };
}

// Upper-cases both sides, so "Music" and "MUSIC" count as the same key or name.
bool SameText(const std::string& a, const std::string& b) {
    return plat::UpperCase(a) == plat::UpperCase(b);
}

// False for empty text, which all_of alone would report as true.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether some category, built-in or not, removed or not, holds the key.
bool KeyInUse(const std::string& key) {
    // Records are numbered from 1, so the loop includes count itself.
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n)
        if (SameText(g_FileCategory.At(n).Key, key))
            return true;
    return false;
}

bool InRecycleBin(const DownTaskInfo& t) {
    return SameText(t.Category, kDeletedCategory);
}

} // namespace

TBatchUpdateWin::TBatchUpdateWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, BatchUpdateWinTexts());
    setWindowTitle(QStringLiteral("Batch Update"));

    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    ChkThreads = Named(new QCheckBox(QStringLiteral("Threads")), "ChkThreads");
    ThreadsQuan = Named(new QSpinBox, "ThreadsQuan");
    ThreadsQuan->setRange(kFewestThreads, kDesignedMostThreads);
    ThreadsQuan->setValue(kFewestThreads);
    ChkCategory = Named(new QCheckBox(QStringLiteral("Category")), "ChkCategory");
    CategoryCombo = Named(new QComboBox, "CategoryCombo");
    CategoryCombo->setEditable(true);
    // Pressing Enter in the edit field must not add an item; a new category is made only by OK, in
    // CategoryKeyFor.
    CategoryCombo->setInsertPolicy(QComboBox::NoInsert);
    CategoryCombo->lineEdit()->setMaxLength(kNameLength);
    CategoryCombo->setMinimumContentsLength(20);
    grid->addWidget(ChkThreads, 0, 0);
    grid->addWidget(ThreadsQuan, 0, 1, Qt::AlignLeft);
    grid->addWidget(ChkCategory, 1, 0);
    grid->addWidget(CategoryCombo, 1, 1);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    root->addStretch(1);
    std::tie(ButtOK, ButtClose) = AddButtonRow(root, "ButtOK", "OK", "ButtClose", "Cancel");
    ButtOK->setDefault(true);
    resize(340, sizeHint().height());

    // clicked is emitted for the user's clicks but not for setChecked, which is why FormShow calls
    // both handlers itself after clearing the boxes.
    connect(ChkThreads, &QCheckBox::clicked, this, [this] { ChkThreadsClick(); });
    connect(ChkCategory, &QCheckBox::clicked, this, [this] { ChkCategoryClick(); });
    // The handler may call setValue, which emits valueChanged again; the second pass finds the
    // value in range and stops there.
    connect(ThreadsQuan, &QSpinBox::valueChanged, this, [this] { ThreadsQuanExit(); });
    connect(ThreadsQuan, &QSpinBox::editingFinished, this, [this] { ThreadsQuanExit(); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TBatchUpdateWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Resetting the form then would lose what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TBatchUpdateWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

void TBatchUpdateWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    // The one instance is reused, so the old items must go before the table is read again.
    CategoryCombo->clear();
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVFileCategory& c = g_FileCategory.At(n);
        // The record number travels as item data because skipped records make it differ from the
        // list position: with record 2 removed and 1 and 3 listed, record 3 sits at index 1.
        if (c.Kind == CATEGORY_KIND_FOLDER && c.Removed == 0)
            CategoryCombo->addItem(QString::fromStdString(c.Name), n);
    }
    // A combo box selects the first item added to it when empty, so the selection and the text are
    // cleared to make the user choose.
    CategoryCombo->setCurrentIndex(-1);
    CategoryCombo->setEditText(QString());
    ChkThreads->setChecked(false);
    ChkCategory->setChecked(false);
    ChkThreadsClick();
    ChkCategoryClick();
}

void TBatchUpdateWin::ChkThreadsClick() {
    ThreadsQuan->setEnabled(ChkThreads->isChecked());
    // OK needs at least one ticked box. Both click handlers work this out from the two boxes, so
    // their order does not matter.
    ButtOK->setEnabled(ChkThreads->isChecked() || ChkCategory->isChecked());
}

void TBatchUpdateWin::ChkCategoryClick() {
    CategoryCombo->setEnabled(ChkCategory->isChecked());
    ButtOK->setEnabled(ChkThreads->isChecked() || ChkCategory->isChecked());
}

void TBatchUpdateWin::ThreadsQuanExit() {
    const int value = ThreadsQuan->value();
    const int held = std::clamp(value, kFewestThreads, kMostThreads);
    if (held != value)
        ThreadsQuan->setValue(held);
}

void TBatchUpdateWin::Refuse(const std::string& message, QWidget* box) {
    ShowPlainMessage(message);
    box->setFocus();
}

// Tries the built-in folder, then the listed names, then a new category. The name must not be
// empty, since its first character is read; ButtOKClick makes sure of that.
std::string TBatchUpdateWin::CategoryKeyFor(const std::string& name) {
    // The built-in folder keeps the text as typed: keys are compared
    // without regard to case.
    if (plat::UpperCase(name) == "DOWNLOADED")
        return name;
    for (int i = 0; i < CategoryCombo->count(); ++i) {
        if (!SameText(CategoryCombo->itemText(i).toStdString(), name))
            continue;
        // The key of a listed category can differ from its name, so the key is read from the
        // record. If the record is not found, the search goes on.
        if (const KVFileCategory* c = g_FileCategory.Find(CategoryCombo->itemData(i).toInt()))
            return c->Key;
    }
    // A new category is keyed by its name, so the name must not be a key
    // that already means something: a category's key, a broadcast's ("!"),
    // an FTP site's ("@") or the decimal ID a later category will get.
    if (name.front() == '!' || name.front() == '@' || AllDigits(name) || KeyInUse(name)) {
        Refuse("Can not use " + name + ", please use other name", CategoryCombo);
        return {};
    }
    KVFileCategory entry;
    entry.Name = name;
    entry.Key = name;
    entry.ID = GetMaxCategoryId() + 1;
    entry.ParentID = CATEGORY_ID_DOWNLOADED;
    entry.Kind = CATEGORY_KIND_FOLDER;
    entry.Folder = DefaultDownToPath;
    // The entry is moved away here, so the lines below use name and the returned record number
    // instead.
    const int32_t number = g_FileCategory.Append(std::move(entry));
    CategoryDialogLinks& tree = GetCategoryDialogLinks();
    // The category is already in the table at this point; without a parent node only the tree
    // entry is left out.
    if (CategoryNode* parent = tree.FirstNodeOfCategoryId(CATEGORY_ID_DOWNLOADED))
        tree.AddNode(parent, number, name, name, CATEGORY_KIND_FOLDER);
    return name;
}

void TBatchUpdateWin::ButtOKClick() {
    const bool threads = ChkThreads->isChecked();
    const bool category = ChkCategory->isChecked();
    if (threads && ThreadsQuan->value() < kFewestThreads)
        return Refuse("Threads value error", ChkThreads);
    // Trimming makes a name of spaces count as empty.
    const std::string name = plat::Trim(CategoryCombo->currentText().toStdString());
    if (category && name.empty())
        return Refuse("Please select Category", ChkCategory);
    const int n = std::clamp(ThreadsQuan->value(), kFewestThreads, kMostThreads);
    std::string key;
    if (category) {
        // Settled before the lock is taken, because this call can open a message box and change
        // the category tree. A refusal returns with no task changed.
        key = CategoryKeyFor(name);
        if (key.empty())
            return;
    }
    {
        CoreLockGuard lock(g_TaskLock);
        for (const int32_t task : Tasks) {
            // Numbers below 1 and tasks no longer found are skipped. The status is read under the
            // lock, so a task that began running after it was selected is left alone too.
            DownTaskInfo* t = task > 0 ? g_DownTaskInfo.Find(task) : nullptr;
            if (t == nullptr || IsRunningStatus(t->TaskStatus) ||
                t->TaskStatus == TASK_STATUS_MERGING)
                continue;
            if (threads) {
                t->ZibsQuan = n;
                // Keeps one log per connection: going from 8 to 3 drops the last five, and going
                // from 3 to 8 appends five new ones.
                t->ZibDownLogs.resize(static_cast<size_t>(n));
            }
            // A task in the recycle bin stays there, counted, and goes back
            // to the new category when restored.
            if (category && InRecycleBin(*t))
                t->OldCategory = key;
            else if (category)
                t->Category = key;
        }
    }
    g_TaskDataChanged = 1;
    accept();
}

TBatchUpdateWin& BatchUpdateWin() {
    static QPointer<TBatchUpdateWin> instance;
    // QPointer turns null when the main window deletes its child dialog, so a later call makes a
    // new one instead of using a dead pointer.
    if (instance.isNull())
        instance = new TBatchUpdateWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
