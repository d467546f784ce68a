/*
 * Paints task cells through the widget's style and keeps two stores between paints: the look each
 * cell of a row last showed, and texts already laid out. The paint method first notes the cell's
 * look, then either leaves the whole cell to the style or lets the style paint everything but the
 * text and has DrawText add it. PaintedAs answers from the noted looks, so a caller can tell which
 * rows would change. SetPaintRegion has to come before the paint it describes, because paint
 * judges by that region whether a cell was redrawn completely.
 */
#include "ui/tasks/task_list_painted.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "ui/tasks/task_list_cells.h"

namespace kv::ui {

namespace {
// More remembered rows than a few screens hold are dropped all at once; the
// next repaint then paints the visible rows once more.
constexpr size_t kMostRows = 1024;
// Likewise the laid-out texts.
constexpr qsizetype kMostTexts = 8192;

// Walks up through the parents because a style sheet set on an ancestor also applies to its
// children; the application's own sheet is asked last.
bool HasStyleSheet(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget())
        if (!widget->styleSheet().isEmpty())
            return true;
    return !qApp->styleSheet().isEmpty();
}

// One line of plain text beside its picture, left to right, left-aligned
// and centred upright: the style's text area does not depend on the text.
bool PlainLineCell(const QStyleOptionViewItem& opt) {
    const QString& text = opt.text;
    return !text.isEmpty() && opt.direction == Qt::LeftToRight && opt.showDecorationSelected &&
           opt.decorationPosition == QStyleOptionViewItem::Left &&
           !(opt.features &
             (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator)) &&
           !(opt.state & QStyle::State_Editing) &&
           (opt.displayAlignment & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) ==
               (Qt::AlignLeft | Qt::AlignVCenter) &&
           !text.contains(QChar::LineSeparator) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\t'));
}
} // namespace

// Mixes in the same four fields that operator== compares, so equal keys hash alike. A field added
// to TextKey belongs here too.
size_t qHash(const TaskListPainted::TextKey& key, size_t seed) {
    return qHashMulti(seed, key.Text, key.Width, key.Bold, key.Elide);
}

TaskListPainted::TaskListPainted(TaskListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void TaskListPainted::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (const TaskListModel::Row* row = model_.RowOf(index);
        row != nullptr && index.column() >= 0 && index.column() < kTaskListColumns) {
        // The limit matters only when a new row is about to be added: with 1024 rows held,
        // repainting one of them clears nothing, while a 1025th empties the map first.
        if (painted_.size() >= kMostRows && painted_.find(row->Handle) == painted_.end())
            painted_.clear();
        auto& looks = painted_[row->Handle];
        // A row seen for the first time gets an empty entry for each column; for a known row this
        // changes nothing. PaintedAs relies on this size when it indexes.
        looks.resize(kTaskListColumns);
        // A paint of part of the cell (a sideways scroll, a strip of the
        // viewport) leaves the rest showing what it showed before.
        const bool whole = QRegion(option.rect & viewport_).subtracted(paintRegion_).isEmpty();
        // A cell painted in part is stored as nullopt, even if a look was noted before, so
        // PaintedAs answers false until a paint covers its whole visible part.
        looks[static_cast<size_t>(index.column())] =
            whole ? std::optional(model_.LookOf(index)) : std::nullopt;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // A style sheet can change the font, colours or padding of items in ways DrawText does not
    // follow, so such cells go to the style whole.
    if (!PlainLineCell(opt) || HasStyleSheet(widget)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The cell without its text as the style paints it (background,
    // picture, focus), then the text laid out once for as long as it stays.
    const QString text = opt.text;
    // The text was copied first because DrawText still needs it; with it cleared and HasDisplay
    // off, the style draws no text of its own.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    // The inset Qt's common style gives item text on both sides, so the text lands where the
    // standard delegate puts it. With a margin of 3, an area 120 wide leaves 114 for the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    DrawText(painter, opt, text, area);
}

void TaskListPainted::DrawText(QPainter* painter, const QStyleOptionViewItem& opt,
                               const QString& text, const QRect& area) const {
    QFont plain = opt.font;
    plain.setBold(false);
    // The stored texts belong to one font, bold aside. Bold is part of the key instead, so a list
    // mixing bold and plain rows does not empty the store at each switch.
    if (plain != textFont_ || texts_.size() >= kMostTexts) {
        texts_.clear();
        textFont_ = plain;
    }
    const TextKey key{text, area.width(), opt.font.bold(), opt.textElideMode};
    auto found = texts_.find(key);
    if (found == texts_.end()) {
        const QFontMetrics metrics(opt.font);
        QStaticText laidOut(metrics.horizontalAdvance(text) > area.width()
                                ? metrics.elidedText(text, opt.textElideMode, area.width())
                                : text);
        // QStaticText otherwise guesses the format, and a name holding something like "<b>" could
        // be shown as markup.
        laidOut.setTextFormat(Qt::PlainText);
        // Lays the text out now, with the font the painter is given below; a different font at
        // drawing time would force a new layout.
        laidOut.prepare(QTransform(), opt.font);
        found = texts_.insert(key, {laidOut, metrics.height()});
    }
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // Clipping is set only for a font taller than the cell: a text 20 high in an area 16 high
    // starts 2 above it and would run into the neighbouring rows.
    const bool clip = found->Height > area.height();
    painter->save();
    if (clip)
        painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // Centres the text upright in whole pixels: top 40, area height 21 and text height 16 give 40
    // + 10 - 8 = 42.
    painter->drawStaticText(area.left(), area.top() + area.height() / 2 - found->Height / 2,
                            found->Shown);
    painter->restore();
}

// False also for a row not remembered and a column out of range; the range is checked before the
// column indexes the row's looks.
bool TaskListPainted::PaintedAs(TaskRow row, int column,
                                const TaskListModel::CellLook& look) const {
    auto found = painted_.find(row);
    if (found == painted_.end() || column < 0 || column >= kTaskListColumns)
        return false;
    const auto& painted = found->second[static_cast<size_t>(column)];
    return painted.has_value() && *painted == look;
}

// erase returns the entry after the removed one, so the loop goes on with a valid iterator. The
// laid-out texts stay, as they are not tied to rows.
void TaskListPainted::KeepOnly(const std::unordered_set<TaskRow>& rows) {
    for (auto it = painted_.begin(); it != painted_.end();)
        it = rows.count(it->first) != 0 ? std::next(it) : painted_.erase(it);
}

// Drops only the looks, after which PaintedAs is false for each cell until it is painted again.
void TaskListPainted::Forget() {
    painted_.clear();
}

void TaskListPainted::SetPaintRegion(const QRegion& region, const QRect& viewport) {
    paintRegion_ = region;
    viewport_ = viewport;
}

} // namespace kv::ui
