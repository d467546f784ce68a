#include "ui/dialogs/lb_schedule_properties.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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
constexpr const char* kWeekDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
constexpr int kNewStopRecordLength = 60;
constexpr int kNewRecordDataSize = 1024;

std::vector<i18nqt::Assignment> ScheduleTexts() {
    using namespace i18nqt;
    std::vector<Assignment> list = {
        WindowCaption(Key(TextId::ABC024)),
        Caption("GBoxScheduleName", Key(TextId::KV41String1)),
    };
    static constexpr TextId kDays[7] = {
        TextId::KV31String33, TextId::KV31String34, TextId::KV31String35, TextId::KV31String36,
        TextId::KV31String37, TextId::KV31String38, TextId::KV31String39};
    for (int d = 0; d < 7; ++d)
        list.push_back(Caption("CBoxWeek" + std::to_string(d + 1), Key(kDays[d])));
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
    if (text.size() < second + 2)
        return text;
    return text.substr(0, first) + glue + text.substr(first, second - first) + glue +
           text.substr(second);
}

template <class T> T* Make(const char* name, const char* text) {
    return Named(new T(QString::fromLatin1(text)), name);
}

QTimeEdit* TimePicker(const char* name) {
    auto* picker = Named(new QTimeEdit, name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

} // namespace

TLBScheduleProperties& LBScheduleProperties() {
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
    SchedulerStartTimer = TimePicker("SchedulerStartTimer");
    SchedulerEndTimer = TimePicker("SchedulerEndTimer");
    SpeedButton1 = Make<QPushButton>("SpeedButton1", "Now");
    SpeedButton2 = Make<QPushButton>("SpeedButton2", "Now");
    grid->addWidget(Make<QLabel>("ScheStartLable", "Start"), 0, 0);
    grid->addWidget(SchedulerStartTimer, 0, 1);
    grid->addWidget(SpeedButton1, 0, 2);
    grid->addWidget(Make<QLabel>("ScheEndLable", "End"), 1, 0);
    grid->addWidget(SchedulerEndTimer, 1, 1);
    grid->addWidget(SpeedButton2, 1, 2);
    CheckDoNotRecord = Make<QRadioButton>("CheckDoNotRecord", "Do not record");
    CheckRecordOnceOn = Make<QRadioButton>("CheckRecordOnceOn", "Record Once On");
    CheckRecordRepeating = Make<QRadioButton>("CheckRecordRepeating", "Repeating");
    RecordOnceOnDate = Named(new QDateEdit, "RecordOnceOnDate");
    RecordOnceOnDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid->addWidget(CheckDoNotRecord, 2, 0, 1, 3);
    grid->addWidget(CheckRecordOnceOn, 3, 0);
    grid->addWidget(RecordOnceOnDate, 3, 1);
    grid->addWidget(Make<QLabel>("LabelDateForm", "(year-month-day)"), 3, 2);
    grid->addWidget(CheckRecordRepeating, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    auto* week = new QGridLayout;
    for (int d = 0; d < 7; ++d) {
        const std::string name = "CBoxWeek" + std::to_string(d + 1);
        CBoxWeek[static_cast<size_t>(d)] = Make<QCheckBox>(name.c_str(), kWeekDays[d]);
        week->addWidget(CBoxWeek[static_cast<size_t>(d)], d / 4, d % 4);
    }
    root->addLayout(week);

    CheckEnableScheStart = Make<QRadioButton>("CheckEnableScheStart", "Do not record");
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
    StopRecordLength->setRange(0, 2147483647);
    RButtStopRecordDataSize = Make<QRadioButton>("RButtStopRecordDataSize", "Record Data Size(KB)");
    RecordDataSize = Named(new QSpinBox, "RecordDataSize");
    RecordDataSize->setRange(0, kMostRecordDataSizeKB);
    for (QRadioButton* r : {RButtStopAfterLength, RButtStopRecordDataSize})
        r->setAutoExclusive(false);
    stop->addWidget(CheckEnableScheStop, 0, 0, 1, 2);
    stop->addWidget(RButtStopAfterLength, 1, 0);
    stop->addWidget(StopRecordLength, 1, 1);
    stop->addWidget(RButtStopRecordDataSize, 2, 0);
    stop->addWidget(RecordDataSize, 2, 1);
    GBoxStop->setVisible(false);
    root->addWidget(GBoxStop);
    root->addStretch(1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "OK", "ButtCancel", "Cancel");
    ButtOK->setDefault(true);
    resize(380, sizeHint().height());

    connect(CheckDoNotRecord, &QRadioButton::clicked, this, [this] { CheckDoNotRecordClick(); });
    connect(CheckRecordOnceOn, &QRadioButton::clicked, this, [this] { CheckRecordOnceOnClick(); });
    connect(CheckRecordRepeating, &QRadioButton::clicked, this,
            [this] { CheckRecordRepeatingClick(); });
    connect(CheckEnableScheStop, &QCheckBox::clicked, this, [this] { CheckEnableScheStopClick(); });
    connect(RButtStopAfterLength, &QRadioButton::clicked, this,
            [this] { RButtStopAfterLengthClick(); });
    connect(RButtStopRecordDataSize, &QRadioButton::clicked, this,
            [this] { RButtStopRecordDataSizeClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLBScheduleProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TLBScheduleProperties::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormCloseQuery();
}

void TLBScheduleProperties::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    if (EditMode == 0) {
        LBScheduleName->clear();
        CheckEnableScheStart->setChecked(false);
        CheckDoNotRecord->setChecked(true);
        SchedulerStartTimer->setTime(ClockTime());
        SchedulerEndTimer->setTime(ClockTime());
        RecordOnceOnDate->setDate(ClockDate());
        CheckEnableScheStop->setChecked(false);
        RButtStopAfterLength->setChecked(false);
        StopRecordLength->setValue(kNewStopRecordLength);
        RButtStopRecordDataSize->setChecked(false);
        RecordDataSize->setValue(kNewRecordDataSize);
        for (QCheckBox* box : CBoxWeek)
            box->setChecked(true);
    } else if (EntryIndex >= 1 && ScheduleIndex >= 1) {
        std::optional<TLBScheduleInfo> s;
        {
            CoreLockGuard lock(g_TaskLock);
            const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EntryIndex);
            if (e != nullptr && static_cast<size_t>(ScheduleIndex) <= e->Schedules.size())
                s = e->Schedules[static_cast<size_t>(ScheduleIndex - 1)];
        }
        if (s)
            ShowSchedule(*s);
    }
    if (CheckDoNotRecord->isChecked())
        CheckDoNotRecordClick();
    else if (CheckRecordOnceOn->isChecked())
        CheckRecordOnceOnClick();
    else
        CheckRecordRepeatingClick();
    CheckEnableScheStopClick();
    LBScheduleName->setFocus();
}

void TLBScheduleProperties::ShowSchedule(const TLBScheduleInfo& s) {
    LBScheduleName->setText(QString::fromStdString(s.Name));
    CheckEnableScheStart->setChecked(s.Enabled != 0);
    SchedulerStartTimer->setTime(TimeOrNow(Joined(s.StartTime, 2, 4, ':')));
    SchedulerEndTimer->setTime(TimeOrNow(Joined(s.EndTime, 2, 4, ':')));
    RecordOnceOnDate->setDate(DateOrToday(Joined(s.Date, 4, 6, '-')));
    if (s.Kind == SCHEDULE_KIND_NONE)
        CheckDoNotRecord->setChecked(true);
    else if (s.Kind == SCHEDULE_KIND_ONCE)
        CheckRecordOnceOn->setChecked(true);
    else
        CheckRecordRepeating->setChecked(true);
    CheckEnableScheStop->setChecked(s.EnableScheStop != 0);
    RButtStopAfterLength->setChecked(s.StopAfterLength != 0);
    StopRecordLength->setValue(s.StopRecordLength);
    RButtStopRecordDataSize->setChecked(s.StopAfterSize != 0);
    RecordDataSize->setValue(s.StopRecordSize);
    for (size_t d = 0; d < 7; ++d)
        CBoxWeek[d]->setChecked(s.WeekDays[d] != 0);
}

void TLBScheduleProperties::WriteFields(TLBScheduleInfo& s, int32_t broadcastId) const {
    s.BroadcastID = broadcastId;
    s.Name = plat::Trim(LBScheduleName->text().toStdString());
    s.Enabled = CheckEnableScheStart->isChecked() ? 1 : 0;
    s.Kind = CheckDoNotRecord->isChecked()    ? SCHEDULE_KIND_NONE
             : CheckRecordOnceOn->isChecked() ? SCHEDULE_KIND_ONCE
                                              : SCHEDULE_KIND_WEEKLY;
    s.StartTime = TimeText(SchedulerStartTimer->time(), false);
    s.EndTime = TimeText(SchedulerEndTimer->time(), false);
    s.Date = DateText(RecordOnceOnDate->date(), false);
    s.EnableScheStop = CheckEnableScheStop->isChecked() ? 1 : 0;
    s.StopAfterLength = RButtStopAfterLength->isChecked() ? 1 : 0;
    s.StopRecordLength = StopRecordLength->value();
    s.StopAfterSize = RButtStopRecordDataSize->isChecked() ? 1 : 0;
    s.StopRecordSize = RecordDataSize->value();
    s.State = LB_SCHEDULE_ACTIVE;
    for (size_t d = 0; d < 7; ++d)
        s.WeekDays[d] = CBoxWeek[d]->isChecked() ? 1 : 0;
    s.Text = ListedScheduleText(s);
}

void TLBScheduleProperties::ButtOKClick() {
    if (EditMode == 0 && EntryIndex == 0 && Owner != nullptr) {
        const int32_t created = Owner->CreateChannelForSchedule();
        if (created != 0) {
            EntryIndex = created;
            ListScheduledBroadcast(created);
        }
    }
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
        s.BroadcastID = e != nullptr ? e->ID : 0;
        if (e != nullptr && EditMode == 0) {
            e->Schedules.push_back(std::move(s));
            e->ScheduleQuan = static_cast<int32_t>(e->Schedules.size());
            added = e->ScheduleQuan;
        } else if (e != nullptr && ScheduleIndex >= 1 &&
                   static_cast<size_t>(ScheduleIndex) <= e->Schedules.size()) {
            e->Schedules[static_cast<size_t>(ScheduleIndex - 1)] = std::move(s);
        }
    }
    if (added != 0 && Owner != nullptr)
        Owner->AddScheduleNode(EntryIndex, added);
    accept();
}

void TLBScheduleProperties::FormCloseQuery() {
    ScheduleIndex = 0;
}

void TLBScheduleProperties::CheckDoNotRecordClick() {
    RecordOnceOnDate->setEnabled(false);
    for (QCheckBox* box : CBoxWeek)
        box->setEnabled(false);
}

void TLBScheduleProperties::CheckRecordOnceOnClick() {
    RecordOnceOnDate->setEnabled(true);
    for (QCheckBox* box : CBoxWeek)
        box->setEnabled(false);
}

void TLBScheduleProperties::CheckRecordRepeatingClick() {
    RecordOnceOnDate->setEnabled(false);
    for (QCheckBox* box : CBoxWeek)
        box->setEnabled(true);
}

void TLBScheduleProperties::CheckEnableScheStopClick() {
    const bool on = CheckEnableScheStop->isChecked();
    RButtStopAfterLength->setEnabled(on);
    RButtStopRecordDataSize->setEnabled(on);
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
    SchedulerStartTimer->setTime(ClockTime());
}

void TLBScheduleProperties::SpeedButton2Click() {
    SchedulerEndTimer->setTime(ClockTime());
}

} // namespace kv::dialogs
