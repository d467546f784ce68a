/*
 * Joins the stored schedule texts and the replaceable clock to Qt widgets for several dialogs. A
 * stored text goes through TimeOrNow or DateOrToday into a picker, and comes back out through
 * TimeText or DateText. AddScheduleControls builds the widgets and hands back plain pointers, on
 * which Kind and ShowKind then translate between radio buttons and a SCHEDULE_KIND value. The last
 * functions pass tree changes on to other windows and cope with a page link or tree that is
 * absent.
 */
#include "ui/dialogs/live_broadcast_dialog_parts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QWidget>
#include <climits>

#include "core/live_broadcast_table.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

// Index 0 is Monday and belongs to CBoxWeek1; AddWeekDayTexts has to keep the same order.
constexpr const char* kWeekDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};

QTimeEdit* TimePicker(const char* name) {
    auto* picker = Named(new QTimeEdit, name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

} // namespace

// Reads plat::Now() rather than Qt's clock, so a replaced clock reaches the pickers too. ClockTime
// and ClockDate read it separately, so a pair of calls around midnight can straddle two days.
QTime ClockTime() {
    const plat::DateTimeParts p = plat::DecodeDateTime(plat::Now());
    return QTime(p.hour, p.minute, p.second);
}

QDate ClockDate() {
    const plat::DateTimeParts p = plat::DecodeDateTime(plat::Now());
    return QDate(p.year, p.month, p.day);
}

std::string TimeText(const QTime& time, bool withColons) {
    return time.toString(withColons ? QStringLiteral("HH:mm:ss") : QStringLiteral("HHmmss"))
        .toStdString();
}

std::string DateText(const QDate& date, bool withDashes) {
    return date.toString(withDashes ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyyMMdd"))
        .toStdString();
}

QTime TimeOrNow(const std::string& text) {
    const QTime time =
        QTime::fromString(QString::fromStdString(plat::Trim(text)), QStringLiteral("HH:mm:ss"));
    // An empty or malformed text parses to an invalid QTime, which is what selects the clock
    // instead.
    return time.isValid() ? time : ClockTime();
}

QDate DateOrToday(const std::string& text) {
    const QDate date =
        QDate::fromString(QString::fromStdString(plat::Trim(text)), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date : ClockDate();
}

void RefuseField(const std::string& text, QWidget* focus) {
    ShowPlainMessage(text);
    if (focus != nullptr)
        focus->setFocus();
}

int ExecOver(QDialog& dialog, QWidget* owner) {
    // The flags are passed along because setParent without them would turn the dialog into a child
    // widget inside the owner; Qt::Dialog keeps it a window. A dialog already under this owner is
    // left as it is.
    if (owner != nullptr && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    // Has to come before exec, which makes a dialog with no modality set block the whole
    // application instead of its owner's window.
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec();
}

// Weekly is the fallback, so it is also the answer while no radio button is checked.
uint8_t ScheduleControls::Kind() const {
    return DoNotRecord->isChecked()    ? SCHEDULE_KIND_NONE
           : RecordOnceOn->isChecked() ? SCHEDULE_KIND_ONCE
                                       : SCHEDULE_KIND_WEEKLY;
}

// Only one button is set, as Qt unchecks the other radio buttons under the same parent. A value
// outside the three kinds shows as Repeating and is then read back by Kind as weekly.
void ScheduleControls::ShowKind(uint8_t kind) {
    if (kind == SCHEDULE_KIND_NONE)
        DoNotRecord->setChecked(true);
    else if (kind == SCHEDULE_KIND_ONCE)
        RecordOnceOn->setChecked(true);
    else
        Repeating->setChecked(true);
}

ScheduleControls AddScheduleControls(QGridLayout& grid, const char* endNowName) {
    ScheduleControls c;
    c.Start = TimePicker("SchedulerStartTimer");
    c.End = TimePicker("SchedulerEndTimer");
    c.StartNow = Make<QPushButton>("SpeedButton1", "Now");
    c.EndNow = Make<QPushButton>(endNowName, "Now");
    c.DoNotRecord = Make<QRadioButton>("CheckDoNotRecord", "Do not record");
    c.RecordOnceOn = Make<QRadioButton>("CheckRecordOnceOn", "Record Once On");
    c.Repeating = Make<QRadioButton>("CheckRecordRepeating", "Repeating");
    c.OnceOnDate = Named(new QDateEdit, "RecordOnceOnDate");
    c.OnceOnDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid.addWidget(Make<QLabel>("ScheStartLable", "Start"), 0, 0);
    grid.addWidget(c.Start, 0, 1);
    grid.addWidget(c.StartNow, 0, 2);
    grid.addWidget(Make<QLabel>("ScheEndLable", "End"), 1, 0);
    grid.addWidget(c.End, 1, 1);
    grid.addWidget(c.EndNow, 1, 2);
    grid.addWidget(c.DoNotRecord, 2, 0, 1, 3);
    grid.addWidget(c.RecordOnceOn, 3, 0);
    grid.addWidget(c.OnceOnDate, 3, 1);
    grid.addWidget(Make<QLabel>("LabelDateForm", "(year-month-day)"), 3, 2);
    grid.addWidget(c.Repeating, 4, 0, 1, 3);
    grid.setColumnStretch(1, 1);
    // Created without a parent and not added to `grid`, so the caller must put it into a layout,
    // which then owns it.
    c.WeekGrid = new QGridLayout;
    for (int d = 0; d < 7; ++d) {
        const std::string name = "CBoxWeek" + std::to_string(d + 1);
        c.Week[static_cast<size_t>(d)] = Make<QCheckBox>(name.c_str(), kWeekDays[d]);
        // Four to a row: Saturday, d = 5, is CBoxWeek6 at row 1, column 1.
        c.WeekGrid->addWidget(c.Week[static_cast<size_t>(d)], d / 4, d % 4);
    }
    return c;
}

// The captions find their check boxes by object name, so the names built here must match those of
// AddScheduleControls.
void AddWeekDayTexts(std::vector<i18nqt::Assignment>& list) {
    static constexpr TextId kDays[7] = {
        TextId::KV31String33, TextId::KV31String34, TextId::KV31String35, TextId::KV31String36,
        TextId::KV31String37, TextId::KV31String38, TextId::KV31String39};
    for (int d = 0; d < 7; ++d)
        list.push_back(i18nqt::Caption("CBoxWeek" + std::to_string(d + 1), i18nqt::Key(kDays[d])));
}

std::optional<ParentGroup> ParentOfNewEntry(BroadcastTree& tree) {
    // Tested before the group is chosen: above INT_MAX there is no further int for a new entry's
    // ID.
    if (GetMaxBroadcastID() == INT_MAX)
        return std::nullopt;
    return ChooseParentGroup(tree, SelectedBroadcastNode());
}

void BroadcastTreeChanged() {
    // The hook is tested first because calling an empty std::function throws.
    if (const BroadcastPageLink& link = GetBroadcastPageLink(); link.TreeChanged)
        link.TreeChanged();
}

void RenameCategoryNodeOf(int32_t id, const std::string& name) {
    // Without a category tree there is no node to rename, but the repaint is still requested.
    if (CategoryTree* categories = BroadcastCategoryTree())
        RenameBroadcastCategoryNode(*categories, id, name);
    GetWindowServices().RepaintCategoryTree();
}

} // namespace kv::dialogs
