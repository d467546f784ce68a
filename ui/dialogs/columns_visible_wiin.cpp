/*
 * Edits the order, widths and visibility of the columns in the layout that ColumnListKind selects.
 * FormShow has BuildRows cut three packed strings into list rows, the handlers change only those
 * rows, and ButtOKClick packs them again, stores them and calls ColumnsApplied; Cancel drops the
 * edits. Row 0 is fixed: it stays first and checked, and has no digit in the visibility string.
 * Changes made to rows by code block the list's signals, because itemChanged would otherwise be
 * taken for a user's tick.
 */
#include "ui/dialogs/columns_visible_wiin.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "ColumnsVisibleWiin";

// ColumnsList's columns: the caption shown, the id and the width hidden.
enum ListColumn { kCaption = 0, kId = 1, kWidth = 2 };

// The spin's own range; typing may go beyond it (the spin takes 0 .. 999)
// and the handlers bring the value back.
constexpr int kSpinLow = 10;
constexpr int kSpinHigh = 300;
// Limits of the width kept in a row. They reach beyond the spin's upper limit, so 450 can stand in
// a row while it is typed, until ColumnWidthSpinExit brings it to 300.
constexpr int kNarrowest = 20;
constexpr int kWidest = 600;

std::vector<i18nqt::Assignment> ColumnsVisibleWiinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV31String18)),
        Caption("ColumnsNote", Key(TextId::KV31String16)),
        Caption("ButtMoveUP", Key(TextId::KV31String14)),
        Caption("ButtMoveDown", Key(TextId::KV31String15)),
        Caption("ButtDefault", Key(TextId::QTC008)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::VBC002)),
        Caption("ColumnsWidthLabel", Key(TextId::KV31String17)),
    };
}

// The caption of a two-character id in the dialog's list: id 00 is named
// here, the others as in the lists' headings.
QString CaptionOfId(const std::string& id) {
    const int number = LayoutContentId(id, 0);
    if (number == 0)
        return QString::fromStdString(Text(TextId::A1LC302));
    return QString::fromStdString(ColumnHeading(number));
}

// Brings the width into 20 .. 600 and pads it to three digits, because BuildRows cuts the widths
// string every three characters: 85 gives "085", 7 gives "020" and 999 gives "600".
QString WidthText(int value) {
    const int width = value < kNarrowest ? kNarrowest : value > kWidest ? kWidest : value;
    return QString::asprintf("%03d", width);
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

TColumnsVisibleWiin::TColumnsVisibleWiin(QWidget* parent)
    : QDialog(parent), note_(new QLabel(this)), list_(new QTreeWidget(this)),
      moveUp_(Button(this, "ButtMoveUP", "Move Up")),
      moveDown_(Button(this, "ButtMoveDown", "Move Down")),
      default_(Button(this, "ButtDefault", "Default")), widthLabel_(new QLabel(this)),
      widthSpin_(new QSpinBox(this)), ok_(Button(this, "ButtOK", "OK")),
      cancel_(Button(this, "ButtCancel", "Cancel")) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Columns"));
    note_->setObjectName(QStringLiteral("ColumnsNote"));
    note_->setText(QStringLiteral("Check the columns that you would like visible in this view. "
                                  "Use the Move Up and Move Down buttons to reorder the columns "
                                  "however you like."));
    note_->setWordWrap(true);
    list_->setObjectName(QStringLiteral("ColumnsList"));
    list_->setColumnCount(3);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The hidden cells carry each row's id and width, so a move takes them along and OK reads them
    // back from the row.
    list_->setColumnHidden(kId, true);
    list_->setColumnHidden(kWidth, true);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(kCaption, QHeaderView::Stretch);
    widthLabel_->setObjectName(QStringLiteral("ColumnsWidthLabel"));
    widthLabel_->setText(QStringLiteral("The selected column width is"));
    widthSpin_->setObjectName(QStringLiteral("ColumnWidthSpin"));
    widthSpin_->setRange(0, 999);
    ok_->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {moveUp_, moveDown_, default_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(buttons);
    auto* width = new QHBoxLayout;
    width->addWidget(widthLabel_);
    width->addWidget(widthSpin_);
    width->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel_);
    auto* box = new QVBoxLayout(this);
    box->addWidget(note_);
    box->addLayout(middle, 1);
    box->addLayout(width);
    box->addLayout(bottom);
    resize(400, 420);

    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            &TColumnsVisibleWiin::ColumnsListSelectItem);
    connect(list_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { ColumnsListChange(item); });
    connect(widthSpin_, &QSpinBox::valueChanged, this, &TColumnsVisibleWiin::ColumnWidthSpinChange);
    connect(widthSpin_, &QSpinBox::editingFinished, this,
            &TColumnsVisibleWiin::ColumnWidthSpinExit);
    connect(moveUp_, &QPushButton::clicked, this, &TColumnsVisibleWiin::ButtMoveUPClick);
    connect(moveDown_, &QPushButton::clicked, this, &TColumnsVisibleWiin::ButtMoveDownClick);
    connect(default_, &QPushButton::clicked, this, &TColumnsVisibleWiin::ButtDefaultClick);
    connect(ok_, &QPushButton::clicked, this, &TColumnsVisibleWiin::ButtOKClick);
    connect(cancel_, &QPushButton::clicked, this, &TColumnsVisibleWiin::ButtCancelClick);

    i18nqt::RegisterFormAssignments(kFormName, ColumnsVisibleWiinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>(kFormName, this);
}

// Defined here, where FormRegistration is a complete type, as unique_ptr needs in order to delete
// it.
TColumnsVisibleWiin::~TColumnsVisibleWiin() = default;

void TColumnsVisibleWiin::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    // Nothing is selected or changed yet; selecting a row or making an edit turns these on again.
    for (QWidget* control : {static_cast<QWidget*>(moveUp_), static_cast<QWidget*>(moveDown_),
                             static_cast<QWidget*>(ok_), static_cast<QWidget*>(widthSpin_)})
        control->setEnabled(false);
    const ColumnLayout layout = ColumnLayoutOf(ColumnListKind);
    BuildRows(layout.Order, layout.Widths, layout.Visibility);
}

// Row i takes two characters of the order at 2i, three of the widths at 3i and one of the
// visibility at i - 1. For i = 2 these are order 4-5, widths 6-8 and visibility 1. Where a string
// is too short, the row gets an empty id or width, or is unchecked.
void TColumnsVisibleWiin::BuildRows(const std::string& order, const std::string& widths,
                                    const std::string& visibility) {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (int i = 0; i < kLayoutColumns; ++i) {
        const size_t at = static_cast<size_t>(i);
        const std::string id = 2 * at < order.size() ? order.substr(2 * at, 2) : "";
        const std::string width = 3 * at < widths.size() ? widths.substr(3 * at, 3) : "";
        auto* row = new QTreeWidgetItem(list_);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setText(kCaption, CaptionOfId(id));
        row->setText(kId, QString::fromStdString(id));
        row->setText(kWidth, QString::fromStdString(width));
        // The test for row 0 has to come first: at - 1 would wrap around to a huge index there.
        const bool shown = i == 0 || (at - 1 < visibility.size() && visibility[at - 1] == '1');
        row->setCheckState(kCaption, shown ? Qt::Checked : Qt::Unchecked);
    }
    // The signals are blocked, so the selection handler is called by hand; with fresh rows nothing
    // is selected and it turns the width spin off.
    ColumnsListSelectItem();
}

// Gives -1 when no row is selected, which the callers test before using it as an index.
int TColumnsVisibleWiin::SelectedPosition() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

void TColumnsVisibleWiin::ColumnsListSelectItem() {
    const int position = SelectedPosition();
    if (position < 0) {
        widthSpin_->setEnabled(false);
        return;
    }
    widthSpin_->setEnabled(true);
    // Text that is empty or not a number reads as 0.
    const int stored =
        plat::StrToIntDef(plat::Trim(list_->topLevelItem(position)->text(kWidth).toStdString()), 0);
    // The result lies in 20 .. 300: a stored 0 becomes 10 and then 20, and a stored 450 becomes
    // 300.
    const int inRange = std::max(kNarrowest, std::clamp(stored, kSpinLow, kSpinHigh));
    {
        // valueChanged comes only when the number differs, so it is blocked and the handler called
        // once below. That writes the adjusted width back to the row, and it also means that
        // selecting a row turns OK on.
        const QSignalBlocker quiet(widthSpin_);
        widthSpin_->setValue(inRange);
    }
    ColumnWidthSpinChange();
    const int last = list_->topLevelItemCount() - 1;
    // Row 1 cannot go up, since it would take the place of the fixed row 0, and row 0 cannot go
    // down.
    moveUp_->setEnabled(position >= 2);
    moveDown_->setEnabled(position >= 1 && position < last);
}

void TColumnsVisibleWiin::ColumnsListChange(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    // Unticking row 0 is undone at once, with signals blocked so that this handler is not entered
    // again, and it does not count as an edit.
    if (list_->indexOfTopLevelItem(item) == 0) {
        if (item->checkState(kCaption) != Qt::Checked) {
            const QSignalBlocker quiet(list_);
            item->setCheckState(kCaption, Qt::Checked);
        }
        return;
    }
    ok_->setEnabled(true);
}

// Runs at each change while typing, so the row follows the spin: typing 1, 15, 150 stores "020",
// "020", "150". The spin itself is left alone, as correcting it here would disturb the typing.
void TColumnsVisibleWiin::ColumnWidthSpinChange() {
    const int position = SelectedPosition();
    if (position < 0)
        return;
    {
        const QSignalBlocker quiet(list_);
        list_->topLevelItem(position)->setText(kWidth, WidthText(widthSpin_->value()));
    }
    ok_->setEnabled(true);
}

// Corrects the number once typing is finished: 5 becomes 20 and 450 becomes 300. If that changes
// the spin, ColumnWidthSpinChange stores the new width in the row.
void TColumnsVisibleWiin::ColumnWidthSpinExit() {
    const int value = std::clamp(widthSpin_->value(), kNarrowest, kWidest);
    widthSpin_->setValue(std::min(value, kSpinHigh));
}

// Swaps the contents of two neighbouring rows; the items themselves stay where they are. Both
// positions must be 1 or more, which keeps row 0 in place and also refuses the -1 of an empty
// selection.
void TColumnsVisibleWiin::MoveSelected(int step) {
    const int position = SelectedPosition();
    const int other = position + step;
    if (position < 1 || other < 1 || other >= list_->topLevelItemCount())
        return;
    QTreeWidgetItem* from = list_->topLevelItem(position);
    QTreeWidgetItem* to = list_->topLevelItem(other);
    {
        const QSignalBlocker quiet(list_);
        for (int column : {kCaption, kId, kWidth}) {
            const QString text = from->text(column);
            from->setText(column, to->text(column));
            to->setText(column, text);
        }
        // The tick is not part of the text, so it is swapped separately.
        const Qt::CheckState check = from->checkState(kCaption);
        from->setCheckState(kCaption, to->checkState(kCaption));
        to->setCheckState(kCaption, check);
    }
    // Done after the signals are released: the selection follows the moved column, and
    // ColumnsListSelectItem sets the spin and the move buttons for its new position.
    list_->setCurrentItem(to);
    ok_->setEnabled(true);
    list_->setFocus();
}

void TColumnsVisibleWiin::ButtMoveUPClick() {
    if (SelectedPosition() >= 2)
        MoveSelected(-1);
}

void TColumnsVisibleWiin::ButtMoveDownClick() {
    MoveSelected(1);
}

void TColumnsVisibleWiin::ButtDefaultClick() {
    // Only the rows are refilled; the stored layout keeps its values until OK, so Cancel still
    // undoes this.
    BuildRows(kDefaultColumnOrder, kDefaultColumnWidths, DefaultColumnVisibility(ColumnListKind));
    ok_->setEnabled(true);
}

void TColumnsVisibleWiin::ButtOKClick() {
    std::string order;
    std::string widths;
    std::string visibility;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        order += plat::Trim(row->text(kId).toStdString());
        widths += plat::Trim(row->text(kWidth).toStdString());
        // Row 0 is left out, so the string has one digit fewer than there are rows, matching the i
        // - 1 in BuildRows.
        if (i > 0)
            visibility += row->checkState(kCaption) == Qt::Checked ? '1' : '0';
    }
    // The fields refer to the stored layout, so assigning through this const object changes the
    // layout itself.
    const ColumnLayout layout = ColumnLayoutOf(ColumnListKind);
    layout.Order = order;
    layout.Widths = widths;
    layout.Visibility = visibility;
    plat::TIniFile ini(g_InstallDir + "/kv.ini");
    // The layout in memory is already changed; without kv.ini it is just not saved here.
    if (ini.Exists()) {
        ini.WriteString("General", layout.OrderKey, order);
        ini.WriteString("General", layout.WidthKey, widths);
        ini.WriteString("General", layout.VisibilityKey, visibility);
    }
    // Called after the layout is stored, so the receiver can read the new values.
    if (ColumnsApplied)
        ColumnsApplied(ColumnListKind);
    accept();
}

void TColumnsVisibleWiin::ButtCancelClick() {
    reject();
}

} // namespace kv::dialogs
