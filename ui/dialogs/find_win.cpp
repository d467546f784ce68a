/*
 * Runs a linear, case-insensitive search over the task table and lists the hits as task numbers in
 * a flat two-column model. OK or Enter leads to ButtOKClick, which checks the text, clears the old
 * rows if asked and calls Search. Search tests one task at a time under g_TaskLock and, between
 * batches, adds rows and serves events, so the dialog's own handlers can run inside it; searching_
 * and stopRequested_ keep that in order. The URL and pictures of a row are looked up in
 * g_DownTaskInfo when the view asks for them. Showing the dialog sets g_WatchClipboard to 0 and
 * hiding it sets it back to 1.
 */
#include "ui/dialogs/find_win.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

// Registration, text assignments and ApplyLanguageToForm all use this one name; they have to agree
// for the dialog to get its texts.
constexpr const char* kFormName = "FindWin";
constexpr int kPictureColumnWidth = 40;
constexpr int kUrlColumnWidth = 400;
// The progress and the new rows are shown, and the window's messages
// served, after every this many tasks: often enough to look continuous and
// to keep the window answering, rarely enough to cost next to nothing per
// task.
constexpr int32_t kTasksBetweenRefreshes = 1024;

// The quoted names are those the constructor gives its controls, so a rename has to be made in
// both places. KV31String9 serves the window caption, the label and, in Search, the progress line.
std::vector<i18nqt::Assignment> FindWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV31String9) + "..."),
        Caption("LabelFind", Key(TextId::KV31String9)),
        Caption("GBoxSearchFields", Key(TextId::KV31String10)),
        Caption("CboxClearOldSearchResult", Key(TextId::KV31String11)),
        Caption("RButURL", Key(TextId::A1LC105)),
        Caption("RButFileName", Key(TextId::A1LC100)),
        Caption("RButMemo", Key(TextId::A1LC106)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::NBC002)),
        Column("FindResultVST", 1, Literal("URL")),
    };
}

// Folds A to Z only; other bytes, such as those of UTF-8 letters beyond ASCII, are compared as
// they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `lowered` (already lower-cased) occurs in `text` lower-cased.
bool Holds(const std::string& text, std::string_view lowered) {
    // Characters are folded during the comparison, so no lowered copy of `text` is made per task.
    // An empty `text` gives false, because its begin is its end.
    return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(),
                       [](char a, char b) { return Lower(a) == b; }) != text.end();
}

} // namespace

// The result rows: one task number each, two columns (picture, URL).
class FindResultModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    const std::vector<int32_t>& Tasks() const { return tasks_; }
    // Points at the dialog's TaskPictures member rather than holding a copy, so pictures set after
    // construction still take effect. While the function is empty, data() gives no icons.
    std::function<QIcon(int)>* Pictures = nullptr;

    // The reset also makes the view drop its selection, so no selected index outlives the rows it
    // pointed to.
    void Clear() {
        beginResetModel();
        tasks_.clear();
        endResetModel();
    }
    void Append(const std::vector<int32_t>& more) {
        // Without this return an empty batch would announce a range whose last row lies before its
        // first.
        if (more.empty())
            return;
        const int first = static_cast<int>(tasks_.size());
        // The range is inclusive and counted before the insertion: with 3 rows present and 2 more
        // coming it is 3 to 4. Unlike a reset, an insertion keeps the user's selection while a
        // search is still adding rows.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
        tasks_.insert(tasks_.end(), more.begin(), more.end());
        endInsertRows();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 2)
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Only the invisible root has rows. Giving the count for a valid parent too would make
        // each row look like a branch holding the whole list again.
        return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant data(const QModelIndex& at, int role) const override {
        if (!at.isValid())
            return {};
        const int32_t task = tasks_[static_cast<size_t>(at.row())];
        if (role == Qt::DisplayRole && at.column() == 1) {
            // The task is looked up at each call, so a repainted row follows later changes of its
            // task; a number that isn't found gives an empty URL.
            const DownTaskInfo* t = g_DownTaskInfo.Find(task);
            return t != nullptr ? QString::fromStdString(t->Url) : QString();
        }
        if (role == Qt::DecorationRole && Pictures != nullptr && *Pictures) {
            const int picture = TFindWin::RowPicture(task, at.column());
            if (picture >= 0)
                return (*Pictures)(picture);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
            return headers_[section];
        return {};
    }
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override {
        // The default role of setHeaderData is EditRole, which is refused here: a caller has to
        // pass DisplayRole to change a header.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 2)
            return false;
        headers_[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    std::vector<int32_t> tasks_;
    QString headers_[2] = {QString(), QStringLiteral("URL")};
};

// The literals set here are what the controls carry until FormShow applies the current language at
// the first show.
TFindWin::TFindWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, FindWinTexts());
    setWindowTitle(QStringLiteral("Find..."));

    LabelFind = Named(new QLabel(QStringLiteral("Find")), "LabelFind");
    SearchKVTaskBy = Named(new QComboBox, "SearchKVTaskBy");
    SearchKVTaskBy->setEditable(true);
    // Keeps Enter from adding the typed text to the drop-down list.
    SearchKVTaskBy->setInsertPolicy(QComboBox::NoInsert);
    LabelFind->setBuddy(SearchKVTaskBy);
    GBoxSearchFields = Named(new QGroupBox(QStringLiteral("Search Fields")), "GBoxSearchFields");
    RButURL = Named(new QCheckBox(QStringLiteral("URL")), "RButURL");
    RButFileName = Named(new QCheckBox(QStringLiteral("File Name")), "RButFileName");
    RButMemo = Named(new QCheckBox(QStringLiteral("Memo")), "RButMemo");
    auto* fields = new QHBoxLayout(GBoxSearchFields);
    for (QCheckBox* box : {RButURL, RButFileName, RButMemo})
        fields->addWidget(box);
    fields->addStretch(1);
    FindProgress = Named(new QLabel, "FindProgress");
    ButtOK = Named(new QPushButton(QStringLiteral("OK")), "ButtOK");
    ButtOK->setDefault(true);
    ButtCancel = Named(new QPushButton(QStringLiteral("Cancel")), "ButtCancel");
    // Push buttons in a dialog are auto-default; switched off here, so Enter doesn't become Cancel
    // when that button has the focus.
    ButtCancel->setAutoDefault(false);
    CboxClearOldSearchResult =
        Named(new QCheckBox(QStringLiteral("Clear old search result before new search")),
              "CboxClearOldSearchResult");
    // Set only here, so the user's choice lasts from one showing of the dialog to the next.
    CboxClearOldSearchResult->setChecked(true);

    results_ = new FindResultModel(this);
    results_->Pictures = &TaskPictures;
    FindResultVST = Named(new QTreeView, "FindResultVST");
    FindResultVST->setModel(results_);
    FindResultVST->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which matters for long result lists;
    // it holds only while the rows are equally high.
    FindResultVST->setUniformRowHeights(true);
    FindResultVST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FindResultVST->setSelectionBehavior(QAbstractItemView::SelectRows);
    FindResultVST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FindResultVST->header()->setStretchLastSection(true);
    FindResultVST->setColumnWidth(0, kPictureColumnWidth);
    FindResultVST->setColumnWidth(1, kUrlColumnWidth);

    auto* search = new QHBoxLayout;
    search->addWidget(LabelFind);
    search->addWidget(SearchKVTaskBy, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtOK);
    buttons->addWidget(ButtCancel);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(GBoxSearchFields);
    left->addWidget(FindProgress);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(FindResultVST, 1);
    root->addWidget(CboxClearOldSearchResult);
    resize(520, 420);

    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
    SearchKVTaskBy->lineEdit()->installEventFilter(this);
    connect(FindResultVST, &QTreeView::doubleClicked, this, [this] { FindResultVSTDblClick(); });
}

TFindWin::~TFindWin() = default;

const std::vector<int32_t>& TFindWin::Results() const {
    return results_->Tasks();
}

bool TFindWin::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the search box searches, once: the box's own handling would
    // also press the default button.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ButtOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFindWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimized window.
    // Running FormShow for those would wipe the text being typed.
    if (!event->spontaneous())
        FormShow();
}

void TFindWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The running loop sees the flag once processEvents returns. With no search under way this
    // stores false.
    if (!event->spontaneous()) {
        // A search still running ends with the dialog.
        stopRequested_ = searching_;
        g_WatchClipboard = 1;
    }
}

// Starts a new search form: empty text, URL ticked. The other two field boxes and the rows of the
// last search stay as they were.
void TFindWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    RButURL->setChecked(true);
    SearchKVTaskBy->setEditText(QString());
    SearchKVTaskBy->setFocus();
}

// The first rule that fits wins: for column 0 a subtask's picture beats a planned time, and that
// beats the status. A finished task with a PlanDownTime thus gives 6, not 8. The results are
// indexes into the pictures handed over by the opener.
int TFindWin::RowPicture(int32_t task, int column) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return -1;
    if (column == 1)
        return t->ZipEntryName.empty() ? -1 : 24;
    if (column != 0)
        return -1;
    if (t->SubTaskType != SUBTASK_NONE)
        return t->TaskStatus == TASK_STATUS_ERROR ? 14 : 12;
    if (!t->PlanDownTime.empty())
        return 6;
    switch (t->TaskStatus) {
    case TASK_STATUS_STOPPED:
        return 9;
    case TASK_STATUS_DOWNLOADING:
    // The cases 8 and 9 are TaskStatus values, unrelated to the picture numbers 8 and 9 returned
    // nearby.
    case 8:
    case 9:
        return 5;
    case TASK_STATUS_FINISHED:
        return 8;
    case TASK_STATUS_ERROR:
        return 4;
    case TASK_STATUS_QUEUED:
    case TASK_STATUS_QUEUED_NEW:
        return 30;
    case TASK_STATUS_MERGING:
        return 14;
    default:
        return -1;
    }
}

void TFindWin::ButtOKClick() {
    // The search serves the window's messages: a second OK meanwhile is
    // not a second search inside the first.
    if (searching_)
        return;
    const std::string text = plat::Trim(SearchKVTaskBy->currentText().toStdString());
    if (text.empty()) {
        FindProgress->setStyleSheet(QStringLiteral("color: red"));
        FindProgress->setText(QString::fromStdString(Text(TextId::KV31String2)));
        SearchKVTaskBy->setFocus();
        return;
    }
    if (CboxClearOldSearchResult->isChecked()) {
        // Rows and count are cleared together, so the count shown covers all rows. With the box
        // unticked, 5 old hits and 3 new ones give 8, and a task found in both searches is listed
        // twice.
        results_->Clear();
        matches_ = 0;
    }
    // Takes back the red of an earlier empty-text message before progress is written to the same
    // label.
    FindProgress->setStyleSheet(QString());
    FindProgress->clear();
    Search(text);
}

void TFindWin::Search(const std::string& text) {
    const std::string lowered = plat::LowerCase(text);
    // The boxes are read once, so ticking one while events are served doesn't change the running
    // search. With none ticked, nothing matches.
    const bool byUrl = RButURL->isChecked();
    const bool byFolder = RButFileName->isChecked();
    const bool byMemo = RButMemo->isChecked();
    const std::string find = Text(TextId::KV31String9);
    // Taken once, so tasks added during the search are not visited and the percentage keeps a
    // fixed base. At 0 the loop body never runs, and `show` never divides by zero.
    const int32_t total = g_TaskQuan;
    std::vector<int32_t> found;
    const auto show = [&](int32_t done) {
        results_->Append(found);
        found.clear();
        // For 1024 of 3000 tasks this is 34.13, shown as 34 %.
        const long percent = std::lround(static_cast<double>(done) / total * 100.0);
        FindProgress->setText(QString::fromStdString(std::to_string(percent) + " % " + find + ": " +
                                                     std::to_string(matches_)));
    };
    // Has to be set before the first processEvents, since that is where a second OK or the closing
    // of the dialog can arrive.
    searching_ = true;
    stopRequested_ = false;
    for (int32_t i = 1; i <= total && !stopRequested_; ++i) {
        bool match = false;
        {
            // Held for one task only and released before rows are added or events served, so
            // handlers run from there don't find it held by this loop. The pointer `t` must not be
            // used past this block.
            CoreLockGuard lock(g_TaskLock);
            const DownTaskInfo* t = g_DownTaskInfo.Find(i);
            match =
                t != nullptr && t->TaskStatus != TASK_STATUS_DELETED &&
                ((byUrl && Holds(t->Url, lowered)) || (byFolder && Holds(t->DownToPath, lowered)) ||
                 (byMemo && Holds(t->Memo, lowered)));
        }
        if (match) {
            found.push_back(i);
            ++matches_;
        }
        // With 3000 tasks this fires at 1024, 2048 and 3000; the test for the last task is what
        // brings the display to 100 %.
        if (i == total || i % kTasksBetweenRefreshes == 0) {
            show(i);
            QApplication::processEvents();
        }
    }
    results_->Append(found);
    searching_ = false;
}

void TFindWin::FindResultVSTDblClick() {
    // The selection model promises no order, so the rows are sorted and the topmost selected one
    // decides which task is shown.
    QModelIndexList rows = FindResultVST->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) {
        const int32_t task = results_->Tasks()[static_cast<size_t>(row.row())];
        if (task > 0) {
            GotoTask(task);
            return;
        }
    }
}

TFindWin& FindWin() {
    // The main window, as parent, deletes the dialog. The QPointer then turns null, and the next
    // call makes a new dialog instead of returning a dangling one.
    static QPointer<TFindWin> instance;
    if (instance.isNull())
        instance = new TFindWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
