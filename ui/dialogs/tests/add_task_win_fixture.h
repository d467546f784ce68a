// What the task-dialog tests share: fresh tables and settings in a
// temporary installation folder, scripted message boxes, recording window
// services, and a way to act on a modal dialog while its loop runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/pending_urls.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "platform/paths.h"
#include "platform/qt/scripted_dialogs.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/add_task_win.h"

namespace kv::dialogs::test {

class TaskDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTables();
        g_InstallDir = install_.path();
        plat::SetInstallFolder(g_InstallDir);
        DefaultDownToPath = dest_.path() + "/";
        g_DataFileName = install_.File("tasks.kvt");
        ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        ResetTables();
    }
    // An empty task table in the same installation.
    void FreshTasks() {
        ResetTaskTable();
        g_InstallDir = install_.path();
        g_DataFileName = install_.File("tasks.kvt");
    }
    static void ResetTables() {
        ResetTaskTable();
        ResetSettings();
        ResetCategoryTable();
        SetBuiltInCategories();
        ResetSiteTables();
        ResetProxyTable();
        ClearPendingUrls();
        g_RecentFolders.clear();
    }

    // Runs `steps` inside the modal loop that `open` starts; a dialog the
    // steps leave open is cancelled so that `open` returns.
    static void WhileShown(QDialog& dialog, const std::function<void()>& open,
                           const std::function<void()>& steps) {
        bool ran = false;
        QTimer::singleShot(0, &dialog, [&] {
            // Focus reaches only the active window, as on a desktop.
            QApplication::setActiveWindow(&dialog);
            steps();
            ran = true;
            if (dialog.isVisible())
                dialog.reject();
        });
        open();
        EXPECT_TRUE(ran);
    }
    static void WhileShown(const std::function<void()>& open, const std::function<void()>& steps) {
        WhileShown(AddDownTaskWin(), open, steps);
    }

    template <class T> static T* Ctl(QWidget& form, const char* name) {
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    template <class T> static T* Ctl(const char* name) { return Ctl<T>(AddDownTaskWin(), name); }

    // A mouse click where a user would click the button: the box of a
    // check box or radio button, the middle of anything else.
    static void Press(QAbstractButton* button) {
        const bool boxed = qobject_cast<QCheckBox*>(button) != nullptr ||
                           qobject_cast<QRadioButton*>(button) != nullptr;
        QTest::mouseClick(button, Qt::LeftButton, {},
                          boxed ? QPoint(8, button->height() / 2) : button->rect().center());
    }

    // A message box answered with OK, recording nothing else.
    void ExpectBox() { dialogs_.AnswerBox(qtp::MsgResult::Ok); }

    kv::test::TempDir install_{"kvaddtaskinst"};
    kv::test::TempDir dest_{"kvaddtaskdest"};
    qtp::ScopedScriptedDialogs dialogs_;
    kv::test::RecordingWindowServices win_;
};

} // namespace kv::dialogs::test
