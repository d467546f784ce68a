#include "ui/openers/dialog_links.h"

#include "core/browser_proxy_import.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/options_hooks.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/category_dialogs.h"

namespace kv::ui {
namespace {

class MainWindowTaskDialogLinks : public dialogs::TaskDialogLinks {
public:
    explicit MainWindowTaskDialogLinks(MainFrame& window) : window_(window) {}

    QWidget* MainWindow() override { return &window_; }
    void OpenSiteDialogToEdit(int32_t entry) override {
        dialogs::TSiteInfomationWin::OpenToEdit(&window_, entry);
    }
    void OpenSiteDialogToAdd(const std::string& host) override {
        dialogs::TSiteInfomationWin::OpenToAdd(&window_, host);
    }
    void OpenCategoryDialog(int32_t askingPage) override {
        ui::OpenCategoryDialog(askingPage, 0, 0);
    }

private:
    MainFrame& window_;
};

} // namespace

void InstallDialogLinks(MainFrame& window) {
    // One main window lives for the whole run; its links live as long.
    static MainWindowTaskDialogLinks* links = nullptr;
    delete links;
    links = new MainWindowTaskDialogLinks(window);
    dialogs::SetTaskDialogLinks(links);

    dialogs::OptionsHooks& hooks = dialogs::GetOptionsHooks();
    hooks.optionsChanged = [&window] { window.OptionsChanged(); };
    hooks.importIEProxy = [] { ImportIEProxy(); };
}

} // namespace kv::ui
