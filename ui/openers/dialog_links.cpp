/*
 * Lets the dialogs reach the main window without knowing its class: task dialogs call a links
 * object, and the options dialog calls a set of function hooks. InstallDialogLinks fills in both,
 * and both keep a reference to the window, so it must outlive their use.
 */
#include "ui/openers/dialog_links.h"

#include "core/browser_proxy_import.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/float_win.h"
#include "ui/dialogs/options_hooks.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/category_dialogs.h"
#include "ui/openers/long_lived_windows.h"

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
        // The namespace is needed because this method hides the free function of the same name.
        // The zeros ask for create mode with no category index, and the asking page passes through
        // as the caller number.
        ui::OpenCategoryDialog(askingPage, 0, 0);
    }
    void RefreshSelectedTaskDetails() override { window_.RefreshSelectedTaskDetails(); }
    void InvalidateFocusedTaskRow() override { window_.InvalidateFocusedTaskRow(); }

private:
    MainFrame& window_;
};

} // namespace

void InstallDialogLinks(MainFrame& window) {
    // One main window lives for the whole run; its links live as long.
    static MainWindowTaskDialogLinks* links = nullptr;
    // On the first call this deletes a null pointer, which does nothing. A later call frees the
    // former links before registering those of the new window.
    delete links;
    links = new MainWindowTaskDialogLinks(window);
    dialogs::SetTaskDialogLinks(links);

    dialogs::OptionsHooks& hooks = dialogs::GetOptionsHooks();
    hooks.optionsChanged = [&window] { window.OptionsChanged(); };
    hooks.importIEProxy = [] { ImportIEProxy(); };
    hooks.addDownloadedCategoryNode = [&window](const std::string& key,
                                                const std::string& caption) {
        window.AddDownloadedCategoryNode(key, caption);
    };
    // A floating window made later takes the colours from the settings.
    hooks.setFloatWinColours = [](uint32_t chartBack, uint32_t rateText) {
        // FloatWin() would create the window, so its existence is tested first.
        if (FloatWinExists())
            FloatWin().SetChartColours(chartBack, rateText);
    };
}

} // namespace kv::ui
