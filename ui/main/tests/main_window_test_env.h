// What the main window's tests start from: default settings, empty tables,
// a temporary installation folder with its machine store, scripted message
// boxes, recording dialog openers and the main window's queue bound to the
// test's thread and drained by Qt's loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/scripted_dialogs.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/ui_queue.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/tests/window_state_reset.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/task_list.h"

namespace kv::test {

// Openers that note which dialogs were asked for and otherwise act as the
// stand-ins do.
class RecordingOpeners : public ui::DialogOpeners {
public:
    RecordingOpeners() : previous_(ui::SetOpeners(this)) {}
    ~RecordingOpeners() override { ui::SetOpeners(previous_); }

    void ShowProgressBox() override { Calls.push_back("ShowProgressBox"); }
    void CloseProgressBox() override { Calls.push_back("CloseProgressBox"); }
    void ShowPendingUrls() override { Calls.push_back("ShowPendingUrls"); }
    void ShowDataFileMissWin() override {
        Calls.push_back("ShowDataFileMissWin");
        ui::DialogOpeners::ShowDataFileMissWin();
    }
    void ShowFind() override { Calls.push_back("ShowFind"); }
    void ShowBlockInfo() override { Calls.push_back("ShowBlockInfo"); }
    void ShowSiteInfo(int32_t entry, const std::string& host) override {
        Calls.push_back("ShowSiteInfo " + std::to_string(entry) + " " + host);
    }
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }

    std::vector<std::string> Calls;

private:
    ui::DialogOpeners* previous_;
};

// Appends a row holding task `task` to the Downloads page's task list.
inline void AddTaskListRow(int32_t task) {
    ui::TaskListOf(TaskListKind::Downloads)->Model().AddRow(nullptr, task);
}

inline void ResetMainWindowState() {
    ResetWindowState();
    g_LanguageName.clear();
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        ResetMainWindowState();
        setenv("KV_REGISTRY_DIR", registry.path().c_str(), 1);
        plat::UiQueue& queue = plat::UiQueue::Instance();
        queue.Reopen();
        qtp::InstallUiQueuePump();
        g_InstallDir = install.path();
        plat::SetInstallFolder(g_InstallDir);
        g_DataFileName = install.File("default.kvt");
        // The tables as a new data file leaves them (built-in categories
        // and broadcasts).
        EXPECT_TRUE(CreateEmptyDataFile(g_DataFileName));
        EXPECT_TRUE(LoadDataFile(g_DataFileName));
        plat::DeleteFile(g_DataFileName);
    }
    ~MainWindowTest() override {
        QApplication::processEvents();
        plat::UiQueue::Instance().Reopen();
        ResetMainWindowState();
        unsetenv("KV_REGISTRY_DIR");
    }

    TempDir install{"kvinstall"};
    TempDir registry{"kvregistry"};
    qtp::ScopedScriptedDialogs dialogs;
    RecordingOpeners openers;
};

} // namespace kv::test
