// What the dialogs and the connection threads ask of the main window reaches
// the real window: the options dialog's new default category and chart
// colours, the add-task dialog's edit of the task shown, the detail list of
// a task that has just finished, and the folder picker's start folder.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <thread>

#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/detail/detail_area.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/float_win.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/options_colour_panel.h"
#include "ui/main/tests/detail_area_probe.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/openers/long_lived_windows.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {
namespace {

constexpr int kWaitMs = 10000;

template <class T> T* Named(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

class WindowHooksTest : public test::TaskListTest {
protected:
    // Runs `steps` on the modal dialog that `open` shows; closes it when the
    // steps leave it open.
    static void OnModal(const std::function<void()>& open,
                        const std::function<void(QWidget&)>& steps) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            steps(*modal);
            ran = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                dialog->reject();
        });
        open();
        EXPECT_TRUE(ran);
    }
    static void OptionsOk(const std::function<void(QWidget&)>& change) {
        OnModal([] { dialogs::TKVPropertiesWin::Open(MainWindowFrame(), 0); },
                [&change](QWidget& win) {
                    change(win);
                    Named<QPushButton>(win, "ButtOK")->click();
                });
        QApplication::processEvents();
    }

    void SelectTask(int32_t task) {
        Downloads().ClearSelection();
        const TaskList::Row* row = Downloads().Model().FindTask(task);
        ASSERT_NE(row, nullptr);
        Downloads().FocusRow(row);
        Downloads().SelectRow(row, true);
        QApplication::processEvents();
        ASSERT_EQ(g_SelectedTask, task);
    }

    std::vector<std::string> DetailItems() const { return DetailListItems(*window); }
    std::string FrontPane() const { return FrontDetailPane(*window); }
    std::string BaseInfo(int row) const { return BaseInfoValue(*window, row); }

    test::TempDir downloads{"kvhooksdl"};
};

TEST_F(WindowHooksTest, OptionsOkPutsANewDefaultCategoryUnderDownloadedAtOnce) {
    CategoryTreeModel* tree = CategoryModel();
    ASSERT_NE(tree, nullptr);
    CategoryNode* downloaded = tree->FindKey("DOWNLOADED");
    ASSERT_NE(downloaded, nullptr);
    const size_t before = downloaded->Children.size();

    for (const char* typed : {"Music", "music"})
        OptionsOk([typed](QWidget& win) {
            Named<QComboBox>(win, "DefaultCategoryTree")->setEditText(QString::fromLatin1(typed));
        });

    // One node, the second OK finding the category made by the first.
    ASSERT_EQ(downloaded->Children.size(), before + 1);
    const CategoryNode& added = *downloaded->Children.back();
    EXPECT_EQ(added.Key, "Music");
    EXPECT_EQ(added.Caption, "Music");
    EXPECT_EQ(added.Kind, CATEGORY_KIND_FOLDER);
    EXPECT_EQ(added.Number, 0);
    const QModelIndex shown = tree->IndexOf(&added);
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.parent(), tree->IndexOf(downloaded));
    EXPECT_EQ(tree->rowCount(tree->IndexOf(downloaded)), static_cast<int>(before + 1));
}

TEST_F(WindowHooksTest, OptionsOkRecoloursTheFloatingWindowsChart) {
    TVuskFloatWin& floating = FloatWin();
    OptionsOk([](QWidget& win) {
        Named<dialogs::ColourPanel>(win, "FluxChartBack")->SetColour(0x000000FF); // red
        Named<dialogs::ColourPanel>(win, "FluxChartRate")->SetColour(0x0000FF00); // green
    });
    auto* chart = floating.findChild<QWidget*>(QStringLiteral("FloatWinChartPanel"));
    auto* rate = floating.findChild<QLabel*>(QStringLiteral("FloatWinRate"));
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(chart->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(rate->palette().color(QPalette::WindowText), QColor(0, 255, 0));
}

TEST_F(WindowHooksTest, AnEditRebuildsTheDetailAreaAndRepaintsTheFocusedRow) {
    const std::string folder = downloads.path() + "/";
    const int32_t other = AddTask("http://127.0.0.1:1/other.bin");
    const int32_t task = AddTask("http://127.0.0.1:1/old.bin", [&folder](DownTaskInfo& t) {
        t.DownToPath = folder;
        t.LocalFile = folder + t.FileName;
    });
    Fill("UNFINISH");
    SelectTask(task);
    ASSERT_EQ(BaseInfo(0), "http://127.0.0.1:1/old.bin");
    const int focusedRow = Downloads().View()->currentIndex().row();
    QSignalSpy repainted(&Downloads().Model(), &QAbstractItemModel::dataChanged);

    OnModal(
        [task] { ChangeTask({task}); },
        [](QWidget& win) {
            Named<QCheckBox>(win, "CheckAtOnceDownload")->setChecked(false);
            Named<QLineEdit>(win, "DownURL")->setText(QStringLiteral("http://127.0.0.1:1/new.bin"));
            Named<QPushButton>(win, "ButtOK")->click();
        });
    QApplication::processEvents();

    ASSERT_EQ(g_DownTaskInfo.At(task).Url, "http://127.0.0.1:1/new.bin");
    EXPECT_EQ(BaseInfo(0), "http://127.0.0.1:1/new.bin");
    bool focusedRepainted = false;
    for (const QList<QVariant>& change : repainted) {
        const auto from = change.at(0).value<QModelIndex>();
        const auto to = change.at(1).value<QModelIndex>();
        if (!from.parent().isValid() && from.row() <= focusedRow && to.row() >= focusedRow)
            focusedRepainted = true;
    }
    EXPECT_TRUE(focusedRepainted);
    EXPECT_NE(Downloads().Model().FindTask(other), nullptr);
}

TEST_F(WindowHooksTest, AFinishedChildShownInTheDetailAreaGetsTheFinishedTasksItems) {
    // top -> middle -> last, and a second child of top that is not done, so
    // top stays listed under "UNFINISH".
    const int32_t top = AddTask("http://127.0.0.1:1/top/",
                                [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; });
    const int32_t middle = AddTask("http://127.0.0.1:1/top/middle/", [top](DownTaskInfo& t) {
        t.ParentTaskID = top;
        t.SubTaskType = SUBTASK_CHILDREN;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
    });
    const int32_t last = AddTask("http://127.0.0.1:1/top/middle/last.bin",
                                 [middle](DownTaskInfo& t) { t.ParentTaskID = middle; });
    AddTask("http://127.0.0.1:1/top/second.bin", [top](DownTaskInfo& t) { t.ParentTaskID = top; });
    Fill("UNFINISH");
    g_DetailInfoKind = 0;
    SelectTask(middle);
    ASSERT_EQ(DetailItems(),
              (std::vector<std::string>{"Block", "  KV 1 - Idle", "Info", "Zip Preview"}));

    // The last block's connection thread finishes the task.
    g_DownTaskInfo.At(last).FinishRate = 100;
    std::atomic<bool> done{false};
    std::thread connection([last, &done] {
        UpdateParentTaskProgress(last);
        done = true;
    });
    const bool served = qtp::ServeEventLoopUntil([&done] { return done.load(); }, kWaitMs);
    connection.join();
    ASSERT_TRUE(served);
    QApplication::processEvents();

    ASSERT_EQ(g_DownTaskInfo.At(middle).FinishRate, 100);
    EXPECT_EQ(DetailItems(), (std::vector<std::string>{"Info", "Zip Preview"}));
    EXPECT_EQ(g_DetailInfoKind, 1);
    EXPECT_EQ(FrontPane(), "TaskBaseInfoVST");
    EXPECT_EQ(g_SelectedTask, middle);
}

TEST_F(WindowHooksTest, TheFolderPickerOpensOnTheFolderPassedIn) {
    dialogs.AnswerFolder(std::nullopt);
    dialogs.AnswerFolder(downloads.path());
    std::string folder = "c:\\start\\";
    EXPECT_FALSE(BrowseForFolder(folder, kBrowseForFolderTitle));
    EXPECT_EQ(folder, "c:\\start\\");
    EXPECT_TRUE(BrowseForFolder(folder, kBrowseForFolderTitle));
    EXPECT_EQ(folder, downloads.path());
    const auto calls = dialogs.CallsOf(qtp::DialogKind::ChooseFolder);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Select Directory");
    EXPECT_EQ(calls[0].folder, "c:\\start\\");
    EXPECT_EQ(calls[1].folder, "c:\\start\\");
}

} // namespace
} // namespace kv::ui
