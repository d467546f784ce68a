/*
 * Carries out one assignment on one Qt object, choosing the call by the property and then by the
 * control's class. FindControl locates the object below the form, and ApplyAssignment resolves the
 * text and passes it to the setter for the property. Each setter checks that the control has the
 * part in question before it changes it, and otherwise returns false with a short reason through
 * Fail. Font steps take face and size from the loaded language's globals instead of the
 * assignment's text. StripAccelerators and ShowsText settle how a label is shown and which
 * controls an audit expects to be named.
 */
#include "i18n/qt/property_adapters.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include "i18n/language_file.h"
#include "platform/qt/designed_widths.h"
#include "platform/text.h"

namespace kv::i18nqt {
namespace {

constexpr int kDefaultColumnWidth = 100;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns false in each case, so a setter can report and leave in one statement; `why` may be
// null.
bool Fail(std::string* why, std::string reason) {
    if (why)
        *why = std::move(reason);
    return false;
}

// A window of its own (another form) that lives under the form.
bool IsOtherWindow(const QObject* object) {
    return qobject_cast<const QDialog*>(object) || qobject_cast<const QMainWindow*>(object);
}

// Searches depth first: a child, then everything below it, then its next sibling. With duplicate
// names the first in that order wins. Other windows are skipped with all they contain, because
// their controls belong to another form and may bear the same names.
QObject* FindBelow(QObject* parent, const QString& name) {
    for (QObject* child : parent->children()) {
        if (IsOtherWindow(child))
            continue;
        if (child->objectName() == name)
            return child;
        if (QObject* found = FindBelow(child, name))
            return found;
    }
    return nullptr;
}

// The tab widget that shows `page` as one of its tabs, and its tab index.
QTabWidget* TabWidgetOf(QObject* page, int* index) {
    auto* widget = qobject_cast<QWidget*>(page);
    if (!widget || !qobject_cast<QStackedWidget*>(widget->parentWidget()))
        return nullptr;
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent. A stacked widget used on its own fails this cast.
    auto* tabs = qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget());
    // Also fills *index, which callers may use just when a tab widget is returned.
    if (!tabs || (*index = tabs->indexOf(widget)) < 0)
        return nullptr;
    return tabs;
}

bool SetWritableProperty(QObject* control, const char* name, const QString& text) {
    const QMetaObject* meta = control->metaObject();
    int at = meta->indexOfProperty(name);
    // Without this check setProperty would create a dynamic property of that name on the object,
    // which nothing displays.
    if (at < 0 || !meta->property(at).isWritable())
        return false;
    return control->setProperty(name, text);
}

// The order of the tests matters. A tab page may itself be a group box or label, and its caption
// is meant for the tab, so that comes first. A menu or a floating dock widget is also a window, so
// both come before the general window case.
bool SetCaption(QObject* control, const std::string& text, std::string* why) {
    int tab = -1;
    if (QTabWidget* tabs = TabWidgetOf(control, &tab)) {
        tabs->setTabText(tab, Q(text));
    } else if (auto* action = qobject_cast<QAction*>(control)) {
        action->setText(Q(text));
    } else if (auto* menu = qobject_cast<QMenu*>(control)) {
        menu->setTitle(Q(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(Q(text));
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // QLabel treats "&" as an accelerator mark just when it has a buddy; without one it would
        // show the character, so "&Name" is set as "Name".
        label->setText(Q(label->buddy() ? text : StripAccelerators(text)));
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(Q(text));
    } else if (auto* dock = qobject_cast<QDockWidget*>(control)) {
        dock->setWindowTitle(Q(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(Q(text));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        memo->setPlainText(Q(text));
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        // Set as plain text, so that markup characters in a language text appear as written.
        rich->setPlainText(Q(text));
    } else if (auto* widget = qobject_cast<QWidget*>(control); widget && widget->isWindow()) {
        widget->setWindowTitle(Q(text));
    } else if (!SetWritableProperty(control, "text", Q(text)) &&
               !SetWritableProperty(control, "title", Q(text))) {
        return Fail(why, "has no caption");
    }
    return true;
}

bool SetHint(QObject* control, const std::string& text, std::string* why) {
    // QAction is not a QWidget, so it needs its own branch.
    if (auto* action = qobject_cast<QAction*>(control))
        action->setToolTip(Q(text));
    else if (auto* widget = qobject_cast<QWidget*>(control))
        widget->setToolTip(Q(text));
    else
        return Fail(why, "has no hint");
    return true;
}

// Gives nullptr both for a control that is no item view and for a view that has no model yet.
QAbstractItemModel* HeaderModel(QObject* control) {
    if (auto* view = qobject_cast<QAbstractItemView*>(control))
        return view->model();
    return nullptr;
}

bool SetHeaderColumn(QObject* control, int index, const std::string& text, std::string* why) {
    QAbstractItemModel* model = HeaderModel(control);
    if (!model)
        return Fail(why, "has no columns");
    if (index < 0 || index >= model->columnCount())
        return Fail(why, "has no column " + std::to_string(index));
    // The model decides: QAbstractItemModel's own setHeaderData refuses, so a model has to
    // implement it for captions to be taken.
    if (!model->setHeaderData(index, Qt::Horizontal, Q(text), Qt::DisplayRole))
        return Fail(why, "does not take column captions");
    return true;
}

bool SetColumnWidth(QObject* control, int index, const std::string& text, std::string* why) {
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(control))
        header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(control))
        header = table->horizontalHeader();
    if (!header)
        return Fail(why, "has no columns");
    if (index < 0 || index >= header->count())
        return Fail(why, "has no column " + std::to_string(index));
    // The width is in pixels of the designed face.
    int width = plat::StrToIntDef(text, kDefaultColumnWidth);
    // A negative number is treated like a text that is no number: "-5" and "abc" both give 100,
    // while "0" stays 0.
    qtp::SetColumnWidth(*header, index, width < 0 ? kDefaultColumnWidth : width);
    return true;
}

// The number of items of a list of texts, -1 when the control is none.
int ItemCount(QObject* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->count();
    if (auto* list = qobject_cast<QListWidget*>(control))
        return list->count();
    if (auto* bar = qobject_cast<QTabBar*>(control))
        return bar->count();
    if (auto* tabs = qobject_cast<QTabWidget*>(control))
        return tabs->count();
    // Differs from 0, which is an empty list that may still take new items.
    return -1;
}

// Needs an index already checked against ItemCount: QListWidget::item returns nullptr outside the
// range, and it is dereferenced here.
void SetItem(QObject* control, int index, const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setItemText(index, text);
    else if (auto* list = qobject_cast<QListWidget*>(control))
        list->item(index)->setText(text);
    else if (auto* bar = qobject_cast<QTabBar*>(control))
        bar->setTabText(index, text);
    else if (auto* tabs = qobject_cast<QTabWidget*>(control))
        tabs->setTabText(index, text);
}

// Tab bars and tab widgets have items that can be renamed, but none can be appended here.
bool AddItem(QObject* control, const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->addItem(text);
    else if (auto* list = qobject_cast<QListWidget*>(control))
        list->addItem(text);
    else
        return false;
    return true;
}

bool SetItems(QObject* control, Property property, int index, const std::string& text,
              std::string* why) {
    const int count = ItemCount(control);
    if (count < 0)
        return Fail(why, "has no items");
    // With 3 items, ItemSetOrAdded replaces at index 2, appends at 3 and fails at 4, so a list
    // cannot get gaps. ItemAdded ignores the index.
    if (property == Property::ItemAdded || (property == Property::ItemSetOrAdded && index == count))
        return AddItem(control, Q(text)) || Fail(why, "takes no new items");
    if (index < 0 || index >= count)
        return Fail(why, "has no item " + std::to_string(index));
    SetItem(control, index, Q(text));
    return true;
}

// The index-th node of the model in tree order (parents before their children).
bool FindNode(QAbstractItemModel* model, const QModelIndex& parent, int& index,
              QModelIndex* found) {
    // `index` is one counter shared by the whole recursion through the reference; it holds how
    // many nodes are still to be passed over.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        QModelIndex node = model->index(row, 0, parent);
        // For a node A with children A1 and A2, index 2 drops to 1 at A and to 0 at A1, and A2 is
        // the match. A sibling after A would be index 3.
        if (index-- == 0) {
            *found = node;
            return true;
        }
        if (FindNode(model, node, index, found))
            return true;
    }
    return false;
}

bool SetNode(QObject* control, int index, const std::string& text, std::string* why) {
    auto* view = qobject_cast<QAbstractItemView*>(control);
    if (!view || !view->model())
        return Fail(why, "has no nodes");
    QModelIndex node;
    // FindNode counts its argument down, so it gets a copy and the message below can still name
    // the number asked for.
    int left = index;
    // A negative index is refused first, since the countdown would walk the entire tree without
    // meeting 0. The invalid QModelIndex stands for the root.
    if (index < 0 || !FindNode(view->model(), QModelIndex(), left, &node))
        return Fail(why, "has no node " + std::to_string(index));
    // A read-only model returns false here, which ends the form's list.
    if (!view->model()->setData(node, Q(text), Qt::DisplayRole))
        return Fail(why, "does not take node texts");
    return true;
}

// Unlike SetCaption, this does not fall back to the control's own caption when it is not a tab
// page.
bool SetTabCaption(QObject* control, const std::string& text, std::string* why) {
    int tab = -1;
    QTabWidget* tabs = TabWidgetOf(control, &tab);
    if (!tabs)
        return Fail(why, "is not a tab page");
    tabs->setTabText(tab, Q(text));
    return true;
}

bool SetFont(QObject* control, bool header, std::string* why) {
    QWidget* target = qobject_cast<QWidget*>(control);
    // A header is a widget of its own inside the view, so its font is set apart from that of the
    // cells.
    if (header) {
        if (auto* tree = qobject_cast<QTreeView*>(control))
            target = tree->header();
        else if (auto* table = qobject_cast<QTableView*>(control))
            target = table->horizontalHeader();
        else
            return Fail(why, "has no header");
    }
    // Null for an object that is no widget, such as an action.
    if (!target)
        return Fail(why, "has no font");
    target->setFont(LanguageFont(target->font(), g_LanguageFont, g_LanguageFontSize));
    return true;
}

} // namespace

QObject* FindControl(QWidget* form, const std::string& name) {
    if (!form)
        return nullptr;
    // Assignments to the window itself carry an empty control name.
    if (name.empty())
        return form;
    return FindBelow(form, Q(name));
}

QFont LanguageFont(QFont font, const std::string& face, int size) {
    if (!face.empty())
        font.setFamily(Q(face));
    // Without a size the application's default is restored, so a size set by an earlier language
    // does not linger. The floating-point call keeps a fractional default such as 8.25. The face
    // has no such reset: an empty one leaves the family of `font` as it is.
    if (size > 0)
        font.setPointSize(size);
    else
        font.setPointSizeF(QGuiApplication::font().pointSizeF());
    return font;
}

// Needs a control that is not null. Returns false with the reason in *why when the control cannot
// take the property.
bool ApplyAssignment(QObject* control, const Assignment& assignment, std::string* why) {
    const Property property = assignment.property;
    const int index = assignment.index;
    // Resolved at each apply, so the text is that of the language loaded now. Font steps carry an
    // empty text and do not use it.
    const std::string text = assignment.text.Resolve();
    switch (property) {
    case Property::Caption:
        return SetCaption(control, text, why);
    case Property::WindowCaption:
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            widget->setWindowTitle(Q(text));
            return true;
        }
        return Fail(why, "is not a window");
    case Property::Hint:
        return SetHint(control, text, why);
    case Property::HeaderColumn:
        return SetHeaderColumn(control, index, text, why);
    case Property::ColumnWidth:
        return SetColumnWidth(control, index, text, why);
    case Property::Items:
    case Property::ItemAdded:
    case Property::ItemSetOrAdded:
        return SetItems(control, property, index, text, why);
    case Property::Nodes:
        return SetNode(control, index, text, why);
    case Property::TabCaption:
        return SetTabCaption(control, text, why);
    case Property::Font:
    case Property::HeaderFont:
        return SetFont(control, property == Property::HeaderFont, why);
    }
    return Fail(why, "unknown property");
}

// "&Save && close" becomes "Save & close". A single "&" is dropped, also at the end of the text.
// Going byte by byte does not harm UTF-8, where "&" never occurs inside a longer character.
std::string StripAccelerators(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            shown += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            shown += '&';
            // Skips the second "&" of the pair, which would otherwise be read as the start of a
            // new mark.
            ++i;
        }
    }
    return shown;
}

// Decides which named controls an audit reports when no assignment names them. Line edits and
// combo boxes are not counted unless they are tab pages, so they go unreported.
bool ShowsText(const QObject* control) {
    if (auto* action = qobject_cast<const QAction*>(control))
        return !action->isSeparator();
    int tab = -1;
    // TabWidgetOf takes a non-const object but changes nothing on it, so the cast does no harm.
    if (TabWidgetOf(const_cast<QObject*>(control), &tab))
        return true;
    // Trees and tables count because they have column captions; other item views, such as lists,
    // do not.
    if (auto* view = qobject_cast<const QAbstractItemView*>(control))
        return qobject_cast<const QTreeView*>(view) || qobject_cast<const QTableView*>(view);
    return qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLabel*>(control) ||
           qobject_cast<const QGroupBox*>(control) || qobject_cast<const QMenu*>(control) ||
           qobject_cast<const QDockWidget*>(control);
}

} // namespace kv::i18nqt
