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
    std::string BrowseForFolder(const std::string& caption, const std::string& folder) override;
    void ShowToolbarForView(std::int32_t view) override;
    void ShowProgressBox() override;
    void SetProgress(std::int32_t percent) override;
    void CloseProgressBox() override;
    // The detail area and the task buttons (main_window_services_detail.cpp).
    void ConnectionLogLineAdded(std::int32_t task, std::int32_t connection,
                                const std::string& line, bool restarted) override;
    void ClearConnectionLogView(std::int32_t task, std::int32_t connection) override;
    void SetTaskBaseInfoText(std::int32_t row, const std::string& text) override;
    void RepaintBlockMap() override;
    void ResetDetailPaneForFinishedTask() override;
    // The zip-preview pane, posted from the preview threads.
    void ShowZipPreviewState(std::int32_t task) override;
    void FillZipPreview(std::int32_t task) override;
    void ZipPreviewLogLineAdded(std::int32_t task, const std::string& line) override;

    // The task lists and the category tree (main_window_services_rows.cpp).
    void RefreshTaskRow(std::int32_t task, std::uint8_t part) override;
    TaskRow FindTaskRow(TaskListKind list, std::int32_t task) override;
    TaskRow AddChildTaskRow(TaskListKind list, TaskRow parent, std::int32_t task) override;
    std::int32_t TaskOfRow(TaskListKind list, TaskRow row) override;
    void SetTaskOfRow(TaskListKind list, TaskRow row, std::int32_t task) override;
    void RepaintTaskRow(TaskListKind list, TaskRow row) override;
    void ExpandTaskRow(TaskListKind list, TaskRow row) override;
    void DeleteTaskRow(TaskListKind list, TaskRow row) override;
    void DeleteChildTaskRows(TaskListKind list, TaskRow row) override;
    void SelectTaskRow(TaskListKind list, TaskRow row, bool selected) override;
    void ClearTaskSelection(TaskListKind list) override;
    void FocusTaskRow(TaskListKind list, TaskRow row) override;
    void SelectCategoryNode(const std::string& key) override;
    void RepaintCategoryTree() override;
    void AddBroadcastNode(std::int32_t parentId, std::int32_t index) override;
    void RepaintLiveBroadcastTree() override;
    void UpdateStatusCounters() override;
    void ShowFloatWinRunning() override;
    void ShowFloatWinIdle() override;
    bool NotifyWindowShowing() override;
    void AddNotifyRow(std::int32_t notice) override;
    // main_window_services_detail.cpp
    void UpdateTaskButtons() override;
    // The Proxy page (main_window_services_proxy.cpp).
    void AddProxyLog(const std::string& line) override;
    void RefreshProxyList() override;
    void RefillProxyList() override;

private:
    TSurnakelmain& window_;
    WindowServices* previous_ = nullptr;
};

} // namespace kv::ui
