// TLiveBroadcaseInfowin ("Properties"): creates and edits the channels of
// the live-broadcast table: name, URL and memo; the channel's own recording
// schedule; its file name and folder; the stream options; the date-rule URL.
// A new channel goes under the group the broadcast tree's selection names
// (live/broadcast_entry_edits.h).  The Proxy Server and TestSheet pages, the
// schedule list with its buttons and the file-rule buttons are built but not
// shown: the scheduler fires only the channel's own schedule.
//
// One instance, made on first use, modal to the main window.  User-interface
// thread only; the table is written under g_TaskLock, no window is called
// while it is held.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "i18n/qt/form_registry.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace kv {
struct TLiveBroadcaseInfo;
}

namespace kv::dialogs {

class TLiveBroadcaseInfowin : public QDialog {
    Q_OBJECT
public:
    explicit TLiveBroadcaseInfowin(QWidget* parent = nullptr);

    // Set by the openers before showing.
    uint8_t EditMode = 0;           // 0 new channel, 1 edit EditIndex
    uint8_t UpdateCategoryNode = 0; // 1: the category tree's "!" + ID node is renamed
    int32_t EditIndex = 0;          // 1-based entry
    std::string NewName;            // proposed for a new channel; emptied on close
    std::string NewLocation;
    uint8_t FileNameTyped = 0; // a key was pressed in SaveLocalFile

    void FormShow();
    void ButtOKClick();
    void ButtCloseClick();
    void FormClose();
    // False (and the page stays) while the URL has no known scheme.
    bool LiveBroadcasePageControlChanging();
    void LiveBroadcaseLocationChange();
    void LiveBroadcaseLocationExit();
    void LiveBroadcaseLocationRule1Exit();
    void SaveLocalFileExit();
    void SaveLocalFileKeyPress();
    void SaveLiveToFolderExit();
    void Button1Click();
    void ButtCopyLocationClick();
    void AutoChangeLiveBroadcastURLClick();
    void LBRuleDate1Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void CheckEnableScheStartClick();
    void CheckEnableScheStopClick();
    void RButOverwriteRuleClick();
    // The schedule list's buttons (the list is not shown).
    void ButtNewClick();
    void ButtUpdateClick();
    void ButtDeleteClick();
    void LBScheduleInfoVSTChange();
    // Toggles the Record flag of the alternative URL in `row` (a press in
    // the first 18 pixels of column 1).
    void LBChannelVSTColumnClick(int row);
    // Adds the node of schedule `position` (1-based) of entry `index`.
    void AddScheduleNode(int32_t index, int32_t position);
    // The schedule list, filled again from entry EditIndex.
    void FillScheduleList();
    // The channel a new schedule needs when the dialog creates one: made
    // from the controls under the selected node of the broadcast tree, and
    // the dialog switched to editing it.  Returns its index, 0 when none
    // could be made.
    int32_t CreateChannelForSchedule();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ShowNew();
    void ShowEntry(const TLiveBroadcaseInfo& e);
    void FillChannelList(const TLiveBroadcaseInfo& e);
    // The controls' values written into `e` (the fields of OK).
    void WriteFields(TLiveBroadcaseInfo& e) const;
    int CheckedRule() const;
    void Refuse(const std::string& text, int page, QWidget* focus);

    QTabWidget* LiveBroadcasePageControl = nullptr;
    QLineEdit* LiveBroadcaseName = nullptr;
    QLineEdit* LiveBroadcaseLocation = nullptr;
    QPlainTextEdit* LiveBroadcaseMemo = nullptr;
    QCheckBox* CheckShowInCategoty = nullptr;
    ScheduleControls schedule_; // its end time's "Now" is SpeedButton3
    QTreeWidget* LBScheduleInfoVST = nullptr;
    QPushButton* ButtNew = nullptr;
    QPushButton* ButtUpdate = nullptr;
    QPushButton* ButtDelete = nullptr;
    QLineEdit* SaveLocalFile = nullptr;
    QLineEdit* SaveLiveToFolder = nullptr;
    QPushButton* Button1 = nullptr;
    QRadioButton* RButOverwriteRule = nullptr;
    QRadioButton* RButNewFileRule = nullptr;
    QLineEdit* LiveBroadcaseLocalFilename = nullptr;
    QPushButton* ButtSelectFileName = nullptr;
    QCheckBox* MmsHttpStream = nullptr;
    QCheckBox* MmsRTSPStream = nullptr;
    QCheckBox* AutoChangeLiveBroadcastURL = nullptr;
    QLineEdit* LiveBroadcaseLocationRule1 = nullptr;
    QPushButton* ButtCopyLocation = nullptr;
    std::array<QRadioButton*, 12> LBRuleDate{};
    QSpinBox* LBLocationRuleDateOffset = nullptr;
    QLineEdit* LiveBroadcaseLocationRule2 = nullptr;
    QLineEdit* TestRuleLable = nullptr;
    QCheckBox* CheckEnableScheStart = nullptr;
    QCheckBox* CheckEnableScheStop = nullptr;
    QRadioButton* RButtStopAfterLength = nullptr;
    QSpinBox* StopRecordLength = nullptr;
    QRadioButton* RButtStopRecordDataSize = nullptr;
    QSpinBox* RecordDataSize = nullptr;
    QTreeWidget* LBChannelVST = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtClose = nullptr;
    int currentPage_ = 0;
    int pressX_ = -1;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TLiveBroadcaseInfowin& LiveBroadcaseInfowin();

} // namespace kv::dialogs
