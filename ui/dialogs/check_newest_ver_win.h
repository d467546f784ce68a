// TCheckNewestVerWin: the newest-version dialog.  Check fetches the update
// list into "update.ini" in the installation folder on a thread of its own,
// so the window stays responsive and Stop ends the request; the list's lines
// are only shown.  Update offers the product's download page and ends the
// program: it runs nothing itself.  The automatic check's lines
// (g_NewVersionInfo) show when the dialog opens.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/version_check.h"

class QPlainTextEdit;
class QStatusBar;
class QToolButton;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class TCheckNewestVerWin : public QDialog {
    Q_OBJECT
public:
    explicit TCheckNewestVerWin(QWidget* parent = nullptr);
    ~TCheckNewestVerWin() override;

    // The product's download page through the shell opener (filled in by the
    // task commands when the main window is made).
    static std::function<void()> OpenDownloadPage;
    // Sets g_ExitRequested and closes the main window (filled in by the
    // opener).
    std::function<void()> CloseMainWindow;

    void FormShow();
    void ButtCheckClick();
    void ButtStopClick();
    void ButtUpdateClick();
    void ButtExitClick();
    // Whether a Check's request is running.
    bool Checking() const { return worker_ != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void CheckEnded(uint64_t check, VersionListFetch::Result result);
    void SetButtons(bool checking, bool update);
    void SetStatus(const std::string& text);
    std::string ListFile() const;

    QToolButton* update_;
    QToolButton* check_;
    QToolButton* stop_;
    QToolButton* exit_;
    QPlainTextEdit* memo_;
    QStatusBar* status_;
    std::shared_ptr<VersionListWorker> worker_;
    uint64_t check_number_ = 0;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
