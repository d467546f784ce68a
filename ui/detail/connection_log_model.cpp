/*
 * Serves a two-column list of log lines from small row records and looks the texts up when they
 * are asked for. Fill replaces all rows from a copy of the log, and AppendWritten adds one for a
 * new line; lastLine_ links them by holding the number of the last line taken in. The lookup goes
 * through shown_, not through the arguments of Fill, so the model must be filled for the
 * connection that shown_ returns, or its rows would show another connection's texts.
 */
#include "ui/detail/connection_log_model.h"

#include <QSize>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_records.h"
#include "platform/qt/colour_text.h"
#include "ui/frame/image_list.h"
#include "ui/frame/list_flags.h"

namespace kv::ui {

namespace {

constexpr int kRowHeight = 17;
constexpr int kColumnWidths[] = {180, 500};

bool Drawing() {
    return g_ListResizing != 1 && g_LogViewClearing != 1;
}

// A setting that cannot be read as a colour falls back to white, so a bad value never stops the
// painting.
QColor SettingColour(const std::string& text) {
    return qtp::ToQColor(qtp::ColourFromText(text).value_or(0x00FFFFFFu));
}

} // namespace

int32_t PictureOfLine(const std::string& line) {
    // The line's first character is its level: '3' gives 3. An empty line gives -1 and 'A' gives
    // 17; both are out of range and get the picture of LOG_LEVEL_INFO.
    const int level = line.empty() ? -1 : line[0] - '0';
    return LogLevelImageIndex(level >= 0 && level <= LOG_LEVEL_WARNING ? level : LOG_LEVEL_INFO);
}

// The cases are picture indexes as LogLevelImageIndex returns them, not log levels, so a change of
// that mapping must be matched here.
QColor LogRowBackground(int32_t picture) {
    switch (picture) {
    case 0:
        return SettingColour(ClientCommColor);
    case 1:
        return SettingColour(ServerCommColor);
    case 2:
    case 3:
        return SettingColour(StatusColor);
    case 17:
        return SettingColour(ErrorColor);
    default:
        return QColor(Qt::white);
    }
}

ConnectionLogModel::ConnectionLogModel(ShownFn shown, QObject* parent)
    : QAbstractTableModel(parent), shown_(std::move(shown)) {}

int ConnectionLogModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children. A tree view does ask, and any other
    // answer would give each row a copy of the table below it.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ConnectionLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

std::string ConnectionLogModel::LineOf(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return {};
    const ShownConnection shown = shown_();
    const int32_t line = rows_[static_cast<size_t>(row)].Line;
    // Rows can outlast their log: when the ring was emptied or no connection is shown, the row
    // stays but its text is empty.
    if (line < 1 || shown.Task < 1 || shown.Connection < 1 ||
        LogLineCount(shown.Task, shown.Connection) < 1)
        return {};
    return LogLineAt(shown.Task, shown.Connection, line);
}

std::string ConnectionLogModel::StampOf(int row) const {
    const std::string line = LineOf(row);
    const size_t bar = line.find('|');
    // The level digit is skipped: "210:15:00|Ready" has its bar at 9 and gives "10:15:00". A bar
    // at position 0 is turned away because bar - 1 would wrap around.
    return bar == std::string::npos || bar < 1 ? std::string() : line.substr(1, bar - 1);
}

std::string ConnectionLogModel::MessageOf(int row) const {
    const std::string line = LineOf(row);
    const size_t bar = line.find('|');
    // Only the first bar separates, so further bars stay part of the message. A bar at the very
    // end gives an empty message.
    return bar == std::string::npos ? std::string() : line.substr(bar + 1);
}

QVariant ConnectionLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !Drawing())
        return {};
    const LogRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(index.column() == 0 ? StampOf(index.row())
                                                          : MessageOf(index.row()));
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(ImageList2(row.Picture)) : QVariant();
    case Qt::BackgroundRole:
        return LogRowBackground(row.Picture);
    case Qt::SizeHintRole:
        return QSize(kColumnWidths[index.column()], kRowHeight);
    default:
        return {};
    }
}

QVariant ConnectionLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 1)
        return {};
    if (role == Qt::DisplayRole)
        return headers_[section];
    if (role == Qt::SizeHintRole)
        return QSize(kColumnWidths[section], kRowHeight);
    return {};
}

bool ConnectionLogModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section > 1 ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void ConnectionLogModel::Clear() {
    beginResetModel();
    rows_.clear();
    lastLine_ = 0;
    endResetModel();
}

void ConnectionLogModel::AppendRow(LogRow row) {
    const int at = static_cast<int>(rows_.size());
    // Qt needs the new row's index announced before the vector changes: with three rows, the new
    // one is row 3.
    beginInsertRows({}, at, at);
    rows_.push_back(row);
    endInsertRows();
}

void ConnectionLogModel::Fill(int32_t task, int32_t connection) {
    if (task < 1 || connection < 1)
        return;
    const std::vector<std::string> lines = CurrentLogLines(task, connection);
    beginResetModel();
    rows_.clear();
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].find('|') == std::string::npos)
            continue;
        // The number counts the skipped lines too, as it is the position in the ring. Of three
        // lines with no bar in the second, rows 1 and 3 are kept and lastLine_ becomes 3.
        rows_.push_back({static_cast<int32_t>(n + 1), PictureOfLine(lines[n])});
    }
    lastLine_ = static_cast<int32_t>(lines.size());
    endResetModel();
}

void ConnectionLogModel::AppendWritten(const std::string& line, bool restarted) {
    if (restarted)
        Clear();
    const ShownConnection shown = shown_();
    // A notice can arrive after a fill that already took its line in. With 10 lines filled and 10
    // in the ring, next is 11 and the late notice adds nothing.
    const int32_t next = lastLine_ + 1;
    // Lines the ring no longer counts (a clear in between) or a fill has
    // listed already are not added.
    if (next > LogLineCount(shown.Task, shown.Connection))
        return;
    lastLine_ = next;
    AppendRow({next, PictureOfLine(line)});
}

} // namespace kv::ui
