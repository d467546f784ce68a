// What the tests of these windows start from: default settings, the tables
// of a new data file, a temporary installation folder, scripted message
// boxes and file dialogs, and recording window services.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/data_file.h"
#include "platform/paths.h"
#include "platform/qt/scripted_dialogs.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/tests/window_state_reset.h"

namespace kv::test {

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        ResetWindowState();
        plat::UiQueue::Instance().Reopen();
        qtp::InstallUiQueuePump();
        g_InstallDir = install.path();
        plat::SetInstallFolder(g_InstallDir);
        g_DataFileName = install.File("current.kvt");
        EXPECT_TRUE(CreateEmptyDataFile(g_DataFileName));
        EXPECT_TRUE(LoadDataFile(g_DataFileName));
    }
    ~DialogTest() override {
        QApplication::processEvents();
        plat::UiQueue::Instance().Reopen();
        ResetWindowState();
    }

    template <class T = QWidget> static T* Find(QWidget* form, const char* name) {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Type(QWidget* form, const char* edit, const std::string& text) {
        Find<QLineEdit>(form, edit)->setText(QString::fromStdString(text));
    }
    static void Click(QWidget* form, const char* button) {
        Find<QAbstractButton>(form, button)->click();
    }

    TempDir install{"kvinstall"};
    RecordingWindowServices windows;
    qtp::ScopedScriptedDialogs dialogs;
};

// Runs `act` once the modal window named `name` shows (inside its loop).
inline void WhenModalShows(const char* name, std::function<void(QWidget*)> act) {
    QTimer::singleShot(10, [name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->objectName() != QString::fromLatin1(name)) {
            WhenModalShows(name, act);
            return;
        }
        act(modal);
    });
}

} // namespace kv::test
