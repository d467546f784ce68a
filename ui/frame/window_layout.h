// Helpers that build the main window's controls with their system names as
// objectName: named widgets, menu items, pop-up menus, trees and tool
// buttons.  Behaviour is connected by the files of each feature, which find
// the controls by name (MainFrame::Control).
#pragma once

#include <QString>
#include <initializer_list>

class QAction;
class QMenu;
class QTreeView;
class QVBoxLayout;
class QToolBar;
class QToolButton;
class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// A widget of type W named `name`, child of `parent`.
template <class W> W* Named(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A vertical box filling `panel` edge to edge.
QVBoxLayout* EdgeBox(QWidget* panel);

// A menu item named `name` appended to `menu`; its caption is `caption`
// until the language list sets it.
QAction* AddItem(QMenu* menu, const char* name, const char* caption = "");
// Items for each name, in order.
void AddItems(QMenu* menu, std::initializer_list<const char*> names);
// A sub-menu named `name` appended to `menu`.
QMenu* AddSubMenu(QMenu* menu, const char* name, const char* caption = "");
// A pop-up menu of the window, named `name`.
QMenu* PopupMenu(MainFrame& window, const char* name, std::initializer_list<const char*> items);
// Opens `menu` where `view` is clicked with the right mouse button.
void AttachPopupMenu(QTreeView* view, QMenu* menu);

// A tree (a virtual tree of the system) with `columns` header columns.
QTreeView* Tree(QWidget* parent, const char* name, int columns);
// A tool button named `name` added to `bar`.
QToolButton* ToolButton(QToolBar* bar, const char* name, bool checkable = false);
// Shows or hides a tool button made by ToolButton (through its tool bar).
void SetToolButtonVisible(MainFrame& window, const char* name, bool visible);
// A tool bar named `name` (not the window's own tool bar area).
QToolBar* ToolBar(QWidget* parent, const char* name);

} // namespace layout
} // namespace kv::ui
