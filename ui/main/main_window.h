// Room ui/main: the main window's shell, which builds the window and ties
// its rooms together.
//
// The main window TSurnakelmain: the program's one long-lived window.  It is
// created by the start-up (app/), lives until the exit sequence closes it and
// owns every page, menu, timer and tray icon of the program.
//
// Its controls carry the system's control names as objectName, so the
// language list "SurnakelMain" applies by name and tests find them by name.
// The layout is built part by part in files of their own
// (main_window_layout.h here, the pages in ui/pages/); the lifecycle
// (creation, first show, close to the tray), the exit sequence and the
// language switch each have a file too.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/frame/main_frame.h"

class QMenu;
class QStackedWidget;
class QTimer;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class MainWindowServices;
class MainWindowTray;

struct MainWindowOptions {
    // The command line carried a URL (the window then starts maximised even
    // when MinimizeAtStart is 1).
    bool UrlOnCommandLine = false;
    // The folder holding the "Language" folder (the Language menu lists it).
    std::string ProgramFolder;
    // Called once the exit sequence has closed the window; the program ends
    // its message loop there.
    std::function<void()> OnClosed;
};

class TSurnakelmain : public MainFrame {
    Q_OBJECT
public:
    explicit TSurnakelmain(MainWindowOptions options = {});
    ~TSurnakelmain() override;

    // Shows the window as the start-up does: minimised when MinimizeAtStart
    // is 1 and no URL came on the command line, maximised otherwise.
    void ShowAtStart();

    // The exit sequence (toolbar Exit, main menu Exit, tray menu Exit).
    // With `askQuestions` false (signals, the desktop's log-out) the
    // running-tasks question and the sniffer refusal are skipped.
    void DownButExitClick(bool askQuestions = true);

    // The click of a Language menu item: `hint` is the item's hint, the
    // language file's base name.
    void SwitchLanguage(const std::string& hint);

    // Called by the options dialog after it stored the settings.
    void OptionsChanged() override {}
    void ToggleSniffer() override;
    // The dialogs' changes to the detail area, the task list and the
    // category tree (main_window_dialog_sides.cpp).
    void RefreshSelectedTaskDetails() override;
    void InvalidateFocusedTaskRow() override;
    void AddDownloadedCategoryNode(const std::string& key, const std::string& caption) override;
    void ShowLiveBroadcastPage() override;

    // The Language menu and its fixed item; the items added for the
    // language files follow a separator.
    QMenu* LanguageMenu() const;

    // Brings the window back from the tray (or the taskbar) to the front.
    void RestoreFromTray() override;
    // Sends the window to the tray (a plain minimised window when the
    // desktop has no tray).
    void MinimizeToTray();
    MainWindowTray& Tray() const { return *tray_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BuildLanguageMenu();
    void ApplyDisplaySettings();
    void HideWhatIsNotOffered();
    void SelectDownloadsPage();
    void RestorePanelSizes();
    void WriteLayoutAtExit();
    // The exit itself, after the questions: stops the downloads, saves and
    // closes the window.
    void RunExitSequence();
    void WaitForRunningDownloads();
    void SetTimersEnabled(bool enabled);

    MainWindowOptions options_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
    std::unique_ptr<MainWindowServices> services_;
    std::unique_ptr<MainWindowTray> tray_;
    bool closing_ = false;
};

// The main window while one exists (user-interface thread only).
TSurnakelmain* MainWindow();

} // namespace kv::ui
