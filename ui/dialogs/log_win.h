// TLogWin: the program's log window, a top-level window of its own.  It is
// created at start-up and no command shows it.
#pragma once

#include <QWidget>

namespace kv::ui {

class TLogWin : public QWidget {
public:
    TLogWin() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("LogWin"));
        setWindowTitle(QStringLiteral("Log"));
        resize(696, 480);
    }
};

} // namespace kv::ui
