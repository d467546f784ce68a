// The main window's implementation of the window services through which
// headless code (the task table, the queues, the connection threads)
// reaches the windows.  Calls may come from any thread: what touches a
// window runs on the user-interface thread, and a call that needs an answer
// waits for it there.  Services the main window does not offer yet keep the
// silent defaults of WindowServices.
#pragma once

#include "core/window_services.h"

namespace kv::ui {

class TSurnakelmain;

class MainWindowServices : public WindowServices {
public:
    // Installs itself; the destructor puts the previous services back.
    explicit MainWindowServices(TSurnakelmain& window);
    ~MainWindowServices() override;
    MainWindowServices(const MainWindowServices&) = delete;
    MainWindowServices& operator=(const MainWindowServices&) = delete;

    void PostMainMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ReportRefusal(const std::string& text) override;
    std::string BrowseForFolder(const std::string& caption) override;
    void ShowToolbarForView(std::int32_t view) override;
    void ShowProgressBox() override;
    void SetProgress(std::int32_t percent) override;
    void CloseProgressBox() override;
    void ShowFloatWinRunning() override;
    void ShowFloatWinIdle() override;
    bool NotifyWindowShowing() override;
    void AddNotifyRow(std::int32_t notice) override;

private:
    TSurnakelmain& window_;
    WindowServices* previous_ = nullptr;
};

} // namespace kv::ui
