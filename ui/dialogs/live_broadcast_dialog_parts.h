// Pieces the live-broadcast dialogs share: the replaceable clock's time and
// date in Qt's pickers, the stored time and date texts, the controls of a
// recording schedule, the message box that refuses a field, and the news of
// a changed broadcast tree.
#pragma once

#include <QDate>
#include <QTime>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "i18n/qt/assignment.h"
#include "live/broadcast_entry_edits.h"

class QCheckBox;
class QDateEdit;
class QDialog;
class QGridLayout;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QWidget;

namespace kv::dialogs {

// The controls of a schedule, by their system names: SchedulerStartTimer
// and SchedulerEndTimer, each with a "Now" button, the kinds
// CheckDoNotRecord, CheckRecordOnceOn (on RecordOnceOnDate) and
// CheckRecordRepeating, and the week days CBoxWeek1 .. CBoxWeek7.
struct ScheduleControls {
    QTimeEdit* Start = nullptr;
    QTimeEdit* End = nullptr;
    QPushButton* StartNow = nullptr;
    QPushButton* EndNow = nullptr;
    QRadioButton* DoNotRecord = nullptr;
    QRadioButton* RecordOnceOn = nullptr;
    QRadioButton* Repeating = nullptr;
    QDateEdit* OnceOnDate = nullptr;
    std::array<QCheckBox*, 7> Week{};
    // The week days, four to a row; the caller places it.
    QGridLayout* WeekGrid = nullptr;

    // SCHEDULE_KIND_NONE, _ONCE or _WEEKLY by the checked kind.
    uint8_t Kind() const;
    void ShowKind(uint8_t kind);
};
// Builds the controls into rows 0 to 4 of `grid`, the times in its
// stretched column 1; `endNowName` names the end time's "Now" button.
ScheduleControls AddScheduleControls(QGridLayout& grid, const char* endNowName);
// The language texts of CBoxWeek1 .. CBoxWeek7, appended to `list`.
void AddWeekDayTexts(std::vector<i18nqt::Assignment>& list);

// The clock's current time of day and date.
QTime ClockTime();
QDate ClockDate();
// "hh:mm:ss" / "hhmmss" of a picker's time; "yyyy-mm-dd" / "yyyymmdd" of a date.
std::string TimeText(const QTime& time, bool withColons);
std::string DateText(const QDate& date, bool withDashes);
// A stored "hh:mm:ss" time, or the clock's when it does not read.
QTime TimeOrNow(const std::string& text);
// A stored "yyyy-mm-dd" date, or the clock's when it does not read.
QDate DateOrToday(const std::string& text);
// A plain message box, then the focus on `focus` (may be null).
void RefuseField(const std::string& text, QWidget* focus);
// Shows `dialog` modal over `owner` and returns its result.
int ExecOver(QDialog& dialog, QWidget* owner);

// The group a new entry goes under by the tree's selection; nothing when no
// ID is left or ChooseParentGroup finds none.
std::optional<ParentGroup> ParentOfNewEntry(BroadcastTree& tree);
// Tells the Live Broadcast page its tree changed.
void BroadcastTreeChanged();
// The category tree's node of broadcast `id` takes `name`; the tree is
// repainted.
void RenameCategoryNodeOf(int32_t id, const std::string& name);

} // namespace kv::dialogs
