// Small pieces shared by the files of the add-task dialog: text conversions, the form name,
// the roles and columns of its trees and the grey of read-only controls.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <string>

namespace kv::dialogs::add_task_detail {

inline constexpr const char* kFormName = "AddDownTaskWin";

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string S(const QString& text) {
    return text.toStdString();
}

// Roles of the category nodes' data.
inline constexpr int kCategoryNumberRole = Qt::UserRole;
inline constexpr int kCategoryKeyRole = Qt::UserRole + 1;

// Columns of the URL list: the check box, then the five texts, and the reason a row is
// refused for (shown beside the URL, and only while a row is refused).
inline constexpr int kColUrl = 1;
inline constexpr int kColExtension = 2;
inline constexpr int kColInfo = 3;
inline constexpr int kColName = 4;
inline constexpr int kColZipEntry = 5;
inline constexpr int kColRefusal = 6;
// The designed width of the list's columns after the URL.
inline constexpr int kUrlListColumnWidth = 100;

inline void SetGrey(QWidget* w, bool grey) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, grey ? w->palette().color(QPalette::Button) : QColor(Qt::white));
    w->setPalette(p);
}

} // namespace kv::dialogs::add_task_detail
