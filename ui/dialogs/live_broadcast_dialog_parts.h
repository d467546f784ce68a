// Pieces the live-broadcast dialogs share: the replaceable clock's time and
// date in Qt's pickers, the stored time and date texts, the message box
// that refuses a field, and the news of a changed broadcast tree.
#pragma once

#include <QDate>
#include <QTime>
#include <cstdint>
#include <optional>
#include <string>

#include "live/broadcast_entry_edits.h"

class QDialog;
class QWidget;

namespace kv::dialogs {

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
