// The options dialog (form "KVPropertiesWin"): fourteen pages of settings
// chosen in a page tree, OK storing every page value into its setting and
// "kv.ini", and the Site Manager page over the site-manager table.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "i18n/qt/form_registry.h"
#include "ui/dialogs/options_keys.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeView;

namespace kv::dialogs {

class ColourPanel;
class SiteManagerModel;

// Function views of the main window that choose the first page shown.
inline constexpr int32_t kViewSearchEngine = 1;
inline constexpr int32_t kViewProxy = 2;
inline constexpr int32_t kViewAnalysis = 3;

// Page indices, in tree order.
enum class OptionPage : int {
    General = 0,
    Connection,
    Protocol,
    Integration,
    Display,
    ProxyServer,
    Analysis,
    SearchEngine,
    StreamMedia,
    ProgramLocations,
    Scheduler,
    Default,
    LiveBroadcast,
    SiteManager,
};

class TKVPropertiesWin : public QDialog {
    Q_OBJECT
public:
    explicit TKVPropertiesWin(QWidget* parent = nullptr);
    ~TKVPropertiesWin() override;

    // Set by an opener before showing: 20..25 ask for the Program Locations
    // page with the focus in one program path; cleared whenever the dialog
    // closes.
    int32_t StartPageRequest = 0;
    // MaxDownTaskQuan as it stood when OK was pressed.
    int32_t PrevMaxDownTaskQuan = 0;

    // The one instance, created on first use (parent: the main window).
    static TKVPropertiesWin& Instance(QWidget* parent = nullptr);
    // The instance when it exists.
    static TKVPropertiesWin* Existing();
    // The main window's openers: shows the one instance modally with a
    // start-page request (0 none, 20..25 a program path).
    static int Open(QWidget* parent, int32_t startPageRequest = 0);

    // Appends a node for a site entry to the site list (the site dialog's
    // add).
    void AppendSiteRow(int32_t entry);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildPages();
    QWidget* AddPage(const char* panelName);
    void FormShow();
    void LoadControls();
    void LoadControl(const OptionKey& key);
    PageValue ControlValue(const OptionKey& key) const;
    void SyncDependentControls();
    void ConnectDependentControls();
    void ConnectLeaveClamps();
    void ClampSpin(const char* name);
    void ChooseStartPage();
    void OptionTreeChange();
    void PickColour(ColourPanel* panel);
    void SelectDownloadFolder();
    void BrowseProgram(QLineEdit* edit);
    void ButtOKClick();
    void StoreFont();
    void AddDefaultCategoryIfUnknown(const std::string& previousFolder);
    void FillSiteManagerTree();
    void SiteListChange();
    void ButtSiteAddClick();
    void ButtSiteDeleteClick();
    void ButtSiteUpdateClick();
    std::vector<int32_t> SelectedSiteRows() const; // 0-based, in order

    template <typename T> T* Control(const char* name) const {
        return findChild<T*>(QString::fromUtf8(name));
    }

    i18nqt::FormRegistration registration_;
    QString fontShownWithoutName_; // the combo's font when the language names none
    QTreeWidget* optionTree_ = nullptr;
    QLabel* optionTitle_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QProgressBar* saveGauge_ = nullptr;
    QPushButton* buttOK_ = nullptr;
    QPushButton* buttCancel_ = nullptr;
    QTreeView* siteList_ = nullptr;
    SiteManagerModel* siteModel_ = nullptr;
};

} // namespace kv::dialogs
