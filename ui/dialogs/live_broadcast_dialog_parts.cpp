#include "ui/dialogs/live_broadcast_dialog_parts.h"

#include <QDialog>
#include <QWidget>
#include <climits>

#include "core/live_broadcast_table.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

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
    if (owner != nullptr && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec();
}

std::optional<ParentGroup> ParentOfNewEntry(BroadcastTree& tree) {
    if (GetMaxBroadcastID() == INT_MAX)
        return std::nullopt;
    return ChooseParentGroup(tree, SelectedBroadcastNode());
}

void BroadcastTreeChanged() {
    if (const BroadcastPageLink& link = GetBroadcastPageLink(); link.TreeChanged)
        link.TreeChanged();
}

void RenameCategoryNodeOf(int32_t id, const std::string& name) {
    if (CategoryTree* categories = BroadcastCategoryTree())
        RenameBroadcastCategoryNode(*categories, id, name);
    GetWindowServices().RepaintCategoryTree();
}

} // namespace kv::dialogs
