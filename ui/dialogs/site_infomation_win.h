// The site dialog (form "SiteInfomationWin"): adds one site-manager entry or
// edits one: its host and memo, and per protocol group (HTTP, FTP,
// MMS/RTSP) a connection limit and a login.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "i18n/qt/form_registry.h"

class QLabel;
class QStackedWidget;
class QTreeWidget;

namespace kv {
struct TSiteManagerInfo;
}

namespace kv::dialogs {

class TSiteInfomationWin : public QDialog {
    Q_OBJECT
public:
    explicit TSiteInfomationWin(QWidget* parent = nullptr);

    // Set by the opener before showing.
    uint8_t SiteEditMode = 0; // 0 add, 1 edit
    int32_t SiteIndex = 0;    // the 1-based entry edited
    std::string PresetHost;   // proposed when adding; emptied whenever the dialog closes

    // The one instance, created on first use.
    static TSiteInfomationWin& Instance(QWidget* parent = nullptr);

    // Modal openers.
    static int OpenToEdit(QWidget* parent, int32_t entry);
    static int OpenToAdd(QWidget* parent, const std::string& host);
    // For the host of a URL: edit mode for its entry when one exists, else
    // `question` (Yes, No) and on Yes add mode with that host.  The add-task
    // dialog's site button and the main window's "Site infomation" command.
    static void OpenForUrl(QWidget* parent, const std::string& url, const std::string& question);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void SiteTreeChange();
    void SiteHostExit();
    void SyncGroups();
    void ButtOKClick();
    bool AddEntry();
    void StoreEntry();
    void ReadControls(TSiteManagerInfo& entry) const;

    template <typename T> T* Control(const char* name) const {
        return findChild<T*>(QString::fromUtf8(name));
    }

    i18nqt::FormRegistration registration_;
    QTreeWidget* siteTree_ = nullptr;
    QLabel* titlePanel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};

} // namespace kv::dialogs
