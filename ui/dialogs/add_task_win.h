// TAddDownTaskWin: the dialog through which new downloads are handed in and
// existing ones changed.  One instance, created on first use and kept; every
// opener sets the hand-over fields and shows it modally.  Two pages: the
// single URL (a new task or the fields of a task being edited) and the URL
// list built from g_PendingUrls.  Controls carry their system names as
// objectName.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

#include <cstdint>
#include <functional>
#include <string>

#include "ui/dialogs/add_task_win_tasks.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kv::dialogs {

class VetoTabWidget;

class TAddDownTaskWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddDownTaskWin(QWidget* parent = nullptr);
    ~TAddDownTaskWin() override;

    // --- hand-over fields -------------------------------------------------
    int32_t DialogMode = 0; // 0 single URL, 2 URL list
    int32_t EditMode = 0;   // 1 edit EditTaskIndex
    int32_t EditTaskIndex = 0;
    std::string PresetUrl;
    std::string PresetMemo;
    int32_t NoClipboardPreset = 0;
    uint8_t ZipPreviewMode = 0;
    std::string PresetZipEntryName;
    std::string PresetZipPassword;
    uint8_t KeySubTaskID = 0;
    uint8_t KeyDownloadPart = 0;
    int32_t KeyDownloadFrom = 0;
    int32_t KeyDownloadTo = 0;
    std::string KeyCategory;
    std::string KeyTaskDate;
    uint8_t Modified = 0;
    uint8_t ProtocolChanged = 0;

    // Fills the controls as the hand-over fields say and runs the dialog.
    int ShowModal();
    // Whether the dialog is shown or its OK is still adding tasks.
    bool Busy() const { return busy_; }

    // Every close ends here (OK, Cancel, the close box, Escape).
    void done(int result) override;

private:
    void BuildLayout();
    QWidget* BuildUrlListSheet();
    QWidget* BuildSettingsSheet();
    QWidget* BuildListSettingsSheet();
    QWidget* BuildAdvanceSheet();
    QWidget* BuildStreamMediaSheet();
    QWidget* BuildProxySheet();
    void ConnectHandlers();

    // Showing.
    void FormShow();
    void FillCategoryTree(QTreeWidget* tree);
    void SelectCategoryByKey(QTreeWidget* tree, const std::string& key);
    void FillProxyList();
    void ShowSinglePage();
    void FillForEdit(int32_t task);
    void FillForNewTask();
    void ShowListPage();
    void ApplyLoginDefaults();
    void ApplyStartModeDefaults();
    // The playlist and delivery boxes of the Advanced page from the defaults
    // of new tasks.
    void ApplyStreamDefaults();
    void ApplySplitDefaults();
    void FormClose();

    // Handlers.
    bool AddParamPageChanging();
    void DownURLChange();
    void ZibsQuanExit(QSpinBox* spin);
    void DownToPathListExit(QComboBox* folder);
    void ButtSelectFolderClick(QComboBox* folder);
    void AuthenticationClick();
    void CheckDownloadSchedulerClick();
    void CheckAtOnceDownloadClick();
    void ScheduleTimerTimer();
    void CBoxDownloadFractionClick();
    void CheckSaveDatatoMultifilesClick();
    void MmsHttpStreamClick();
    void SetAllRowsChecked(bool checked);
    void ButtFilterClick();
    void ButtUpdateClick();
    void ButtSitePropertiesClick();
    void ButtCheckClick();
    void SaveToDefaultClick();
    void ButtOKClick();
    void ButtCancelClick();

    // OK.
    bool SinglePageChecks();
    bool FolderUsable(QComboBox* folderBox);
    TaskDialogValues ReadValues(bool listPage);
    void OkNewTask(const TaskDialogValues& values);
    void OkEdit(const TaskDialogValues& values);
    void OkList(const TaskDialogValues& values);
    void SaveDataFileAfterAdding();
    void FinishOk(const std::string& typedFolder);

    // Small helpers.
    void SetPickersEnabled(bool enabled);
    void SetLoginEditable(bool editable);
    void SetRangeEnabled(bool enabled);
    void SetSplitEnabled(bool enabled);
    void FocusUrl();
    std::string CategoryKeyOf(QTreeWidget* tree) const;
    void AddListRow(const std::string& url, const std::string& memo, const std::string& name,
                    const std::string& zipEntry);

    // The URL list's refused rows.
    std::string ListRowRefusal(const QTreeWidgetItem* item, ListRowFit& fits, ListRow* taken) const;
    bool MarkRefusal(QTreeWidgetItem* item, ListRowFit& fits);
    void MarkRefusedRows();
    void Message(const std::string& text);

    VetoTabWidget* AddParamPage = nullptr;
    QWidget* UrlPanel = nullptr;
    QLineEdit* DownURL = nullptr;
    QPushButton* ButtSiteProperties = nullptr;
    QWidget* AllUrlsSheet = nullptr;
    QWidget* AddCommonParamWin = nullptr;
    QWidget* MultiUrlDownloadSheet = nullptr;
    QWidget* AdvanceSheet = nullptr;
    QWidget* StreamMediaSheet = nullptr;
    QWidget* TestSheet = nullptr;
    QWidget* ProxySheet = nullptr;
    QComboBox* DownToPathList = nullptr;
    QComboBox* MultiDownToPathList = nullptr;
    QLineEdit* SaveAsName = nullptr;
    QLineEdit* Referer = nullptr;
    QSpinBox* ZibsQuan = nullptr;
    QSpinBox* MultiZibsQuan = nullptr;
    QTreeWidget* CategoryVST = nullptr;
    QTreeWidget* MultiCategoryVST = nullptr;
    QPlainTextEdit* DownMemo = nullptr;
    QCheckBox* authentication = nullptr;
    QLineEdit* AuthName = nullptr;
    QLineEdit* AuthPassword = nullptr;
    QCheckBox* CheckDownloadScheduler = nullptr;
    QDateEdit* PlanDownDate = nullptr;
    QTimeEdit* PlanDownTime = nullptr;
    QLabel* DispCurrentDatetime = nullptr;
    QLineEdit* ZipPassword = nullptr;
    QCheckBox* AutoDownloadUrls = nullptr;
    QCheckBox* OnlyDownloadRtspLinks = nullptr;
    QCheckBox* MmsHttpStream = nullptr;
    QCheckBox* RtspHttpStream = nullptr;
    QCheckBox* MmsRTSPStream = nullptr;
    QCheckBox* CheckSaveDatatoMultifiles = nullptr;
    QSpinBox* EveryMmsFileSize = nullptr;
    QCheckBox* CBoxDownloadFraction = nullptr;
    QSpinBox* DownloadFrom = nullptr;
    QSpinBox* DownloadTo = nullptr;
    QPushButton* ButtCheck = nullptr;
    QLabel* CheckInfo = nullptr;
    QCheckBox* CheckUseProxyServer = nullptr;
    QCheckBox* CheckUseMultiProxyServer = nullptr;
    QRadioButton* RButNoProxy = nullptr;
    QRadioButton* RButUseProxy = nullptr;
    QRadioButton* RButGetFromIE = nullptr;
    QTreeWidget* SelectProxyVST = nullptr;
    QLabel* ProxyCountLabel = nullptr;
    QCheckBox* CheckAtOnceDownload = nullptr;
    QToolButton* SaveToDefault = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    QPushButton* ButtCreateCate = nullptr;
    QPushButton* ButtMultiCreateCate = nullptr;
    QTreeWidget* MultiUrlList = nullptr;
    QLineEdit* FilterChar = nullptr;
    QCheckBox* AdvanceMatching = nullptr;
    QPushButton* ButtFilter = nullptr;
    QMenu* MultiUrlListMenu = nullptr;
    QAction* ButtSelectAll = nullptr;
    QAction* ButtUnselectAll = nullptr;
    QAction* ButtUpdate = nullptr;
    QTimer* ScheduleTimer = nullptr;

    bool busy_ = false;
    bool filling_ = false; // FormShow is setting the controls
    i18nqt::FormRegistration registration_;
};

// The one instance, created on first use as a child of the main window.
TAddDownTaskWin& AddDownTaskWin();

// --- openers: each sets the hand-over fields and shows the dialog.  An
// opening while the dialog is shown or still adding tasks waits until it
// has closed. ------------------------------------------------------------
// The main window's new-task command.
void OpenNewTaskDialog();
// The edit command for task n (nothing for n < 1).
void OpenEditTaskDialog(int32_t task);
// A URL handed over with its comment: the clipboard watch and the floating
// window's drop.
void OpenAddTaskWithUrl(const std::string& url, const std::string& memo);
// WM_ADD_URL when the URL is not added directly: the URL and its referrer
// become the only pending entry.
void OpenAddTaskForOutsideUrl(const std::string& url, const std::string& referrer);
// WM_ADD_PENDING_URLS and every filler of g_PendingUrls (series, multiple
// URLs, URL-list import, notices, search and analysis pages).
void OpenPendingUrlsDialog();
// The zip preview's download commands and WM_ADD_PENDING_ZIP_ENTRIES:
// g_PendingUrls holds the entries of the archive task `archiveTask`;
// `lastEntry` is the entry chosen last.
void OpenZipEntriesDialog(int32_t archiveTask, const std::string& lastEntry);

} // namespace kv::dialogs
