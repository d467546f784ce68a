// The layout of the main window, built page by page.  Each builder makes
// the controls of one part of the window with their system names as
// objectName; behaviour is connected by the files of each feature, which
// find the controls by name (TSurnakelmain::Control).
//
// A page that is not built yet is a placeholder holding its named controls
// empty.  Whoever builds a page replaces its builder's body in its own file.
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

class TSurnakelmain;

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
QMenu* PopupMenu(TSurnakelmain& window, const char* name, std::initializer_list<const char*> items);
// Opens `menu` where `view` is clicked with the right mouse button.
void AttachPopupMenu(QTreeView* view, QMenu* menu);

// A tree (a virtual tree of the system) with `columns` header columns.
QTreeView* Tree(QWidget* parent, const char* name, int columns);
// A tool button named `name` added to `bar`.
QToolButton* ToolButton(QToolBar* bar, const char* name, bool checkable = false);
// Shows or hides a tool button made by ToolButton (through its tool bar).
void SetToolButtonVisible(TSurnakelmain& window, const char* name, bool visible);
// A tool bar named `name` (not the window's own tool bar area).
QToolBar* ToolBar(QWidget* parent, const char* name);

// The builders, one per part of the window.
void BuildMainMenu(TSurnakelmain& window);   // main_window_menus.cpp
void BuildPopupMenus(TSurnakelmain& window); // main_window_popup_menus.cpp
// Puts the pop-up menus on the lists and trees of the built pages.
void AttachPopupMenus(TSurnakelmain& window);           // main_window_popup_menus.cpp
void BuildMainToolBar(TSurnakelmain& window);           // main_window_toolbar.cpp
QWidget* BuildFunctionButtons(TSurnakelmain& window);   // main_window_toolbar.cpp
QWidget* BuildDownloadsPage(TSurnakelmain& window);     // page_downloads.cpp
QWidget* BuildLiveBroadcastPage(TSurnakelmain& window); // page_live_broadcast.cpp
QWidget* BuildSearchPage(TSurnakelmain& window);        // page_search.cpp
QWidget* BuildProxyPage(TSurnakelmain& window);         // page_proxy.cpp
QWidget* BuildAnalysisPage(TSurnakelmain& window);      // page_analysis.cpp
QWidget* BuildStreamToolsPage(TSurnakelmain& window);   // page_stream_tools.cpp
void BuildStatusBar(TSurnakelmain& window);             // main_window_toolbar.cpp
// The window's timers and the hidden controls behind the pages.
void BuildTimersAndHiddenControls(TSurnakelmain& window); // main_window_timers.cpp

} // namespace layout
} // namespace kv::ui
