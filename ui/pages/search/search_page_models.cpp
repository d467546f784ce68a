/*
 * Feeds the search page's two lists. The result model keeps just the order of result numbers and
 * the header captions, so a change made to a result in the table shows once a repaint signal makes
 * the view ask data again. The engine model holds no rows of its own: it goes from a node in
 * g_SearchEngineNodes to the engine's details through EngineRowOf. rowOf_ is the reverse of
 * numbers_, and each method that changes the order has to leave the two in step.
 */
#include "ui/pages/search/search_page_models.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <mutex>

#include "platform/text.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_results.h"
#include "ui/frame/image_list.h"

namespace kv::ui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws a 16 by 16 disc with one white character in the middle. The picture is painted anew on
// each call and not cached. QPixmap needs the running GUI application, so this can't serve a
// static initialiser.
QIcon Painted(QColor colour, QChar glyph) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker(140));
    // The 14 by 14 disc starts at 1,1, which leaves a pixel on each side for the darker outline.
    painter.drawEllipse(1, 1, 14, 14);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(glyph));
    return QIcon(pixmap);
}

// Gives nullptr when the table has no such number. Text and data test for that and show an empty
// cell, so a row may outlast its result without harm.
const TFilesSearchResult* ResultOf(int32_t number) {
    return g_SearchResults.Find(number);
}

} // namespace

QIcon SearchEngineImages(int index) {
    switch (index) {
    case 1:
        return Painted(QColor(0xe0, 0xa0, 0x00), QLatin1Char('~'));
    case 2:
        return Painted(QColor(0x20, 0xa0, 0x40), QLatin1Char('v'));
    case 3:
        return Painted(QColor(0x90, 0x90, 0x90), QLatin1Char('0'));
    case 5:
        return Painted(QColor(0x20, 0x80, 0xe0), QChar(0x25B6));
    case 6:
        return Painted(QColor(0xd0, 0x20, 0x20), QChar(0x25A0));
    default:
        return {};
    }
}

// A state outside the switch gives -1, which data turns into an empty QVariant, so the cell has no
// icon.
int ResultStateImage(int32_t state) {
    switch (state) {
    case RESULT_STATE_NEW:
        return 32;
    case RESULT_STATE_VERIFYING:
        return 27;
    case RESULT_STATE_OK:
        return 3;
    case RESULT_STATE_FAILED:
        return 4;
    case RESULT_STATE_WAITING:
        return 30;
    default:
        return -1;
    }
}

// Takes the text from the last dot on, dot included, and compares it in lower case: "a.tar.ZIP"
// gives ".zip" and so 42. A name without a dot, or one ending in a dot, gives -1.
int FileKindImage(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return -1;
    const std::string ext = plat::LowerCase(fileName.substr(dot));
    if (ext == ".zip")
        return 42;
    if (ext == ".mp3")
        return 41;
    if (ext == ".rm")
        return 40;
    if (ext == ".asf" || ext == ".wmv" || ext == ".wma")
        return 39;
    if (ext == ".rar")
        return 38;
    return -1;
}

// A valid parent means a child of a row. The list is flat, so the answer there is 0; the same test
// guards columnCount.
int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(numbers_.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kResultColumns;
}

// Columns 0 and 6 hold icons and fall to the default, as does an unknown column. The caller gets
// an empty string for a number that has left the table.
QString SearchResultModel::Text(int32_t number, int column) const {
    const TFilesSearchResult* result = ResultOf(number);
    if (result == nullptr)
        return {};
    switch (column) {
    case 1:
        return Q(result->FileName);
    case 2:
        return Q(result->Host);
    case 3:
        return Q(result->User);
    case 4:
        return Q(result->Password);
    case 5:
        // Size is atomic and is loaded as it stands at this moment. A size below 1 shows as blank,
        // so 0 gives an empty cell and 1 gives "1".
        return result->Size < 1 ? QString() : QString::number(result->Size.load());
    case 7:
        return Q(result->Url);
    case 8:
        return Q(result->ResolvedUrl);
    case 9:
        return Q(result->Memo);
    case 10:
        return QString::number(result->EngineId);
    default:
        return {};
    }
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int32_t number = numbers_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Text(number, index.column());
    case Qt::DecorationRole: {
        const TFilesSearchResult* result = ResultOf(number);
        if (result == nullptr)
            return {};
        // Column 0 takes its icon from the state and column 6 from the file name. The other
        // columns get -1 and no decoration.
        const int image = index.column() == 0   ? ResultStateImage(result->State)
                          : index.column() == 6 ? FileKindImage(result->FileName)
                                                : -1;
        return image < 0 ? QVariant() : QVariant(ImageList2(image));
    }
    case Qt::ToolTipRole: {
        const TFilesSearchResult* result = ResultOf(number);
        if (result == nullptr)
            return {};
        // Unlike the size column, the tool tip prints the number even when it is 0.
        return Q(result->Url + "\nSize: " + std::to_string(result->Size.load()));
    }
    default:
        return {};
    }
}

// A caption stored by setHeaderData wins. Column 10 falls back to "SEID" as long as its stored
// value is an invalid QVariant. Vertical headers and other roles go to the base class.
QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kResultColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 10 && !headers_[10].isValid())
        return QStringLiteral("SEID");
    return headers_[static_cast<size_t>(section)];
}

bool SearchResultModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kResultColumns)
        return false;
    headers_[static_cast<size_t>(section)] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

// Sorts a list of old row positions rather than the numbers themselves, since the same permutation
// is needed again to move the persistent indexes. Other columns return before any signal is sent,
// so the view keeps its order.
void SearchResultModel::sort(int column, Qt::SortOrder order) {
    const bool byText =
        column == 1 || column == 2 || column == 3 || column == 4 || column == 7 || column == 9;
    if (!byText && column != 5)
        return;
    emit layoutAboutToBeChanged();
    // The result keys are read once: the sizes may change while we sort.
    std::vector<std::pair<QString, int64_t>> keys;
    std::vector<size_t> order_(numbers_.size());
    keys.reserve(numbers_.size());
    // Each position gets both keys, so that the comparison can use one index for either kind of
    // sort. A missing result counts as size 0, and its text is empty.
    for (size_t i = 0; i < numbers_.size(); ++i) {
        order_[i] = i;
        const TFilesSearchResult* result = ResultOf(numbers_[i]);
        keys.emplace_back(byText ? Text(numbers_[i], column).toLower() : QString(),
                          result == nullptr ? 0 : result->Size.load());
    }
    const bool ascending = order == Qt::AscendingOrder;
    // The sort is stable in both directions, so equal keys keep their present order. With sizes 5,
    // 20 and 10 in rows 0, 1 and 2, an ascending sort gives order_ = 1, 2, 0.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        int compare = 0;
        if (byText)
            compare = keys[a].first.compare(keys[b].first, Qt::CaseInsensitive);
        else // ascending: the larger size first
            compare = keys[b].second < keys[a].second ? -1 : keys[b].second > keys[a].second;
        return ascending ? compare < 0 : compare > 0;
    });
    // Selections and the current row are held by the view as persistent indexes. They are read
    // before numbers_ changes, because their row numbers refer to the old order.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newRow(numbers_.size());
    std::vector<int32_t> sorted;
    sorted.reserve(numbers_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        // order_ maps new row to old row and newRow maps old to new. For order_ = 1, 2, 0 newRow
        // becomes 2, 0, 1, so an index on old row 0 moves to row 2.
        newRow[order_[i]] = static_cast<int>(i);
        sorted.push_back(numbers_[order_[i]]);
    }
    numbers_ = std::move(sorted);
    // rowOf_ must follow numbers_ before layoutChanged, or a later RepaintNumber would repaint the
    // wrong row.
    Reindex();
    QModelIndexList after;
    for (const QModelIndex& index : before)
        after.push_back(this->index(newRow[static_cast<size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// The new row's index is the count before the insertion. If a number is appended twice, both rows
// stay but rowOf_ points to the later one, as it also does after Reindex.
void SearchResultModel::AppendNumber(int32_t number) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    numbers_.push_back(number);
    rowOf_[number] = row;
    endInsertRows();
}

// A number that is not listed, for instance one whose row was removed, is ignored.
void SearchResultModel::RepaintNumber(int32_t number) {
    const auto it = rowOf_.find(number);
    if (it == rowOf_.end())
        return;
    emit dataChanged(index(it->second, 0), index(it->second, kResultColumns - 1));
}

// The test for an empty list is needed because index(0, 0) would be invalid there.
void SearchResultModel::RepaintAll() {
    if (!numbers_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kResultColumns - 1));
}

// Works from the back so that the row numbers still to be handled stay right: with rows 1 and 3,
// row 3 goes first and row 1 has not moved. Rows out of range are skipped. Each row has its own
// begin and end pair, so the rows need not be adjacent.
void SearchResultModel::RemoveRows(const std::vector<int>& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= rowCount())
            continue;
        beginRemoveRows({}, *it, *it);
        numbers_.erase(numbers_.begin() + *it);
        endRemoveRows();
    }
    // Rebuilt once after the loop, not per row, since rows below a removed one have moved up.
    Reindex();
}

void SearchResultModel::Clear() {
    beginResetModel();
    numbers_.clear();
    rowOf_.clear();
    endResetModel();
}

// An out-of-range row, including the -1 of an invalid index, gives 0 instead of reading past the
// vector.
int32_t SearchResultModel::NumberAt(int row) const {
    return row < 0 || row >= rowCount() ? 0 : numbers_[static_cast<size_t>(row)];
}

void SearchResultModel::Reindex() {
    rowOf_.clear();
    for (size_t i = 0; i < numbers_.size(); ++i)
        rowOf_[numbers_[i]] = static_cast<int>(i);
}

int SearchEngineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(g_SearchEngineNodes.size());
}

int SearchEngineListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kEngineColumns;
}

// A node whose engine has no table row still counts in rowCount but shows as an empty line,
// without even a tick box.
QVariant SearchEngineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SearchEngineNode& node = g_SearchEngineNodes[static_cast<size_t>(index.row())];
    const TSearchEngineInfo* row = EngineRowOf(node.EngineId);
    if (row == nullptr)
        return {};
    if (role == Qt::CheckStateRole && index.column() == 0)
        return node.Ticked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return Q(row->Name);
        if (index.column() == 2)
            return QString::number(row->FoundCount.load());
        return {};
    }
    if (role == Qt::DecorationRole && index.column() == 1) {
        // The icon for a finished engine depends on the count: with 3 found it is picture 2, with
        // 0 found picture 3. A state that is neither searching nor done has no picture.
        switch (row->SearchState.load()) {
        case ENGINE_STATE_SEARCHING:
            return SearchEngineImages(1);
        case ENGINE_STATE_DONE:
            return SearchEngineImages(row->FoundCount > 0 ? 2 : 3);
        default:
            return {};
        }
    }
    return {};
}

// Accepts a tick in column 0 and refuses anything else with false, so the view does not take the
// edit as done.
bool SearchEngineListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
        index.row() >= rowCount())
        return false;
    const bool ticked = value.toInt() == Qt::Checked;
    {
        // The lock covers just the write of the tick. It is released before the signal and
        // OnChecked, so their handlers don't run while it is held.
        std::lock_guard lock(g_SearchResultLock);
        g_SearchEngineNodes[static_cast<size_t>(index.row())].Ticked = ticked;
    }
    emit dataChanged(index, index);
    if (OnChecked)
        OnChecked(index.row(), ticked);
    return true;
}

// The tick box needs this flag as well as the CheckStateRole value; without it the view would draw
// the box but not let the user change it.
Qt::ItemFlags SearchEngineListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant SearchEngineListModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kEngineColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 3 && !headers_[3].isValid())
        return QStringLiteral("Color");
    return headers_[static_cast<size_t>(section)];
}

bool SearchEngineListModel::setHeaderData(int section, Qt::Orientation orientation,
                                          const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kEngineColumns)
        return false;
    headers_[static_cast<size_t>(section)] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

// The nodes live outside the model, so nothing happens between the two calls; the pair makes
// attached views drop their indexes and read everything again. Call it after a change in the
// number or order of the nodes, since RepaintEngine covers just the contents of existing rows.
void SearchEngineListModel::Reload() {
    beginResetModel();
    endResetModel();
}

// The search goes on after a match, so if several nodes carry the same engine id all of them are
// repainted.
void SearchEngineListModel::RepaintEngine(int32_t engineId) {
    for (size_t i = 0; i < g_SearchEngineNodes.size(); ++i) {
        if (g_SearchEngineNodes[i].EngineId == engineId)
            emit dataChanged(index(static_cast<int>(i), 0),
                             index(static_cast<int>(i), kEngineColumns - 1));
    }
}

} // namespace kv::ui
