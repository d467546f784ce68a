/*
 * Lets the user narrow a set of rows by host name and file extension, using two check lists that
 * each have a select-all box. ShowModal fills the lists from the rows, waits for OK, and then sets
 * each row's Checked from the marks. List and box update one another, and FocusedControl breaks
 * the loop: a handler acts only when the control it belongs to was the last of the four to gain
 * focus. filling_ also silences the list handlers while FormShow builds the entries.
 */
#include "ui/dialogs/filter_win.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

#include "core/url_helpers.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

constexpr const char* kNoExtension = "(None)";

std::string HostOf(const std::string& url) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    return host;
}

// Filling and lookup both go through this mapping, so rows with an empty extension share the
// "(None)" entry and can be ticked like the others.
std::string ExtensionEntry(const std::string& extension) {
    return extension.empty() ? kNoExtension : extension;
}

// The entry whose text equals `text` lower-cased; nullptr when none.
QListWidgetItem* FindEntry(const QListWidget* list, const std::string& text) {
    const std::string wanted = plat::LowerCase(text);
    for (int i = 0; i < list->count(); ++i)
        if (plat::LowerCase(list->item(i)->text().toStdString()) == wanted)
            return list->item(i);
    return nullptr;
}

// Keeps entries unique regardless of case, with the first spelling winning: "ZIP" followed by
// "zip" leaves one entry, "ZIP".
void AddEntry(QListWidget* list, const std::string& text, bool checked) {
    if (FindEntry(list, text) != nullptr)
        return;
    auto* item = new QListWidgetItem(QString::fromStdString(text), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// Sets the click order to unchecked, checked, partially checked and back to unchecked.
void SelectAllBox::nextCheckState() {
    switch (checkState()) {
    case Qt::Unchecked:
        setCheckState(Qt::Checked);
        break;
    case Qt::Checked:
        setCheckState(Qt::PartiallyChecked);
        break;
    default:
        setCheckState(Qt::Unchecked);
        break;
    }
}

TFilterWin::TFilterWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FilterWin"));
    setWindowTitle(QStringLiteral("Filter"));
    auto* root = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    // Builds one labelled column. The list and box parameters are references to member pointers,
    // so the calls below also set those members.
    auto column = [&](const char* labelName, const char* caption, const char* listName,
                      const char* boxName, QListWidget*& list, SelectAllBox*& box) {
        auto* col = new QVBoxLayout;
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setObjectName(QString::fromLatin1(labelName));
        col->addWidget(label);
        list = new QListWidget;
        list->setObjectName(QString::fromLatin1(listName));
        col->addWidget(list, 1);
        box = new SelectAllBox(QStringLiteral("Select All"));
        box->setObjectName(QString::fromLatin1(boxName));
        box->setTristate(true);
        col->addWidget(box);
        lists->addLayout(col, 1);
        // The event filter on both widgets is what keeps FocusedControl up to date.
        list->installEventFilter(this);
        box->installEventFilter(this);
    };
    column("LabelHostName", "Host Name", "HostNameList", "HostNameSelectAll", HostNameList,
           HostNameSelectAll);
    column("LabelFileExtention", "File Extention", "FileExtentionList", "FileExtentionSelectAll",
           FileExtentionList, FileExtentionSelectAll);
    root->addLayout(lists, 1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "&OK", "ButtCancel", "&Cancel");
    resize(460, 320);

    // The numbers passed to the handlers must agree with those eventFilter assigns: 0 and 1 for
    // the host list and its box, 2 and 3 for the extension list and its box.
    connect(HostNameSelectAll, &QCheckBox::clicked, this,
            [this] { SelectAllClick(HostNameList, HostNameSelectAll, 1); });
    connect(FileExtentionSelectAll, &QCheckBox::clicked, this,
            [this] { SelectAllClick(FileExtentionList, FileExtentionSelectAll, 3); });
    connect(HostNameList, &QListWidget::itemChanged, this,
            [this] { ListClickCheck(HostNameList, HostNameSelectAll, 0); });
    connect(FileExtentionList, &QListWidget::itemChanged, this,
            [this] { ListClickCheck(FileExtentionList, FileExtentionSelectAll, 2); });
    connect(ButtOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFilterWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == HostNameList)
            FocusedControl = 0;
        else if (watched == HostNameSelectAll)
            FocusedControl = 1;
        else if (watched == FileExtentionList)
            FocusedControl = 2;
        else if (watched == FileExtentionSelectAll)
            FocusedControl = 3;
    }
    // Focus events are noted but not consumed, so the widgets still handle them as usual.
    return QDialog::eventFilter(watched, event);
}

// Cancelling returns false with the rows untouched. After OK, Checked is overwritten in each row,
// whatever it held before.
bool TFilterWin::ShowModal(std::vector<FilterRow>& rows) {
    FormShow(rows);
    if (exec() != QDialog::Accepted)
        return false;
    for (FilterRow& row : rows)
        row.Checked = RowPassesFilter(HostOf(row.Url), row.Extension);
    return true;
}

// Hosts start checked and extensions unchecked, so no row passes until at least one extension is
// ticked.
void TFilterWin::FormShow(const std::vector<FilterRow>& rows) {
    filling_ = true;
    HostNameList->clear();
    FileExtentionList->clear();
    for (const FilterRow& row : rows) {
        AddEntry(HostNameList, HostOf(row.Url), true);
        AddEntry(FileExtentionList, ExtensionEntry(row.Extension), false);
    }
    // Setting the state from code does not emit clicked, so SelectAllClick does not run here.
    HostNameSelectAll->setCheckState(Qt::Checked);
    FileExtentionSelectAll->setCheckState(Qt::Unchecked);
    filling_ = false;
}

// Each changed item emits itemChanged, but ListClickCheck ignores it because the focus number is
// the box's, not the list's. Otherwise the box would flip to partially checked midway.
void TFilterWin::SelectAllClick(QListWidget* list, SelectAllBox* box, int32_t focusNumber) {
    if (FocusedControl != focusNumber)
        return;
    // Partially checked clears the list just as unchecked does.
    const Qt::CheckState state = box->checkState() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(state);
}

void TFilterWin::ListClickCheck(QListWidget* list, SelectAllBox* box, int32_t focusNumber) {
    if (filling_ || FocusedControl != focusNumber)
        return;
    int checked = 0;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            ++checked;
    // With three entries, 0 checked gives unchecked, 2 gives partially checked and 3 gives
    // checked. Testing for 0 first makes an empty list read as unchecked.
    box->setCheckState(checked == 0               ? Qt::Unchecked
                       : checked == list->count() ? Qt::Checked
                                                  : Qt::PartiallyChecked);
}

// A row needs both its host and its extension ticked. The two lookups treat a missing entry
// differently: an unknown host fails the row, an unknown extension lets it through.
bool TFilterWin::RowPassesFilter(const std::string& host, const std::string& extension) const {
    const QListWidgetItem* hostEntry = FindEntry(HostNameList, host);
    if (hostEntry == nullptr || hostEntry->checkState() != Qt::Checked)
        return false;
    const QListWidgetItem* extEntry = FindEntry(FileExtentionList, ExtensionEntry(extension));
    return extEntry == nullptr || extEntry->checkState() == Qt::Checked;
}

TFilterWin& FilterWin() {
    // One dialog is reused between calls; if it has been destroyed, the QPointer is null and a new
    // one is made.
    static QPointer<TFilterWin> instance;
    if (instance.isNull())
        instance = new TFilterWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
