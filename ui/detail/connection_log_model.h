// The model of a connection log list (ZibsLogVST on the Downloads page,
// RecordBroadcastVST on the Live Broadcast page).
//
// A row holds only {line number in the ring, picture index}; its texts are
// read from the ring of the connection the page shows when the row is
// painted, and its background colour from the settings at each paint.
// Column 0 shows the line's time stamp, column 1 its message.  Nothing is
// given while g_ListResizing or g_LogViewClearing is 1.
// User-interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::ui {

struct LogRow {
    int32_t Line = 0;
    int32_t Picture = 0;
};

// The (task, connection), both 1-based, whose log a page shows.
struct ShownConnection {
    int32_t Task = 0;
    int32_t Connection = 0;
};

class ConnectionLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using ShownFn = std::function<ShownConnection()>;
    explicit ConnectionLogModel(ShownFn shown, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    ShownConnection Shown() const { return shown_(); }
    const std::vector<LogRow>& Rows() const { return rows_; }

    // The stored lines 1..LineCount of a connection, lines without "|"
    // left out (FillConnectionLogTree).
    void Fill(int32_t task, int32_t connection);
    // Appends a row for a line just written to the shown connection: the
    // line after the last row, or line 1 when the ring restarted (the rows
    // are emptied first).  A line a fill has listed already is not added
    // twice.
    void AppendWritten(const std::string& line, bool restarted);
    void Clear();

    // The stored line of a row split at its first "|"; empty when the row,
    // the shown connection or the line is missing.
    std::string StampOf(int row) const;
    std::string MessageOf(int row) const;

private:
    std::string LineOf(int row) const;
    void AppendRow(LogRow row);

    ShownFn shown_;
    std::vector<LogRow> rows_;
    int32_t lastLine_ = 0;
    QString headers_[2] = {QStringLiteral("Date"), QStringLiteral("Log")};
};

// The picture of a log level's digit ('0'..'5'); 2 otherwise.
int32_t PictureOfLine(const std::string& line);
// The background of a row with that picture: ClientCommColor,
// ServerCommColor, StatusColor, ErrorColor or white (level 5).
QColor LogRowBackground(int32_t picture);

} // namespace kv::ui
