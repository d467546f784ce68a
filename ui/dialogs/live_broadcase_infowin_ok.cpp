// OK of the properties dialog: the checks, the fields written into the
// entry, the new channel's place in the broadcast tree; and the handlers of
// the schedule list.
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <climits>

#include "core/core_lock.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/lb_schedule_properties.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

namespace kv::dialogs {

namespace {

constexpr const char* kNameMissing = "please input <Live Broadcast Name>";
constexpr const char* kDuplicateQuestion = "This Live BroadCast exist, continue?";
constexpr const char* kNoGroup = "Can not create group";
// Zero-based tab indexes that ButtOKClick hands to Refuse for setCurrentIndex. They follow the
// order in which the pages sit in LiveBroadcasePageControl, so moving a page means changing them
// too.
constexpr int kGeneralPage = 0;
constexpr int kUrlRulePage = 5;
// Both values are kept in column 0 of a schedule row. The handlers find the schedule through them
// and not through the row number, because deleted schedules get no row and the two numbers can
// drift apart.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kPositionRole = Qt::UserRole + 1;

std::string S(const QString& text) {
    return text.toStdString();
}

uint8_t Flag(const QAbstractButton* button) {
    return button->isChecked() ? 1 : 0;
}

} // namespace

// Shows the page holding the offending control before reporting, so that the focus lands on
// something visible. The dialog stays open with everything the user typed.
void TLiveBroadcaseInfowin::Refuse(const std::string& text, int page, QWidget* focus) {
    {
        // With signals blocked the page change runs no connected handler, which might otherwise
        // check the URL again and hold the page. currentPage_ is therefore set by hand. The block
        // ends before the message is shown.
        const QSignalBlocker quiet(LiveBroadcasePageControl);
        LiveBroadcasePageControl->setCurrentIndex(page);
        currentPage_ = page;
    }
    RefuseField(text, focus);
}

// Reads controls only and takes no lock, so callers fill a local entry first and lock the table
// afterwards. ID, Kind and ParentID are not touched; whoever creates an entry sets the last two.
void TLiveBroadcaseInfowin::WriteFields(TLiveBroadcaseInfo& e) const {
    e.Name = plat::Trim(S(LiveBroadcaseName->text()));
    e.Location = plat::Trim(S(LiveBroadcaseLocation->text()));
    e.Memo = plat::Trim(S(LiveBroadcaseMemo->toPlainText()));
    e.StartTime = TimeText(schedule_.Start->time(), true);
    e.EndTime = TimeText(schedule_.End->time(), true);
    e.ScheduleDate = DateText(schedule_.OnceOnDate->date(), true);
    e.ScheduleKind = schedule_.Kind();
    for (size_t d = 0; d < 7; ++d)
        e.WeekDays[d] = Flag(schedule_.Week[d]);
    // Built from the members of `e` and not from the controls, so it has to come after the times,
    // date, kind and weekdays above; moved higher it would describe default values.
    e.ScheduleText = ScheduleDescription(e.ScheduleKind, e.ScheduleDate, e.StartTime, e.EndTime,
                                         e.WeekDays.data());
    e.EnableScheStart = Flag(CheckEnableScheStart);
    e.EnableScheStop = Flag(CheckEnableScheStop);
    e.StopAfterLength = Flag(RButtStopAfterLength);
    e.StopAfterSize = Flag(RButtStopRecordDataSize);
    e.StopRecordLength = StopRecordLength->value();
    e.StopRecordSize = StoredRecordSize(RecordDataSize->value());
    e.ShowInCategory = Flag(CheckShowInCategoty);
    e.OverwriteRule = Flag(RButOverwriteRule);
    e.NewFileRule = Flag(RButNewFileRule);
    e.LocalFileName = plat::Trim(S(LiveBroadcaseLocalFilename->text()));
    e.SaveLocalFile = plat::Trim(S(SaveLocalFile->text()));
    e.SaveFolder = StoredSaveFolder(S(SaveLiveToFolder->text()), DefaultDownToPath);
    e.MmsHttpStream = Flag(MmsHttpStream);
    e.MmsRTSPStream = Flag(MmsRTSPStream);
    e.AutoChangeURL = Flag(AutoChangeLiveBroadcastURL);
    // Prefix and suffix are stored exactly as typed, without the trim that Name and Location get.
    e.UrlRulePrefix = S(LiveBroadcaseLocationRule1->text());
    e.UrlRuleSuffix = S(LiveBroadcaseLocationRule2->text());
    e.UrlRuleDate = static_cast<uint8_t>(CheckedRule()); // 0: none checked
    e.UrlRuleDateOffset = LBLocationRuleDateOffset->value();
}

namespace {

// Copies what the dialog edits; the fields the recordings keep (state,
// totals, counters) stay as they are.  The caller holds g_TaskLock.
void CopyEditedFields(const TLiveBroadcaseInfo& from, TLiveBroadcaseInfo& e) {
    // This list has to match WriteFields. A field added there but not here would be saved for a
    // new channel, which is appended whole, yet lost when an existing one is edited.
    const uint8_t rule = e.UrlRuleDate;
    e.Name = from.Name;
    e.Location = from.Location;
    e.Memo = from.Memo;
    e.StartTime = from.StartTime;
    e.EndTime = from.EndTime;
    e.ScheduleDate = from.ScheduleDate;
    e.ScheduleKind = from.ScheduleKind;
    e.WeekDays = from.WeekDays;
    e.ScheduleText = from.ScheduleText;
    e.EnableScheStart = from.EnableScheStart;
    e.EnableScheStop = from.EnableScheStop;
    e.StopAfterLength = from.StopAfterLength;
    e.StopAfterSize = from.StopAfterSize;
    e.StopRecordLength = from.StopRecordLength;
    e.StopRecordSize = from.StopRecordSize;
    e.ShowInCategory = from.ShowInCategory;
    e.OverwriteRule = from.OverwriteRule;
    e.NewFileRule = from.NewFileRule;
    e.LocalFileName = from.LocalFileName;
    e.SaveLocalFile = from.SaveLocalFile;
    e.SaveFolder = from.SaveFolder;
    e.MmsHttpStream = from.MmsHttpStream;
    e.MmsRTSPStream = from.MmsRTSPStream;
    e.AutoChangeURL = from.AutoChangeURL;
    e.UrlRulePrefix = from.UrlRulePrefix;
    e.UrlRuleSuffix = from.UrlRuleSuffix;
    // 0 means no date button was checked, and the stored rule then survives: stored 4 with 0 from
    // the dialog stays 4, while 7 from the dialog replaces it.
    e.UrlRuleDate = from.UrlRuleDate != 0 ? from.UrlRuleDate : rule;
    e.UrlRuleDateOffset = from.UrlRuleDateOffset;
}

} // namespace

// Runs the checks in order and stops at the first that fails; accept() is reached only after the
// work is done, so a refusal or a "No" keeps the dialog open. Editing copies the fields over the
// existing entry. A new channel is appended to the table first and then given a node in the
// broadcast tree.
void TLiveBroadcaseInfowin::ButtOKClick() {
    const std::string protocolError = Text(TextId::g_String2_2);
    if (GetUrlProtocol(S(LiveBroadcaseLocation->text())) == -1)
        return Refuse(protocolError, kGeneralPage, LiveBroadcaseLocation);
    // The prefix needs a known scheme only while the automatic change is switched on; otherwise it
    // is stored unchecked.
    if (AutoChangeLiveBroadcastURL->isChecked() &&
        GetUrlProtocol(S(LiveBroadcaseLocationRule1->text())) == -1)
        return Refuse(protocolError, kUrlRulePage, LiveBroadcaseLocationRule1);
    if (plat::Trim(S(LiveBroadcaseName->text())).empty())
        return Refuse(kNameMissing, kGeneralPage, LiveBroadcaseName);
    const std::string url = plat::Trim(S(LiveBroadcaseLocation->text()));
    // A new channel asks about any match. An edited one asks only if its URL differs from the
    // stored one, since an unchanged URL would find the entry itself and ask on every OK. The lock
    // is released before the question opens.
    bool askDuplicate = EditMode == 0;
    if (EditMode != 0) {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex);
        askDuplicate = e != nullptr && url != e->Location;
    }
    if (askDuplicate && FindBroadcastByUrl(url) != 0 &&
        qtp::Dialogs().boxes.Show(kDuplicateQuestion, "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;

    if (EditMode != 0) {
        // Indexes start at 1, so a lower value names no entry: the dialog closes and nothing is
        // written.
        if (EditIndex < 1) {
            accept();
            return;
        }
        // The controls are read into a local entry before the lock is taken, so no widget is
        // called while it is held.
        TLiveBroadcaseInfo edited;
        WriteFields(edited);
        const uint8_t kind = edited.ScheduleKind;
        const std::string& name = edited.Name;
        // Stays 0 if the entry is no longer in the table, and the category rename below is then
        // skipped. The rename needs the ID because category nodes carry that and not the table
        // index.
        int32_t id = 0;
        {
            CoreLockGuard lock(g_TaskLock);
            if (TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex)) {
                CopyEditedFields(edited, *e);
                id = e->ID;
            }
        }
        if (kind != SCHEDULE_KIND_NONE)
            ListScheduledBroadcast(EditIndex);
        if (UpdateCategoryNode == 1 && id != 0)
            RenameCategoryNodeOf(id, name);
        accept();
        return;
    }

    BroadcastTree& tree = DialogBroadcastTree();
    // Looked up before anything is appended, so a missing group leaves the table unchanged.
    const std::optional<ParentGroup> parent = ParentOfNewEntry(tree);
    if (!parent) {
        RefuseField(kNoGroup, nullptr);
        return;
    }
    TLiveBroadcaseInfo entry;
    entry.Kind = LB_KIND_CHANNEL;
    entry.ParentID = parent->ID;
    WriteFields(entry);
    // Taken out before the move below, after which `entry` should not be read.
    const uint8_t kind = entry.ScheduleKind;
    const int32_t index = AppendBroadcastEntry(std::move(entry));
    // 0 means nothing was appended, so no tree node may be made for it.
    if (index == 0) {
        RefuseField(kNoGroup, nullptr);
        return;
    }
    if (kind != SCHEDULE_KIND_NONE)
        ListScheduledBroadcast(index);
    // The node refers to the entry by table index, so the entry must exist first. The tree is
    // complete and the group expanded before the change is announced, and the new node is selected
    // last.
    BroadcastNode* node = tree.AddNode(parent->Node, index, false);
    parent->Node->Expanded = true;
    BroadcastTreeChanged();
    if (const BroadcastPageLink& link = GetBroadcastPageLink(); link.SelectOnly)
        link.SelectOnly(node);
    GetWindowServices().UpdateStatusCounters();
    accept();
}

int32_t TLiveBroadcaseInfowin::CreateChannelForSchedule() {
    BroadcastTree& tree = DialogBroadcastTree();
    const BroadcastNode* selected = SelectedBroadcastNode();
    // Without a selection the first root stands in; with an empty tree `selected` stays null and
    // the result is 0.
    if (selected == nullptr && !tree.Roots().empty())
        selected = tree.Roots().front().get();
    // With the highest ID already at INT_MAX no larger one can be given out, so creation stops
    // before the table is touched.
    if (selected == nullptr || GetMaxBroadcastID() == INT_MAX)
        return 0;
    TLiveBroadcaseInfo entry;
    bool underGroup = false;
    {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* chosen = g_LiveBroadcastInfo.Find(selected->Index);
        if (chosen == nullptr)
            return 0;
        entry.ParentID = chosen->ID;
        underGroup = chosen->Kind == LB_KIND_GROUP;
    }
    entry.Kind = LB_KIND_CHANNEL;
    WriteFields(entry);
    // The channel's own schedule stays unset: the schedule being made is
    // the one it was created for.
    entry.ScheduleKind = SCHEDULE_KIND_NONE;
    // WriteFields has filled these from the controls, so they are cleared along with the kind; the
    // start and end times stay.
    entry.ScheduleDate.clear();
    entry.WeekDays = {};
    entry.ScheduleText.clear();
    const int32_t index = AppendBroadcastEntry(std::move(entry));
    if (index == 0)
        return 0;
    BroadcastNode* parentNode = underGroup ? const_cast<BroadcastNode*>(selected) : nullptr;
    tree.AddNode(parentNode, index, false);
    if (parentNode != nullptr)
        parentNode->Expanded = true;
    BroadcastTreeChanged();
    // From here on OK updates this entry; left in new mode, it would append a second channel.
    EditMode = 1;
    EditIndex = index;
    return index;
}

void TLiveBroadcaseInfowin::FillScheduleList() {
    LBScheduleInfoVST->clear();
    // Schedules are copied under the lock and the rows built after it is released. The position
    // counts deleted schedules too: with the second of three deleted, the rows carry positions 1
    // and 3.
    std::vector<std::pair<int32_t, TLBScheduleInfo>> listed;
    {
        CoreLockGuard lock(g_TaskLock);
        if (const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex))
            for (size_t i = 0; i < e->Schedules.size(); ++i)
                if (e->Schedules[i].State != LB_SCHEDULE_DELETED)
                    listed.emplace_back(static_cast<int32_t>(i + 1), e->Schedules[i]);
    }
    for (const auto& [position, s] : listed) {
        auto* item = new QTreeWidgetItem(LBScheduleInfoVST);
        item->setText(0, QString::fromStdString(s.Name));
        item->setText(1, QString::fromStdString(s.Text));
        item->setData(0, kIndexRole, EditIndex);
        item->setData(0, kPositionRole, position);
    }
}

// Appends one row without clearing the list. Position 3 of three schedules reads element 2; a
// position outside 1 to the size, or an unknown entry, adds nothing.
void TLiveBroadcaseInfowin::AddScheduleNode(int32_t index, int32_t position) {
    TLBScheduleInfo s;
    {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        if (e == nullptr || position < 1 || static_cast<size_t>(position) > e->Schedules.size())
            return;
        s = e->Schedules[static_cast<size_t>(position - 1)];
    }
    auto* item = new QTreeWidgetItem(LBScheduleInfoVST);
    item->setText(0, QString::fromStdString(s.Name));
    item->setText(1, QString::fromStdString(s.Text));
    item->setData(0, kIndexRole, index);
    item->setData(0, kPositionRole, position);
}

void TLiveBroadcaseInfowin::ButtNewClick() {
    TLBScheduleProperties& dialog = LBScheduleProperties();
    dialog.EditMode = 0;
    // 0 while the channel itself is still being created and has no entry yet;
    // CreateChannelForSchedule exists for that case.
    dialog.EntryIndex = EditMode == 1 ? EditIndex : 0;
    dialog.ScheduleIndex = 0;
    dialog.Owner = this;
    ExecOver(dialog, this);
}

// Edits only the first selected row, even if several are selected.
void TLiveBroadcaseInfowin::ButtUpdateClick() {
    const QList<QTreeWidgetItem*> selected = LBScheduleInfoVST->selectedItems();
    if (selected.isEmpty())
        return;
    TLBScheduleProperties& dialog = LBScheduleProperties();
    dialog.EditMode = 1;
    dialog.EntryIndex = EditMode == 1 ? selected.front()->data(0, kIndexRole).toInt() : 0;
    dialog.ScheduleIndex = selected.front()->data(0, kPositionRole).toInt();
    dialog.Owner = this;
    ExecOver(dialog, this);
    // Rebuilding destroys the old rows, so the pointers in `selected` must not be used after this.
    FillScheduleList();
}

// Marks the schedules as deleted instead of erasing them, so positions held by other rows stay
// valid. Erasing position 2 of four would shift the rest, and a selected position 3 would then hit
// the former fourth.
void TLiveBroadcaseInfowin::ButtDeleteClick() {
    const QList<QTreeWidgetItem*> selected = LBScheduleInfoVST->selectedItems();
    if (selected.isEmpty())
        return;
    if (qtp::Dialogs().boxes.Show(Text(TextId::g_String1_48), "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;
    {
        CoreLockGuard lock(g_TaskLock);
        for (const QTreeWidgetItem* item : selected) {
            // Entry and position are checked again for each row, under the lock, because the table
            // may have changed while the question was open.
            TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(item->data(0, kIndexRole).toInt());
            const int position = item->data(0, kPositionRole).toInt();
            if (e != nullptr && position >= 1 &&
                static_cast<size_t>(position) <= e->Schedules.size())
                e->Schedules[static_cast<size_t>(position - 1)].State = LB_SCHEDULE_DELETED;
        }
    }
    FillScheduleList();
}

// Update and Delete both act on selected rows, so they are enabled only while there is a
// selection.
void TLiveBroadcaseInfowin::LBScheduleInfoVSTChange() {
    const bool any = !LBScheduleInfoVST->selectedItems().isEmpty();
    ButtUpdate->setEnabled(any);
    ButtDelete->setEnabled(any);
}

} // namespace kv::dialogs
