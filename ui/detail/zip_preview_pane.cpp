/*
 * Fills the zip entry list, its log and its status label, and reads the selection back for
 * copying. The widgets are looked up by name in the main window at each call, so a lookup may give
 * null. Task data is copied out under g_TaskLock and reaches the widgets only after the lock is
 * released. FillZipPreview replaces or extends the model's rows, and the model makes text, icon
 * and colour when the view asks. ShowZipPreviewState rebuilds the whole log,
 * ZipPreviewLogLineAdded extends it by a line, and both go through AppendLogRow.
 */
#include "ui/detail/zip_preview_pane.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>

#include "core/task_table.h"
#include "engine/zip_entry.h"
#include "tools/files/zip_preview_log.h"
#include "ui/detail/detail_area.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"

namespace kv::ui {

namespace {

constexpr size_t kLogTextStart = 14; // kind, task index, "hh:nn:ss"

QTreeView* View(const char* name) {
    MainFrame* window = MainWindowFrame();
    return window != nullptr ? window->Control<QTreeView>(name) : nullptr;
}

QStandardItemModel* LogModel() {
    QTreeView* view = View("ZipPreviewLogVST");
    return view != nullptr ? qobject_cast<QStandardItemModel*>(view->model()) : nullptr;
}

// The result is an index into ImageList2. '4' breaks the pattern with picture 17, and an unknown
// kind gives -1, a row without an icon.
int LogImage(char kind) {
    switch (kind) {
    case '0':
        return 0;
    case '1':
        return 1;
    case '2':
        return 2;
    case '3':
        return 3;
    case '4':
        return 17;
    default:
        return -1;
    }
}

// A line of 14 characters or fewer still gets a row, with empty text, so rows and log lines stay
// one to one. The model takes ownership of the item.
void AppendLogRow(QStandardItemModel& model, const std::string& line) {
    auto* item = new QStandardItem(
        QString::fromStdString(line.size() > kLogTextStart ? line.substr(kLogTextStart) : ""));
    item->setEditable(false);
    if (const int image = line.empty() ? -1 : LogImage(line[0]); image >= 0)
        item->setIcon(ImageList2(image));
    model.appendRow(item);
}

// The test for > 0 keeps task number 0 from matching a selection of 0.
bool PaneShows(int32_t task) {
    return task > 0 && task == g_SelectedTask;
}

} // namespace

QString ZipEntryDisplayName(const std::string& name) {
    QString text = QString::fromStdString(name);
    // Each character is replaced one for one. A line break inside a name would otherwise split the
    // entry's line in ZipEntriesCopyText.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(0xFFFD);
    return text;
}

// States without a picture, such as 4 and 7, give -1, and data() then returns no icon.
int ZipEntryImage(uint8_t taskState) {
    switch (taskState) {
    case 0:
        return 9;
    case 1:
    case 8:
    case 9:
        return 5;
    case 2:
        return 8;
    case 3:
        return 4;
    case 5:
    case 6:
        return 30;
    default:
        return -1;
    }
}

ZipPreviewModel::ZipPreviewModel(QObject* parent) : QAbstractTableModel(parent) {
    setObjectName(QStringLiteral("ZipPreviewVSTModel"));
}

// The table is flat: a valid parent must report 0 rows, or the tree view would take each entry for
// a node with children.
int ZipPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int ZipPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ZipPreviewModel::data(const QModelIndex& index, int role) const {
    const TDispZipPriview* e = At(index.row());
    if (e == nullptr)
        return {};
    if (role == Qt::DisplayRole) {
        // Column 1 has no case of its own and shows an empty text.
        switch (index.column()) {
        case 0:
            return ZipEntryDisplayName(e->Name);
        case 2:
            return QString::fromStdString(e->DateText);
        case 3:
            return QString::number(e->UncompressedSize);
        case 4:
            return QString::number(e->Ratio);
        case 5:
            return QString::number(e->PackedSize);
        default:
            return QString();
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        const int image = ZipEntryImage(e->State);
        return image >= 0 ? QVariant(ImageList2(image)) : QVariant();
    }
    if (role == Qt::ForegroundRole) {
        // A folder is known by the trailing slash of its name, as in "docs/". The empty test must
        // come first because back() needs at least one character.
        const bool folder = !e->Name.empty() && e->Name.back() == '/';
        return QApplication::palette().brush(folder ? QPalette::Button : QPalette::WindowText);
    }
    return {};
}

// A column whose header was never set returns an invalid QVariant; other sections, orientations
// and roles go to the base class.
QVariant ZipPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumns)
        return headers_[static_cast<size_t>(section)];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ZipPreviewModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return false;
    headers_[static_cast<size_t>(section)] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

// The begin and end calls must enclose the swap so that views drop their old indexes. Pointers
// from At() are invalid afterwards, as they may be after Append.
void ZipPreviewModel::Reset(std::vector<TDispZipPriview> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void ZipPreviewModel::Append(TDispZipPriview entry) {
    // The new row number is the size before the insertion: with 3 entries, row 3 is announced and
    // then filled. Unlike Reset, this leaves the view's selection in place.
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

const TDispZipPriview* ZipPreviewModel::At(int row) const {
    return row >= 0 && row < static_cast<int>(entries_.size()) ? &entries_[static_cast<size_t>(row)]
                                                               : nullptr;
}

// ZipPreviewModel declares no Q_OBJECT, so the cast has to be dynamic_cast and not qobject_cast.
ZipPreviewModel* ZipPreviewEntries() {
    QTreeView* view = View("ZipPreviewVST");
    return view != nullptr ? dynamic_cast<ZipPreviewModel*>(view->model()) : nullptr;
}

std::vector<TDispZipPriview> SelectedZipEntries() {
    std::vector<TDispZipPriview> selected;
    QTreeView* view = View("ZipPreviewVST");
    ZipPreviewModel* model = ZipPreviewEntries();
    if (view == nullptr || model == nullptr || view->selectionModel() == nullptr)
        return selected;
    QModelIndexList rows = view->selectionModel()->selectedRows();
    // selectedRows() promises no order, so the rows are sorted. The entries are returned as copies
    // and stay valid when the model changes.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows)
        if (const TDispZipPriview* e = model->At(row.row()))
            selected.push_back(*e);
    return selected;
}

std::string ZipEntriesCopyText(const std::vector<TDispZipPriview>& entries) {
    std::string text;
    // Two spaces part the fields, except for the single one after the date. Name "a.txt", date D,
    // size 100, ratio 40 and packed size 60 give "a.txt  D 100  40  60".
    for (const TDispZipPriview& e : entries)
        text += ZipEntryDisplayName(e.Name).toStdString() + "  " + e.DateText + " " +
                std::to_string(e.UncompressedSize) + "  " + std::to_string(e.Ratio) + "  " +
                std::to_string(e.PackedSize) + "\r\n";
    return text;
}

// An unknown task leaves the label and the log as they were. The task is not compared with
// g_SelectedTask here, so the caller decides whose state appears.
void ShowZipPreviewState(int32_t taskNo) {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr)
        return;
    uint8_t state = ZIP_PREVIEW_NONE;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
        if (task == nullptr)
            return;
        state = task->ZipPreviewState;
    }
    if (auto* status = window->Control<QLabel>("ZipPreviewStatus"))
        status->setText(QString::fromStdString(ZipPreviewStatusText(state)));
    if (QStandardItemModel* model = LogModel()) {
        model->removeRows(0, model->rowCount());
        for (const std::string& line : ZipPreviewLogLines(taskNo))
            AppendLogRow(*model, line);
        View("ZipPreviewLogVST")->scrollToBottom(); // the newest line, the reason of a failure
    }
}

// An entry below 1 reloads the whole list; otherwise it is a number counted from 1, so 3 appends
// ZipEntries[2]. Nothing checks for duplicates: passing the same number twice adds two rows.
void FillZipPreview(int32_t taskNo, int32_t entry) {
    ZipPreviewModel* model = ZipPreviewEntries();
    if (model == nullptr || !PaneShows(taskNo))
        return;
    std::vector<TDispZipPriview> copy;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
        if (task == nullptr)
            return;
        if (entry < 1)
            copy = task->ZipEntries;
        else if (entry <= static_cast<int32_t>(task->ZipEntries.size()))
            copy.push_back(task->ZipEntries[static_cast<size_t>(entry - 1)]);
    }
    // An entry number beyond the task's list has left the copy empty, and the model stays
    // unchanged.
    if (entry < 1)
        model->Reset(std::move(copy));
    else if (!copy.empty())
        model->Append(std::move(copy.front()));
}

void ZipPreviewLogLineAdded(int32_t task, const std::string& line) {
    if (!PaneShows(task))
        return;
    if (QStandardItemModel* model = LogModel()) {
        AppendLogRow(*model, line);
        // The oldest rows go first: one row over the limit removes row 0 only.
        if (model->rowCount() > static_cast<int>(kMaxZipPreviewLogLines))
            model->removeRows(0, model->rowCount() - static_cast<int>(kMaxZipPreviewLogLines));
        View("ZipPreviewLogVST")->scrollToBottom();
    }
}

} // namespace kv::ui
