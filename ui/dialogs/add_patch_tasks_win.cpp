/*
 * Builds a list of URLs by putting each number or letter of a range between two fixed parts, then
 * hands the list over as pending URLs. Generation is a plain loop inside the button's click
 * handler that pumps events through AddSeriesUrl, so other handlers can run in the middle of it.
 * StopRequested is the signal by which Stop and reject end that loop, and SetIdle switches the
 * buttons between running and idle. Download takes the rows as they stand, also after a stopped
 * run or deletions.
 */
#include "ui/dialogs/add_patch_tasks_win.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

#include "core/pending_urls.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_texts.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "AddPatchTasksWin";

} // namespace

std::string SeriesNumberText(int64_t value, int32_t digits) {
    std::string text = std::to_string(value);
    // The test must come before the subtraction, which is done in unsigned size_t: 1234 with 3
    // digits would give a huge count, not -1. 7 with 3 digits gets two zeros and becomes "007".
    if (static_cast<int32_t>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

// Multiplying first keeps the percentage in whole numbers: 1 of 3 is 100 / 3 = 33, where 1 / 3
// would already be 0. n must not be 0; both generators refuse an empty range before they get here.
std::string SeriesProgressText(int64_t k, int64_t n) {
    return std::to_string(k) + "/" + std::to_string(n) + " (" + std::to_string(k * 100 / n) + "%)";
}

TAddPatchTasksWin::TAddPatchTasksWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, AddPatchTasksWinTexts());
    setWindowTitle(QStringLiteral("add batch tasks"));
    auto* root = new QVBoxLayout(this);
    auto* group = Named(new QGroupBox(QStringLiteral("Url")), "GBoxUrl");
    auto* grid = new QGridLayout(group);
    FirstUrl = Named(new QLineEdit, "FirstUrl");
    EndUrl = Named(new QLineEdit, "EndUrl");
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(FirstUrl, 3);
    urlRow->addWidget(Named(new QLabel(QStringLiteral("(*)")), "LabelRunningPart"));
    urlRow->addWidget(EndUrl, 1);
    grid->addLayout(urlRow, 0, 0, 1, 6);
    RButtNumber = Named(new QRadioButton(QStringLiteral("Number")), "RButtNumber");
    RButtChar = Named(new QRadioButton(QStringLiteral("Letter")), "RButtChar");
    RButtNumber->setChecked(true);
    StartNumber = Named(new QSpinBox, "StartNumber");
    EndNumber = Named(new QSpinBox, "EndNumber");
    for (QSpinBox* spin : {StartNumber, EndNumber})
        spin->setRange(INT_MIN, INT_MAX);
    NumberLong = Named(new QSpinBox, "NumberLong");
    // Ten digits are enough for the largest spin box value, 2147483647.
    NumberLong->setRange(1, 10);
    StartChar = Named(new QLineEdit(QStringLiteral("a")), "StartChar");
    EndChar = Named(new QLineEdit(QStringLiteral("a")), "EndChar");
    for (QLineEdit* edit : {StartChar, EndChar}) {
        edit->setMaxLength(1);
        edit->setFixedWidth(40);
    }
    grid->addWidget(RButtNumber, 1, 0);
    grid->addWidget(Named(new QLabel(QStringLiteral("From:")), "LabeStartNumber"), 1, 1);
    grid->addWidget(StartNumber, 1, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("To:")), "LabeEndNumber"), 1, 3);
    grid->addWidget(EndNumber, 1, 4);
    grid->addWidget(Named(new QLabel(QStringLiteral("Digits:")), "LabeNumberLong"), 2, 3);
    grid->addWidget(NumberLong, 2, 4);
    grid->addWidget(RButtChar, 3, 0);
    grid->addWidget(Named(new QLabel(QStringLiteral("From:")), "LabeStartChar"), 3, 1);
    grid->addWidget(StartChar, 3, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("To:")), "LabeEndChar"), 3, 3);
    grid->addWidget(EndChar, 3, 4);
    root->addWidget(group);

    BatchUrlList = Named(new QTreeWidget, "BatchUrlList");
    BatchUrlList->setColumnCount(1);
    BatchUrlList->setHeaderLabels({QStringLiteral("Urls")});
    BatchUrlList->header()->setSectionsClickable(false);
    BatchUrlList->setRootIsDecorated(false);
    // Equal row heights spare the view from measuring each row, which counts when a series is
    // long.
    BatchUrlList->setUniformRowHeights(true);
    BatchUrlList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BatchUrlList->installEventFilter(this);
    root->addWidget(BatchUrlList, 1);

    LabelRate = Named(new QLabel, "LabelRate");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LabelRate, 1);
    ButtGeneUrl = Named(new QPushButton(QStringLiteral("Generate")), "ButtGeneUrl");
    ButtStopGene = Named(new QPushButton(QStringLiteral("Stop")), "ButtStopGene");
    ButtDeleteUrl = Named(new QPushButton(QStringLiteral("Delete")), "ButtDeleteUrl");
    ButtAddTasks = Named(new QPushButton(QStringLiteral("Download")), "ButtAddTasks");
    ButtCancel = Named(new QPushButton(QStringLiteral("Cancel")), "ButtCancel");
    for (QPushButton* b : {ButtGeneUrl, ButtStopGene, ButtDeleteUrl, ButtAddTasks, ButtCancel})
        buttons->addWidget(b);
    root->addLayout(buttons);
    resize(560, 420);

    connect(FirstUrl, &QLineEdit::textChanged, this, [this] {
        ButtGeneUrl->setEnabled(!plat::Trim(FirstUrl->text().toStdString()).empty());
    });
    connect(ButtGeneUrl, &QPushButton::clicked, this, [this] { ButtGeneUrlClick(); });
    connect(ButtStopGene, &QPushButton::clicked, this, [this] { StopRequested = 1; });
    connect(ButtDeleteUrl, &QPushButton::clicked, this, [this] { ButtDeleteUrlClick(); });
    connect(ButtAddTasks, &QPushButton::clicked, this, [this] { ButtAddTasksClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(BatchUrlList, &QTreeWidget::itemSelectionChanged, this,
            [this] { ButtDeleteUrl->setEnabled(!BatchUrlList->selectedItems().isEmpty()); });
}

int TAddPatchTasksWin::ShowModal() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    // The URL parts and the range keep their values from the last showing; the list and the
    // progress text start empty.
    BatchUrlList->clear();
    FirstUrl->setFocus();
    SetIdle(true);
    LabelRate->clear();
    const int result = exec();
    g_WatchClipboard = 1;
    return result;
}

// Cancel, Esc and the window's close button all come through here. Without the flag, a running
// loop would go on filling the list of a closed dialog, and exec could not return until it was
// done.
void TAddPatchTasksWin::reject() {
    StopRequested = 1;
    QDialog::reject();
}

// Idle enables Delete and Download even when there is nothing to act on. Their handlers return at
// once on an empty selection or list.
void TAddPatchTasksWin::SetIdle(bool idle) {
    ButtStopGene->setEnabled(!idle);
    ButtGeneUrl->setEnabled(idle);
    ButtDeleteUrl->setEnabled(idle);
    ButtAddTasks->setEnabled(idle);
}

// Both generators call this before clearing the list, so a refused range leaves the earlier URLs
// in place.
void TAddPatchTasksWin::RangeRefused(QWidget* focus) {
    ShowPlainMessage(Text(TextId::g_String22_1));
    focus->setFocus();
    SetIdle(true);
}

void TAddPatchTasksWin::ButtGeneUrlClick() {
    const std::string first = plat::Trim(FirstUrl->text().toStdString());
    const std::string last = plat::Trim(EndUrl->text().toStdString());
    if (!HasFetchedScheme(first)) {
        ShowPlainMessage(Text(TextId::g_String2_2));
        FirstUrl->setFocus();
        return;
    }
    // Joining the two parts checks both with one call. All checks come before SetIdle(false), so
    // an early return leaves the buttons as they were.
    if (UrlHasControlChars(first + last)) {
        ShowPlainMessage(kControlCharsMessage);
        FirstUrl->setFocus();
        return;
    }
    // The flag rests at 1 between runs and must be cleared here, or the first AddSeriesUrl would
    // stop the series before adding anything.
    StopRequested = 0;
    SetIdle(false);
    if (RButtNumber->isChecked())
        GenerateNumbers(first, last);
    else
        GenerateLetters(first, last);
    StopRequested = 1;
    SetIdle(true);
}

void TAddPatchTasksWin::GenerateNumbers(const std::string& first, const std::string& last) {
    // The range is held in 64 bits: the spin boxes allow up to 4294967296 values, and with an end
    // of 2147483647 an int counter would overflow on its last step.
    const int64_t from = StartNumber->value();
    const int64_t to = EndNumber->value();
    if (to < from)
        return RangeRefused(StartNumber);
    BatchUrlList->clear();
    const int32_t digits = NumberLong->value();
    // From 8 to 11 with 2 digits gives "08", "09", "10" and "11"; the first call reports URL 1 of
    // 4, or 25%.
    for (int64_t v = from; v <= to; ++v)
        if (!AddSeriesUrl(v - from + 1, to - from + 1, first + SeriesNumberText(v, digits) + last))
            return;
}

void TAddPatchTasksWin::GenerateLetters(const std::string& first, const std::string& last) {
    // Both ends are lower-cased, so "A" to "C" writes a, b and c. An empty box is refused like a
    // reversed range. The comparison uses unsigned bytes, since plain char may be negative above
    // 127.
    const std::string startText = plat::LowerCase(StartChar->text().toStdString());
    const std::string endText = plat::LowerCase(EndChar->text().toStdString());
    if (startText.empty() || endText.empty() ||
        static_cast<unsigned char>(endText[0]) < static_cast<unsigned char>(startText[0]))
        return RangeRefused(StartChar);
    BatchUrlList->clear();
    const int start = static_cast<unsigned char>(startText[0]);
    const int end = static_cast<unsigned char>(endText[0]);
    for (int c = start; c <= end; ++c)
        if (!AddSeriesUrl(c - start + 1, end - start + 1,
                          first + std::string(1, static_cast<char>(c)) + last))
            return;
}

bool TAddPatchTasksWin::AddSeriesUrl(int64_t k, int64_t n, const std::string& url) {
    LabelRate->setText(QString::fromStdString(SeriesProgressText(k, n)));
    // The loop holds the user-interface thread, so a click on Stop is delivered only here. The
    // flag is tested right after, before the row is added: a stop at URL 40 of 100 leaves 39 rows
    // while the label already reads "40/100 (40%)".
    QCoreApplication::processEvents();
    if (StopRequested == 1)
        return false;
    // Passing the list as parent appends the row and gives the list ownership of it.
    auto* item = new QTreeWidgetItem(BatchUrlList, {QString::fromStdString(url)});
    BatchUrlList->scrollToItem(item);
    return true;
}

bool TAddPatchTasksWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BatchUrlList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+A still goes to the list itself.
        // Returning true keeps the list from handling the key a second time.
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            BatchUrlList->selectAll();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            ButtDeleteUrlClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAddPatchTasksWin::ButtDeleteUrlClick() {
    const QList<QTreeWidgetItem*> selected = BatchUrlList->selectedItems();
    if (selected.isEmpty())
        return;
    int lowest = BatchUrlList->topLevelItemCount();
    // Going from the bottom up keeps the indexes still to be visited valid, as taking a row shifts
    // those below it. takeTopLevelItem hands over ownership, hence the delete. After the loop,
    // lowest is the topmost deleted row.
    for (int i = BatchUrlList->topLevelItemCount() - 1; i >= 0; --i) {
        if (!BatchUrlList->topLevelItem(i)->isSelected())
            continue;
        delete BatchUrlList->takeTopLevelItem(i);
        lowest = i;
    }
    const int remaining = BatchUrlList->topLevelItemCount();
    if (remaining > 0) {
        // The selection moves to the row that slid into the gap, or to the last one. Of 5 rows,
        // deleting 1 and 3 leaves 3 and selects row 1; deleting 3 and 4 gives lowest 3, which is
        // past the end, so row 2 is selected.
        QTreeWidgetItem* next =
            BatchUrlList->topLevelItem(lowest < remaining ? lowest : remaining - 1);
        BatchUrlList->setCurrentItem(next);
        next->setSelected(true);
    }
    ButtAddTasks->setEnabled(remaining > 0);
}

void TAddPatchTasksWin::ButtAddTasksClick() {
    const int count = BatchUrlList->topLevelItemCount();
    if (count == 0)
        return;
    // Reached only with at least one row, so Download on an empty list leaves the pending URLs
    // alone. The posted message has no data of its own, so the list must be filled before it is
    // sent.
    ClearPendingUrls();
    for (int i = 0; i < count; ++i)
        AddPendingUrl(
            NotifyWinInfo{BatchUrlList->topLevelItem(i)->text(0).toStdString(), "", "", ""});
    GetWindowServices().PostMainMessage(WM_ADD_PENDING_URLS, 0, 0);
    accept();
}

TAddPatchTasksWin& AddPatchTasksWin() {
    // Owned by the main window; once that is destroyed the pointer is null and the dialog is made
    // anew on the next call.
    static QPointer<TAddPatchTasksWin> instance;
    if (instance.isNull())
        instance = new TAddPatchTasksWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

void OpenUrlSeriesDialog() {
    AddPatchTasksWin().ShowModal();
}

} // namespace kv::dialogs
