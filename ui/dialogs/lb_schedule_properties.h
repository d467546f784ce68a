// TLBScheduleProperties ("Scheduler"): one listed schedule of a
// live-broadcast entry, opened from the schedule list of the properties
// dialog.  A new schedule for a channel that does not exist yet first makes
// the channel from the properties dialog's controls.
//
// One instance, made on first use, modal to the properties dialog.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <cstdint>

#include "i18n/qt/form_registry.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kv {
struct TLBScheduleInfo;
}

namespace kv::dialogs {

class TLiveBroadcaseInfowin;

class TLBScheduleProperties : public QDialog {
    Q_OBJECT
public:
    explicit TLBScheduleProperties(QWidget* parent = nullptr);

    // Set by the opener before showing.
    uint8_t EditMode = 0;      // 0 new schedule, 1 edit ScheduleIndex
    int32_t EntryIndex = 0;    // the entry; 0 while the channel does not exist
    int32_t ScheduleIndex = 0; // 1-based position in the entry's Schedules
    TLiveBroadcaseInfowin* Owner = nullptr;

    void FormShow();
    void ButtOKClick();
    void FormCloseQuery();
    void CheckDoNotRecordClick();
    void CheckRecordOnceOnClick();
    void CheckRecordRepeatingClick();
    void CheckEnableScheStopClick();
    void RButtStopAfterLengthClick();
    void RButtStopRecordDataSizeClick();
    void SpeedButton1Click();
    void SpeedButton2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowSchedule(const TLBScheduleInfo& s);
    void WriteFields(TLBScheduleInfo& s, int32_t broadcastId) const;

    QLineEdit* LBScheduleName = nullptr;
    ScheduleControls schedule_; // its end time's "Now" is SpeedButton2
    QRadioButton* CheckEnableScheStart = nullptr;
    QGroupBox* GBoxStop = nullptr;
    QCheckBox* CheckEnableScheStop = nullptr;
    QRadioButton* RButtStopAfterLength = nullptr;
    QSpinBox* StopRecordLength = nullptr;
    QRadioButton* RButtStopRecordDataSize = nullptr;
    QSpinBox* RecordDataSize = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TLBScheduleProperties& LBScheduleProperties();

} // namespace kv::dialogs
