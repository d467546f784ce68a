/*
 * Measures a window as it is laid out and lists what a user would see cut or out of reach. The
 * layout is settled first, because the later checks compare present sizes with what the text
 * needs. The window's caption comes first, then its visible controls, and item views get a further
 * pass over column captions and the cells in view. Cell text is measured in the room the style
 * leaves beside check box and picture. Faults come back in the order found.
 */
#include "platform/qt/layout_audit.h"

#include "platform/qt/designed_widths.h"
#include "platform/qt/wrapping_check_box.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <functional>

namespace kv::qtp {
namespace {

// A widget counts as inside when one of its ancestors below the window is a direct child of a
// scroll area, as a viewport is. The viewport itself does not count, and the window's own parents
// are not looked at.
bool InScrollArea(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != window;
         w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) != nullptr)
            return true;
    return false;
}

// Whether the control's text shows whole at its present size.
bool TextFits(const QWidget* control) {
    // Wrapping text is judged by the height it needs at the present width, other text by the width
    // of the size hint. A wrapped label that needs 40 pixels of height at width 100 fits at 100 by
    // 40, however wide its hint is.
    if (control->hasHeightForWidth() || qobject_cast<const WrappingCheckBox*>(control))
        return control->height() >= control->heightForWidth(control->width());
    return control->width() >= control->sizeHint().width();
}

// Controls of other kinds, push buttons among them, give false and so are not measured for cut
// text. A label or box without text has nothing to cut.
bool ShowsText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return !label->text().isEmpty();
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return !static_cast<const QAbstractButton*>(control)->text().isEmpty();
    return false;
}

std::string NameOf(const QWidget* control) {
    return control->objectName().isEmpty() ? std::string(control->metaObject()->className())
                                           : control->objectName().toStdString();
}

// Null means a view that is neither tree nor table, such as a plain list; AuditList then skips the
// captions and takes every column as shown.
const QHeaderView* ColumnsHeader(const QAbstractItemView* view) {
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

// The picture a cell draws, and its size, as the item delegates take it.
void SetDecoration(QStyleOptionViewItem& option, const QVariant& decoration,
                   const QAbstractItemView* view) {
    const int side = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    // An icon size set on the view wins; otherwise the style's small icon size is used.
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(side, side);
    switch (decoration.userType()) {
    case QMetaType::QIcon: {
        const QIcon icon = qvariant_cast<QIcon>(decoration);
        if (icon.isNull())
            return;
        option.decorationSize = icon.actualSize(option.decorationSize);
        break;
    }
    case QMetaType::QPixmap: {
        const QPixmap pixmap = qvariant_cast<QPixmap>(decoration);
        if (pixmap.isNull())
            return;
        // Layout counts in device-independent pixels: a pixmap 32 pixels wide with a ratio of 2
        // takes up 16.
        option.decorationSize = pixmap.deviceIndependentSize().toSize();
        break;
    }
    case QMetaType::QImage: {
        const QImage image = qvariant_cast<QImage>(decoration);
        if (image.isNull())
            return;
        option.decorationSize = image.deviceIndependentSize().toSize();
        break;
    }
    case QMetaType::QColor:
        break;
    default:
        return;
    }
    // Null pictures and other types have returned by now, so the style takes no room from the text
    // for them.
    option.features |= QStyleOptionViewItem::HasDecoration;
}

// Whether the cell draws its text cut short, measured as the style lays the
// cell out: check box, picture, then the text between its margins.
bool CellCutsText(const QAbstractItemView* view, const QModelIndex& index, const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    const QVariant font = index.data(Qt::FontRole);
    option.font = font.isValid() ? qvariant_cast<QFont>(font) : view->font();
    // The metrics must follow the cell's own font, as a bold cell needs more width than the view's
    // font suggests.
    option.fontMetrics = QFontMetrics(option.font);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    SetDecoration(option, index.data(Qt::DecorationRole), view);
    if (index.data(Qt::CheckStateRole).isValid())
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    option.displayAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt())
                                                  : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    option.textElideMode = view->textElideMode();
    QStyle* style = view->style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    // The margin comes off both sides of the style's text area. With a margin of 3, an area 100
    // wide leaves 94, so text 95 wide counts as cut.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return QFontMetricsF(option.font).horizontalAdvance(text) > area.width() - 2 * margin;
}

// The rows in view, top first.
void ForEachRowInView(const QAbstractItemView* view, const std::function<void(QModelIndex)>& fn) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return;
    const int bottom = view->viewport()->height();
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        // The walk starts at the row under the viewport's top left corner, and indexBelow passes
        // over the children of collapsed rows. An empty tree gives an invalid index, so nothing is
        // visited.
        for (QModelIndex row = tree->indexAt(QPoint(1, 1)).siblingAtColumn(0);
             row.isValid() && tree->visualRect(row).top() < bottom; row = tree->indexBelow(row))
            fn(row);
        return;
    }
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
        const QModelIndex row = model->index(r, 0, view->rootIndex());
        const QRect at = view->visualRect(row);
        // Rows partly in view count too: in a viewport 200 high a row from 190 to 210 is visited,
        // one that starts at 200 is not.
        if (at.bottom() >= 0 && at.top() < bottom)
            fn(row);
    }
}

void AuditList(const QAbstractItemView* view, std::vector<std::string>& faults) {
    const std::string name = NameOf(view);
    const QHeaderView* header = ColumnsHeader(view);
    const QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return;
    const auto shown = [&](int column) {
        return header == nullptr || !header->isSectionHidden(column);
    };
    // A hidden header skips only the caption check; the cells below are still audited.
    if (header != nullptr && header->isVisibleTo(view)) {
        for (int s = 0; s < header->count(); ++s) {
            const QString caption = model->headerData(s, Qt::Horizontal).toString();
            if (shown(s) && !caption.isEmpty() &&
                header->sectionSize(s) < header->sectionSizeHint(s))
                faults.push_back(name + " column " + std::to_string(s) + " is too narrow for \"" +
                                 caption.toStdString() + "\"");
        }
    }
    // A column is reported once, for the first cut cell found, so a long list does not repeat the
    // same fault. The flags cover the root's columns; a child row with more columns has its extra
    // ones reported each time.
    std::vector<bool> reported(static_cast<size_t>(model->columnCount(view->rootIndex())), false);
    ForEachRowInView(view, [&](const QModelIndex& row) {
        for (int c = 0; c < model->columnCount(row.parent()); ++c) {
            if (!shown(c) || (c < static_cast<int>(reported.size()) && reported[c]))
                continue;
            const QModelIndex cell = row.siblingAtColumn(c);
            const QString text = cell.data(Qt::DisplayRole).toString();
            // Text with a line break is passed over, since CellCutsText measures it as a single
            // line.
            if (text.isEmpty() || text.contains(QLatin1Char('\n')) ||
                !CellCutsText(view, cell, text))
                continue;
            faults.push_back(name + " column " + std::to_string(c) + " cuts \"" +
                             text.toStdString() + "\"");
            if (c < static_cast<int>(reported.size()))
                reported[c] = true;
        }
    });
}

} // namespace

std::vector<std::string> LayoutFaults(QWidget* window) {
    if (QLayout* layout = window->layout())
        layout->activate();
    // Nested layouts may still have their requests waiting as posted events; without this the
    // sizes below could be stale.
    QCoreApplication::sendPostedEvents();
    std::vector<std::string> faults;
    if (window->isWindow() && !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        !window->windowTitle().isEmpty() && window->width() < TitleBarWidth(window->windowTitle()))
        faults.push_back(NameOf(window) + " cuts its caption");
    if (const auto* list = qobject_cast<const QAbstractItemView*>(window))
        AuditList(list, faults);
    const QRect inside = window->rect();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the control would show if the window did, so a window not yet
        // shown can be audited. Child windows are left out because they are placed on the screen,
        // not within this window.
        if (!control->isVisibleTo(window) || control->isWindow() || InScrollArea(control, window))
            continue;
        const std::string name = NameOf(control);
        // A nested control's position is relative to its parent, so it is mapped first. In a
        // window 400 wide, a control at 350 with width 60 reaches 409, past the last column 399,
        // and is reported.
        const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!inside.contains(at))
            faults.push_back(name + " reaches beyond the window");
        if (ShowsText(control) && !TextFits(control))
            faults.push_back(name + " cuts its text");
        if (const auto* list = qobject_cast<const QAbstractItemView*>(control))
            AuditList(list, faults);
    }
    return faults;
}

} // namespace kv::qtp
