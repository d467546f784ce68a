/*
 * Builds controls that their Qt parents own, so callers use the returned pointers without deleting
 * them. The object names double as lookup keys: ToolButton and SetToolButtonVisible have to agree
 * on the "Action" suffix, and Tree names its model with the suffix "Model".
 */
#include "ui/frame/window_layout.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <string>

#include "ui/frame/main_frame.h"

namespace kv::ui::layout {

QVBoxLayout* EdgeBox(QWidget* panel) {
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 0, 0, 0);
    return box;
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    // The menu is made the parent because addAction alone does not take ownership.
    auto* action = new QAction(QString::fromUtf8(caption), menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    return action;
}

void AddItems(QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names)
        AddItem(menu, name);
}

QMenu* AddSubMenu(QMenu* menu, const char* name, const char* caption) {
    auto* sub = new QMenu(QString::fromUtf8(caption), menu);
    sub->setObjectName(QString::fromLatin1(name));
    menu->addMenu(sub);
    return sub;
}

QMenu* PopupMenu(MainFrame& window, const char* name,
                 std::initializer_list<const char*> items) {
    auto* menu = new QMenu(&window);
    menu->setObjectName(QString::fromLatin1(name));
    AddItems(menu, items);
    return menu;
}

void AttachPopupMenu(QTreeView* view, QMenu* menu) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the menu as context object, the connection ends when either the view or the menu is
    // destroyed, so the lambda never uses a dead pointer. The position arrives in viewport
    // coordinates; mapping it from the view itself would shift the menu by the header's height.
    QObject::connect(
        view, &QWidget::customContextMenuRequested, menu,
        [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
}

QTreeView* Tree(QWidget* parent, const char* name, int columns) {
    auto* tree = new QTreeView(parent);
    tree->setObjectName(QString::fromLatin1(name));
    // Starts without rows and goes with the tree, since setModel does not take ownership.
    auto* model = new QStandardItemModel(0, columns, tree);
    model->setObjectName(QString::fromLatin1(name) + QStringLiteral("Model"));
    tree->setModel(model);
    tree->setRootIsDecorated(false);
    // Spares the view measuring each row, which holds only while all rows are equally high.
    tree->setUniformRowHeights(true);
    tree->header()->setStretchLastSection(false);
    return tree;
}

QToolButton* ToolButton(QToolBar* bar, const char* name, bool checkable) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(checkable);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // A tool bar shows and hides its widgets through their actions.
    bar->addWidget(button)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
    return button;
}

// Tries the action first, because a tool bar's layout follows the action and not the button. The
// button itself is the fallback when no such action exists, and an unknown name does nothing.
void SetToolButtonVisible(MainFrame& window, const char* name, bool visible) {
    if (auto* action = window.Control<QAction>((std::string(name) + "Action").c_str()))
        action->setVisible(visible);
    else if (auto* button = window.Control<QToolButton>(name))
        button->setVisible(visible);
}

QToolBar* ToolBar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    return bar;
}

} // namespace kv::ui::layout
