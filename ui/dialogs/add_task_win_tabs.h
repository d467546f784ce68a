// The add-task dialog's page control, shared by the files of the dialog.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

namespace kv::dialogs {

// A page control whose page changes can be refused before they happen: Qt
// only tells of a change after it.  Clicks and keys on the tab bar and the
// page-switching keys of the control ask `allowChange` first; changes made
// by the program itself are not asked about.
class VetoTabWidget : public QTabWidget {
public:
    explicit VetoTabWidget(QWidget* parent = nullptr) : QTabWidget(parent) {
        tabBar()->installEventFilter(this);
    }
    std::function<bool()> allowChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tabBar() && allowChange) {
            if (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const int index = tabBar()->tabAt(mouse->position().toPoint());
                if (index >= 0 && index != currentIndex() && !allowChange())
                    return true;
            } else if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                const bool moves = key == Qt::Key_Left || key == Qt::Key_Right ||
                                   key == Qt::Key_Home || key == Qt::Key_End;
                if (moves && !allowChange())
                    return true;
            } else if (event->type() == QEvent::Wheel && !allowChange()) {
                return true;
            }
        }
        return QTabWidget::eventFilter(watched, event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool switching = (event->modifiers() & Qt::ControlModifier) &&
                               (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
                                event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown);
        if (switching && allowChange && !allowChange())
            return;
        QTabWidget::keyPressEvent(event);
    }
};

} // namespace kv::dialogs
