// The add-task dialog for one dropped URL: the presets travel as the one
// pending URL; a dialog already showing only takes them.
#include <QWidget>

#include "core/pending_urls.h"
#include "i18n/qt/form_registry.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowAddTaskForUrl(const std::string& url, const std::string& comment) {
    NotifyWinInfo entry;
    entry.Url = url;
    entry.Memo = comment;
    SetPendingUrls({entry});
    QWidget* dialog = i18nqt::FormRegistry::Instance().Find("AddDownTaskWin");
    if (dialog != nullptr && dialog->isVisible())
        return;
    ShowPendingUrls();
}

} // namespace kv::ui
