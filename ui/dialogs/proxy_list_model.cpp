/*
 * Feeds a flat table view from a list of entry numbers and keeps no proxy data of its own. The
 * view asks data() for a cell; the row gives the entry number, and the record is copied afresh
 * under the lock to make the text, icon, check mark or colour. A changed record is therefore not
 * noticed here: RepaintRow or RepaintAll must be called to make the view ask again. Changes to the
 * row list are wrapped in Qt's begin and end calls, which keep the view's selection and indexes in
 * step.
 */
#include "ui/dialogs/proxy_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <array>

#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv::dialogs {
namespace {

// Indexed by the record's Type: 3 gives "HTTP", 0 gives an empty text.
constexpr std::array<const char*, 7> kTypeNames = {"",    "SOCKS4", "SOCKS5", "HTTP",
                                                   "FTP", "MMS",    "RTSP"};
// Icon of each state, unverified to deleted, as the add-task dialog's
// proxy list maps them.
constexpr std::array<int, 5> kStateIcons = {0, 1, 3, 4, 2};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns the record by value, so the lock is released before any formatting or painting. An entry
// that Find does not know yields a default-constructed record, not an error.
KVProxyInfo Copy(int32_t entry) {
    CoreLockGuard lock(g_TaskLock);
    const KVProxyInfo* p = g_ProxyInfo.Find(entry);
    return p != nullptr ? *p : KVProxyInfo{};
}

int32_t FlagOf(const KVProxyInfo& p, int column) {
    switch (column) {
    case 5:
        return p.HttpDefault;
    case 6:
        return p.FtpDefault;
    case 7:
        return p.MmsDefault;
    case 8:
        return p.RtspDefault;
    case 9:
        return p.UsedInMultiProxy;
    default:
        return 0;
    }
}

// The circle runs from 2.5 to 13.5, so its one-pixel outline covers 2 to 14 and leaves two
// transparent pixels on each side.
QIcon Disc(const QColor& fill) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

} // namespace

ProxyListModel::ProxyListModel(int columns, QObject* parent)
    : QAbstractItemModel(parent), columns_(columns), headers_(static_cast<size_t>(columns)) {}

// Entry numbers start at 1, so 0 can stand for a row outside the list.
int32_t ProxyListModel::EntryOf(int row) const {
    return row >= 0 && row < static_cast<int>(entries_.size()) ? entries_[static_cast<size_t>(row)]
                                                               : 0;
}

// A linear search from the top; if an entry was appended twice, the upper row is returned.
int ProxyListModel::RowOf(int32_t entry) const {
    const auto it = std::find(entries_.begin(), entries_.end(), entry);
    return it == entries_.end() ? -1 : static_cast<int>(it - entries_.begin());
}

void ProxyListModel::Clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void ProxyListModel::Append(int32_t entry) {
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(entry);
    endInsertRows();
}

void ProxyListModel::AppendMany(const std::vector<int32_t>& entries) {
    // With nothing to add, the last row below would come out as first - 1, a range beginInsertRows
    // does not accept. Adding 2 entries to 3 rows announces rows 3 to 4.
    if (entries.empty())
        return;
    const int first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    entries_.insert(entries_.end(), entries.begin(), entries.end());
    endInsertRows();
}

// Works from the bottom up, because each removal shifts the rows beneath it. For {3, 1, 3} it
// removes row 3, then row 1; going upward, old row 3 would already have become row 2. Duplicates
// are dropped first, or the second 3 would take the row that had moved into its place.
void ProxyListModel::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= static_cast<int>(entries_.size()))
            continue;
        beginRemoveRows({}, *it, *it);
        entries_.erase(entries_.begin() + *it);
        endRemoveRows();
    }
}

void ProxyListModel::RepaintRow(int row) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

void ProxyListModel::RepaintAll() {
    if (entries_.empty())
        return;
    emit dataChanged(index(0, 0), index(static_cast<int>(entries_.size()) - 1, columns_ - 1));
}

// Columns shown as an icon or a check mark have no text here and get an empty string, as does a
// Type outside the name table.
QString ProxyListModel::CellText(int32_t entry, int column) {
    const KVProxyInfo p = Copy(entry);
    switch (column) {
    case 1:
        return p.Type >= 0 && p.Type < static_cast<int32_t>(kTypeNames.size())
                   ? QString::fromLatin1(kTypeNames[static_cast<size_t>(p.Type)])
                   : QString();
    case 2:
        return Q(p.Name);
    case 3:
        return Q(p.Server);
    case 4:
        return QString::number(p.Port);
    case 11:
        return QString::number(p.InUseCount);
    case 12:
        return Q(p.LastVerifyTime);
    case 14:
        return Q(p.User);
    case 15:
        // Always eight asterisks, so the length of the password does not show; a password of
        // blanks only appears as empty.
        return plat::Trim(p.Password).empty() ? QString() : QStringLiteral("********");
    case 16:
        return QString::number(p.State);
    default:
        return {};
    }
}

// The first default flag set decides, in the order HTTP, FTP, MMS, RTSP: an entry that is the
// default for both HTTP and RTSP gets the HTTP colour.
QColor ProxyListModel::RowColour(int32_t entry) const {
    if (NoColourWhile != nullptr && *NoColourWhile != 0)
        return {};
    const KVProxyInfo p = Copy(entry);
    if (p.HttpDefault != 0)
        return QColor(0xA6, 0xCA, 0xF0);
    if (p.FtpDefault != 0)
        return QApplication::palette().color(QPalette::ToolTipBase);
    if (p.MmsDefault != 0)
        return QColor(0x00, 0xFF, 0xFF);
    if (p.RtspDefault != 0)
        return QColor(0xC0, 0xDC, 0xC0);
    return {};
}

// State 2 gives icon 3 and state 4 gives icon 2, so a state must pass through here before
// StateIcon. A state out of range gets icon 0.
int ProxyListModel::StateIconIndex(int32_t state) {
    return state >= 0 && state < static_cast<int32_t>(kStateIcons.size())
               ? kStateIcons[static_cast<size_t>(state)]
               : 0;
}

QIcon ProxyListModel::StateIcon(int index) {
    // Unverified, verifying, queued, verified, failed.
    static const std::array<QIcon, 5> icons = {
        Disc(QColor(0xC0, 0xC0, 0xC0)), Disc(QColor(0xFF, 0xD0, 0x00)),
        Disc(QColor(0x40, 0x80, 0xFF)), Disc(QColor(0x20, 0xB0, 0x20)),
        Disc(QColor(0xE0, 0x20, 0x20))};
    return index >= 0 && index < static_cast<int>(icons.size()) ? icons[static_cast<size_t>(index)]
                                                                : QIcon();
}

QIcon ProxyListModel::KeyIcon() {
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x80, 0x60, 0x00), 2));
        painter.drawEllipse(QRectF(2, 5, 6, 6));
        painter.drawLine(QPointF(8, 8), QPointF(14, 8));
        painter.drawLine(QPointF(12, 8), QPointF(12, 11));
        painter.drawLine(QPointF(14, 8), QPointF(14, 11));
        return QIcon(pixmap);
    }();
    return icon;
}

QModelIndex ProxyListModel::index(int row, int column, const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has no cells; rowCount and columnCount return 0 for
    // one in the same way.
    if (parent.isValid() || row < 0 || row >= static_cast<int>(entries_.size()) || column < 0 ||
        column >= columns_)
        return {};
    return createIndex(row, column);
}

QModelIndex ProxyListModel::parent(const QModelIndex&) const {
    return {};
}

int ProxyListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int ProxyListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant ProxyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int32_t entry = EntryOf(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(entry, column);
    case Qt::DecorationRole:
        if (column == 0)
            return StateIcon(StateIconIndex(Copy(entry).State));
        if (column == 13 && Copy(entry).Authorization != 0)
            return KeyIcon();
        return {};
    case Qt::CheckStateRole:
        // These bounds must match the columns FlagOf handles, 5 to 9; a column it does not know
        // would show as an unchecked box.
        if (column >= kFirstFlagColumn && column <= kMultiProxyColumn)
            return FlagOf(Copy(entry), column) != 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole: {
        const QColor colour = RowColour(entry);
        // An empty QVariant leaves the view's own background in place.
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    // Gives the entry number from any column, so a caller need not map the row itself.
    case Qt::UserRole:
        return entry;
    default:
        return {};
    }
}

QVariant ProxyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columns_)
        return {};
    return headers_[static_cast<size_t>(section)];
}

bool ProxyListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    // Qt's base declaration defaults the role to EditRole, so a call through a base pointer must
    // name DisplayRole or it is refused.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columns_)
        return false;
    headers_[static_cast<size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace kv::dialogs
