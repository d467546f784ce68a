/*
 * Edits one schedule record of a live-broadcast entry, either appended as new or replaced in
 * place. The opener sets the public mode and index fields and shows the dialog; showEvent then
 * leads to FormShow, which copies the record out of g_LiveBroadcastInfo under g_TaskLock and fills
 * the controls. OK reads the controls into a local record and stores it under the same lock, after
 * asking the owning dialog to create the channel if there is none yet. Hiding the dialog resets
 * ScheduleIndex, so the opener must set it again before the next edit.
 */
#include "ui/dialogs/lb_schedule_properties.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/core_lock.h"
#include "core/live_broadcast_table.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "LBScheduleProperties";
constexpr int kNewStopRecordLength = 60;
constexpr int kNewRecordDataSize = 1024;

// Captions are matched to controls by object name, so the strings here must stay equal to the
// names the constructor gives through Named and Make.
std::vector<i18nqt::Assignment> ScheduleTexts() {
    using namespace i18nqt;
    std::vector<Assignment> list = {
        WindowCaption(Key(TextId::ABC024)),
        Caption("GBoxScheduleName", Key(TextId::KV41String1)),
    };
    AddWeekDayTexts(list);
    for (Assignment a :
         {Caption("CheckEnableScheStart", Key(TextId::KV31String29)),
          Caption("CheckEnableScheStop", Key(TextId::KV31String31)),
          Caption("RButtStopAfterLength", Key(TextId::KV40String6)),
          Caption("RButtStopRecordDataSize", Key(TextId::KV40String7)),
          Caption("ButtOK", Key(TextId::VBC001)), Caption("ButtCancel", Key(TextId::VBC002))})
        list.push_back(std::move(a));
    return list;
}

// "hhmmss" as "hh:mm:ss", "yyyymmdd" as "yyyy-mm-dd".
std::string Joined(const std::string& text, size_t first, size_t second, char glue) {
    // The last part needs two characters: a time (2, 4) shorter than 6 or a date (4, 6) shorter
    // than 8 comes back unchanged.
    if (text.size() < second + 2)
        return text;
    // "093015" with 2, 4 and ':' gives "09:30:15"; "20240131" with 4, 6 and '-' gives
    // "2024-01-31".
    return text.substr(0, first) + glue + text.substr(first, second - first) + glue +
           text.substr(second);
}

} // namespace

TLBScheduleProperties& LBScheduleProperties() {
    // QPointer turns null when the dialog is destroyed, so the next call builds a new one instead
    // of returning a dangling reference.
    static QPointer<TLBScheduleProperties> dialog;
    if (dialog.isNull())
        dialog = new TLBScheduleProperties;
    return *dialog;
}

TLBScheduleProperties::TLBScheduleProperties(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, ScheduleTexts());
    setWindowTitle(QStringLiteral("Scheduler"));

    auto* root = new QVBoxLayout(this);
    auto* nameBox = Named(new QGroupBox(QStringLiteral("Schedule Name")), "GBoxScheduleName");
    LBScheduleName = Named(new QLineEdit, "LBScheduleName");
    (new QVBoxLayout(nameBox))->addWidget(LBScheduleName);
    root->addWidget(nameBox);

    auto* grid = new QGridLayout;
    schedule_ = AddScheduleControls(*grid, "SpeedButton2");
    root->addLayout(grid);
    // The weekday boxes come back in a layout of their own, which has to be placed here to appear
    // in the dialog.
    root->addLayout(schedule_.WeekGrid);

    // Hidden carrier of the Enabled flag: ShowSchedule loads it and WriteFields reads it back, so
    // an edit keeps the stored value, while a new schedule gets 0.
    CheckEnableScheStart = Make<QRadioButton>("CheckEnableScheStart", "Do not record");
    // Auto-exclusive radio buttons under one parent clear one another; switching that off lets
    // this flag change without touching another choice.
    CheckEnableScheStart->setAutoExclusive(false);
    CheckEnableScheStart->setVisible(false);
    root->addWidget(CheckEnableScheStart);
    GBoxStop = Named(new QGroupBox, "GBoxStop");
    auto* stop = new QGridLayout(GBoxStop);
    CheckEnableScheStop =
        Make<QCheckBox>("CheckEnableScheStop", "Always stop record at certain time");
    RButtStopAfterLength =
        Make<QRadioButton>("RButtStopAfterLength", "Stop after record time length(s)");
    StopRecordLength = Named(new QSpinBox, "StopRecordLength");
    // QSpinBox clamps to its range, so a negative stored length would show as 0.
    StopRecordLength->setRange(0, 2147483647);
    RButtStopRecordDataSize = Make<QRadioButton>("RButtStopRecordDataSize", "Record Data Size(KB)");
    RecordDataSize = Named(new QSpinBox, "RecordDataSize");
    RecordDataSize->setRange(0, kMostRecordDataSizeKB);
    // The record holds two separate stop flags, so both buttons may be on or off together.
    // Auto-exclusion would clear one as soon as the other was set.
    for (QRadioButton* r : {RButtStopAfterLength, RButtStopRecordDataSize})
        r->setAutoExclusive(false);
    stop->addWidget(CheckEnableScheStop, 0, 0, 1, 2);
    stop->addWidget(RButtStopAfterLength, 1, 0);
    stop->addWidget(StopRecordLength, 1, 1);
    stop->addWidget(RButtStopRecordDataSize, 2, 0);
    stop->addWidget(RecordDataSize, 2, 1);
    // The stop rules are not shown, but their controls are still loaded and saved, so editing a
    // schedule carries its stop settings through.
    GBoxStop->setVisible(false);
    root->addWidget(GBoxStop);
    root->addStretch(1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "OK", "ButtCancel", "Cancel");
    ButtOK->setDefault(true);
    // The height comes from the layout's size hint, so this follows the last added widget.
    resize(380, sizeHint().height());

    // QAbstractButton emits clicked for user action but not for setChecked. Loading a schedule
    // therefore runs none of these handlers, and FormShow calls them itself.
    connect(schedule_.DoNotRecord, &QRadioButton::clicked, this,
            [this] { CheckDoNotRecordClick(); });
    connect(schedule_.RecordOnceOn, &QRadioButton::clicked, this,
            [this] { CheckRecordOnceOnClick(); });
    connect(schedule_.Repeating, &QRadioButton::clicked, this,
            [this] { CheckRecordRepeatingClick(); });
    connect(CheckEnableScheStop, &QCheckBox::clicked, this, [this] { CheckEnableScheStopClick(); });
    connect(RButtStopAfterLength, &QRadioButton::clicked, this,
            [this] { RButtStopAfterLengthClick(); });
    connect(RButtStopRecordDataSize, &QRadioButton::clicked, this,
            [this] { RButtStopRecordDataSizeClick(); });
    connect(schedule_.StartNow, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(schedule_.EndNow, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLBScheduleProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example on restoring a minimized
    // window. Reloading then would throw away what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void TLBScheduleProperties::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimizing must not count as closing, or ScheduleIndex would be lost in the middle of an
    // edit.
    if (!event->spontaneous())
        FormCloseQuery();
}

// Sets the captions, then the values, then the enabled states; the last step depends on the check
// states left by the second.
void TLBScheduleProperties::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    // The single instance still holds the values of its last showing, so a new schedule resets
    // them one by one.
    if (EditMode == 0) {
        LBScheduleName->clear();
        CheckEnableScheStart->setChecked(false);
        schedule_.DoNotRecord->setChecked(true);
        schedule_.Start->setTime(ClockTime());
        schedule_.End->setTime(ClockTime());
        schedule_.OnceOnDate->setDate(ClockDate());
        CheckEnableScheStop->setChecked(false);
        RButtStopAfterLength->setChecked(false);
        StopRecordLength->setValue(kNewStopRecordLength);
        RButtStopRecordDataSize->setChecked(false);
        RecordDataSize->setValue(kNewRecordDataSize);
        for (QCheckBox* box : schedule_.Week)
            box->setChecked(true);
    } else if (EntryIndex >= 1 && ScheduleIndex >= 1) {
        // The record is copied under the lock and shown after its release, so no widget work runs
        // while the table is locked.
        std::optional<TLBScheduleInfo> s;
        {
            CoreLockGuard lock(g_TaskLock);
            const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EntryIndex);
            // ScheduleIndex is 1-based: with three schedules, 3 reads Schedules[2] and 4 is
            // refused, leaving s empty.
            if (e != nullptr && static_cast<size_t>(ScheduleIndex) <= e->Schedules.size())
                s = e->Schedules[static_cast<size_t>(ScheduleIndex - 1)];
        }
        if (s)
            ShowSchedule(*s);
    }
    if (schedule_.DoNotRecord->isChecked())
        CheckDoNotRecordClick();
    else if (schedule_.RecordOnceOn->isChecked())
        CheckRecordOnceOnClick();
    else
        CheckRecordRepeatingClick();
    CheckEnableScheStopClick();
    LBScheduleName->setFocus();
}

void TLBScheduleProperties::ShowSchedule(const TLBScheduleInfo& s) {
    LBScheduleName->setText(QString::fromStdString(s.Name));
    CheckEnableScheStart->setChecked(s.Enabled != 0);
    // The schedule stores bare digits, while the parsing helpers are given separated text here:
    // "081500" goes in as "08:15:00".
    schedule_.Start->setTime(TimeOrNow(Joined(s.StartTime, 2, 4, ':')));
    schedule_.End->setTime(TimeOrNow(Joined(s.EndTime, 2, 4, ':')));
    schedule_.OnceOnDate->setDate(DateOrToday(Joined(s.Date, 4, 6, '-')));
    schedule_.ShowKind(s.Kind);
    CheckEnableScheStop->setChecked(s.EnableScheStop != 0);
    RButtStopAfterLength->setChecked(s.StopAfterLength != 0);
    StopRecordLength->setValue(s.StopRecordLength);
    RButtStopRecordDataSize->setChecked(s.StopAfterSize != 0);
    RecordDataSize->setValue(s.StopRecordSize);
    for (size_t d = 0; d < 7; ++d)
        schedule_.Week[d]->setChecked(s.WeekDays[d] != 0);
}

// The reverse of ShowSchedule. It reads widgets and writes only to s, so it can run before the
// lock is taken.
void TLBScheduleProperties::WriteFields(TLBScheduleInfo& s, int32_t broadcastId) const {
    s.BroadcastID = broadcastId;
    s.Name = plat::Trim(LBScheduleName->text().toStdString());
    s.Enabled = CheckEnableScheStart->isChecked() ? 1 : 0;
    s.Kind = schedule_.Kind();
    // ShowSchedule cuts these strings at fixed positions through Joined, so the text layout and
    // those positions must change together.
    s.StartTime = TimeText(schedule_.Start->time(), false);
    s.EndTime = TimeText(schedule_.End->time(), false);
    s.Date = DateText(schedule_.OnceOnDate->date(), false);
    s.EnableScheStop = CheckEnableScheStop->isChecked() ? 1 : 0;
    s.StopAfterLength = RButtStopAfterLength->isChecked() ? 1 : 0;
    s.StopRecordLength = StopRecordLength->value();
    s.StopAfterSize = RButtStopRecordDataSize->isChecked() ? 1 : 0;
    s.StopRecordSize = RecordDataSize->value();
    // Saving sets this state whatever the edited schedule had before.
    s.State = LB_SCHEDULE_ACTIVE;
    for (size_t d = 0; d < 7; ++d)
        s.WeekDays[d] = schedule_.Week[d]->isChecked() ? 1 : 0;
    // Built last because the listed text is derived from the fields filled above.
    s.Text = ListedScheduleText(s);
}

void TLBScheduleProperties::ButtOKClick() {
    // A schedule needs an entry to live in. For a channel not yet created, the owner makes it
    // first, and its index becomes EntryIndex for the steps below.
    if (EditMode == 0 && EntryIndex == 0 && Owner != nullptr) {
        const int32_t created = Owner->CreateChannelForSchedule();
        if (created != 0) {
            EntryIndex = created;
            ListScheduledBroadcast(created);
        }
    }
    // Without an entry there is nothing to attach the schedule to, so the dialog closes and stores
    // nothing.
    if (EntryIndex < 1) {
        accept();
        return;
    }
    TLBScheduleInfo s;
    WriteFields(s, 0);
    int32_t added = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EntryIndex);
        // The ID is read under the same lock that guards the store, replacing the 0 passed to
        // WriteFields.
        s.BroadcastID = e != nullptr ? e->ID : 0;
        if (e != nullptr && EditMode == 0) {
            e->Schedules.push_back(std::move(s));
            // ScheduleQuan mirrors the vector's size and must follow each append. It is also the
            // new schedule's 1-based position: the third one gives 3.
            e->ScheduleQuan = static_cast<int32_t>(e->Schedules.size());
            added = e->ScheduleQuan;
        } else if (e != nullptr && ScheduleIndex >= 1 &&
                   static_cast<size_t>(ScheduleIndex) <= e->Schedules.size()) {
            e->Schedules[static_cast<size_t>(ScheduleIndex - 1)] = std::move(s);
        }
    }
    // Stays 0 for an edit or a vanished entry, so the owner's list gains a node only for a
    // schedule that was really appended.
    if (added != 0 && Owner != nullptr)
        Owner->AddScheduleNode(EntryIndex, added);
    accept();
}

void TLBScheduleProperties::FormCloseQuery() {
    // Runs on OK as well as Cancel, since both hide the dialog; accept comes last in ButtOKClick,
    // after the index has been used.
    ScheduleIndex = 0;
}

// The three kind handlers enable just the inputs their kind uses. Disabled inputs keep their
// values, and WriteFields still saves them.
void TLBScheduleProperties::CheckDoNotRecordClick() {
    schedule_.OnceOnDate->setEnabled(false);
    for (QCheckBox* box : schedule_.Week)
        box->setEnabled(false);
}

void TLBScheduleProperties::CheckRecordOnceOnClick() {
    schedule_.OnceOnDate->setEnabled(true);
    for (QCheckBox* box : schedule_.Week)
        box->setEnabled(false);
}

void TLBScheduleProperties::CheckRecordRepeatingClick() {
    schedule_.OnceOnDate->setEnabled(false);
    for (QCheckBox* box : schedule_.Week)
        box->setEnabled(true);
}

void TLBScheduleProperties::CheckEnableScheStopClick() {
    const bool on = CheckEnableScheStop->isChecked();
    RButtStopAfterLength->setEnabled(on);
    RButtStopRecordDataSize->setEnabled(on);
    // Changing the enabled state emits no clicked signal, so the spin boxes are brought up to date
    // by direct calls.
    RButtStopAfterLengthClick();
    RButtStopRecordDataSizeClick();
}

void TLBScheduleProperties::RButtStopAfterLengthClick() {
    StopRecordLength->setEnabled(RButtStopAfterLength->isChecked());
}

void TLBScheduleProperties::RButtStopRecordDataSizeClick() {
    RecordDataSize->setEnabled(RButtStopRecordDataSize->isChecked());
}

void TLBScheduleProperties::SpeedButton1Click() {
    schedule_.Start->setTime(ClockTime());
}

void TLBScheduleProperties::SpeedButton2Click() {
    schedule_.End->setTime(ClockTime());
}

} // namespace kv::dialogs
