/*
 * Fills the test menu with small probes, entries without a command and the switch to the stream
 * tools page. The items are built whether or not the menu is wanted; the main window asks
 * DeveloperMenuWanted at its first show and sets the visibility from the answer. Probes report
 * through a message box, and the page switch shares g_CurrentView with the function pages.
 */
#include "ui/main/developer_menu.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <cstdlib>
#include <cstring>

#include "core/system_helpers.h"
#include "core/task_table.h"
#include "platform/date_time.h"
#include "platform/qt/dialog_services.h"
#include "ui/dialogs/kv_test_win.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_pages.h"
#include "ui/openers/local_folder_probe.h"

namespace kv::ui {
namespace {

// Has to equal VIEW_STREAM_TOOLS of the function pages, since both are values of g_CurrentView.
constexpr int32_t kStreamToolsView = 6;

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

QAction* Item(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    return action;
}

void ShowStreamTools(TSurnakelmain& window) {
    if (g_CurrentView == kStreamToolsView)
        return;
    // The function pages' table has no entry for this view, so view code, panel and tool bar are
    // switched here.
    g_CurrentView = kStreamToolsView;
    window.Control<QStackedWidget>("FunctionPages")
        ->setCurrentWidget(window.Control<QWidget>("MmsToolsPanel"));
    ShowToolbarForView(window, kStreamToolsView);
}

// Times count in days, so 30.0 / 86400.0 is thirty seconds: at 23:59:45 the second stamp carries
// the next day's date and ends in 000015.
void TimeStampProbe() {
    const plat::TDateTime now = plat::Now();
    Tell(plat::FormatDateTime("yyyymmddhhnnss", now) + "\n" +
         plat::FormatDateTime("yyyymmddhhnnss", now + 30.0 / 86400.0));
}

// The memo lies behind the detail panes, so making it visible is not enough; it must also be
// raised.
void SwitchMemo(TSurnakelmain& window, QAction* item) {
    auto* memo = window.Control<QPlainTextEdit>("Memo1");
    memo->setVisible(item->isChecked());
    if (item->isChecked())
        memo->raise();
}

} // namespace

bool DeveloperMenuWanted() {
    // Only the exact text 1 counts; an unset variable or a value such as 01 leaves the menu
    // hidden.
    const char* wanted = std::getenv("KV_DEVELOPER_MENU");
    return wanted != nullptr && std::strcmp(wanted, "1") == 0;
}

void InstallDeveloperMenu(TSurnakelmain& window) {
    QMenu* menu = window.Control<QMenu>("TopDown_Test");
    QObject::connect(window.Control<QAction>("MMSTools1"), &QAction::triggered, &window,
                     [&window] { ShowStreamTools(window); });
    // Items without a command on this platform (the dial-up connections
    // belong to another system) or not built.
    Item(menu, "Site1", "Site Manager");
    QMenu* dialUp = menu->addMenu(QString::fromUtf8("电话拨号"));
    dialUp->setObjectName("N42");
    Item(dialUp, "N60", "开始拨号");
    Item(dialUp, "N61", "断开拨号");
    Item(menu, "Skin1", "Skin");
    QObject::connect(Item(menu, "N49", "修改某任务值"), &QAction::triggered, &window,
                     [&window] { dialogs::ShowKVTestWin(&window); });
    Item(menu, "CreateLargeFile1", "Create Large File");
    Item(menu, "CreateLargeFileNoclose1", "Create Large File(No close)");

    const auto on = [&window, menu](const char* name, const char* caption, auto&& run) {
        QObject::connect(Item(menu, name, caption), &QAction::triggered, &window, run);
    };
    on("N9", "RTSP 下载", [] { TimeStampProbe(); });
    on("N11", "中止", [] { Tell(std::to_string(GetDiskFreeBytes("c:\\"))); });
    on("N5", "查找", [] { Tell("m_Categary: " + g_CurrentCategoryKey); });
    QAction* memo = Item(menu, "memo2", "显示memo");
    // Without this the item's checked state would stay false and SwitchMemo could never show the
    // memo.
    memo->setCheckable(true);
    QObject::connect(memo, &QAction::triggered, &window,
                     [&window, memo] { SwitchMemo(window, memo); });
    on("TestASP1", "Test Dll", [&window] { RunLocalFolderProbe(window); });
    Item(menu, "testStream1", "test Stream");
}

} // namespace kv::ui
