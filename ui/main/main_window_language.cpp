// The Language menu and the switch to another language.
#include <QAction>
#include <QMenu>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/detail/base_info.h"
#include "ui/detail/detail_area.h"
#include "ui/main/main_window.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {

namespace {

// The built-in categories' names in table order, from the current texts.
std::string BuiltInCategoryName(int32_t position) {
    // Positions count from 1, as g_FileCategory.At does. The order of the cases has to match the
    // order of the built-in entries in the table, or a category gets another one's name.
    switch (position) {
    case 1:
        return Text(TextId::Z008);
    case 2:
        return Text(TextId::Z002);
    case 3:
        return Text(TextId::Z003);
    case 4:
        // A fixed word, as for position 12, so these two names stay the same in each language.
        return "Merge";
    case 5:
        return Text(TextId::Z004);
    case 6:
        return Text(TextId::Z005);
    case 7:
        return Text(TextId::Z006);
    case 8:
        return Text(TextId::Z009);
    case 9:
        return Text(TextId::Z010);
    case 10:
        return Text(TextId::Z011);
    case 11:
        return Text(TextId::Z012);
    case 12:
        return "Last Week";
    case 13:
        // The text ids do not run with the positions: 7 takes Z006, 8 takes Z009, and Z007 belongs
        // here.
        return Text(TextId::Z007);
    default:
        return Text(TextId::KV21String10);
    }
}

// The smaller of the two counts keeps the loop inside a table that holds fewer entries than the
// built-in ones; entries after the built-in count keep their names.
void RenameBuiltInCategories() {
    const int32_t count = std::min(g_FileCategory.Count(), kBuiltInCategoryCount);
    for (int32_t n = 1; n <= count; ++n)
        g_FileCategory.At(n).Name = BuiltInCategoryName(n);
}

// The two built-in live-broadcast entries; connection threads read the
// table, so the names change under g_TaskLock.
void RenameBuiltInBroadcasts() {
    CoreLockGuard guard(g_TaskLock);
    // Each entry has its own test, so a table with a single entry still gets that one renamed.
    if (g_LiveBroadcastInfo.Count() >= 1)
        g_LiveBroadcastInfo.At(1).Name = Text(TextId::KV21String10);
    if (g_LiveBroadcastInfo.Count() >= 2)
        g_LiveBroadcastInfo.At(2).Name = Text(TextId::KV50String10);
}

} // namespace

// Appends one item per language without clearing the menu, so a second call would add them again.
// The menu owns the items.
void TSurnakelmain::BuildLanguageMenu() {
    QMenu* menu = LanguageMenu();
    // SwitchLanguage picks the folder by the same rule, so the list and the loading look in the
    // same place.
    const std::string folder =
        options_.ProgramFolder.empty() ? plat::ProgramFolder() : options_.ProgramFolder;
    for (const std::string& base : GetLanguageList(folder)) {
        const std::string caption = LanguageDisplayName(g_InstallDir, base);
        auto* item = new QAction(QString::fromStdString(caption), menu);
        item->setToolTip(QString::fromStdString(base));
        item->setData(1);
        // The base name is captured by value, because the handler runs long after the loop
        // variable is gone.
        connect(item, &QAction::triggered, this, [this, base] { SwitchLanguage(base); });
        menu->addAction(item);
    }
}

// The new texts are loaded first, since the later steps read them through Text(). Names are then
// changed in each table before the view that shows them is refreshed.
void TSurnakelmain::SwitchLanguage(const std::string& hint) {
    g_LanguageName = plat::Trim(hint);
    Openers().ShowProgressBox();
    const std::string folder =
        options_.ProgramFolder.empty() ? plat::ProgramFolder() : options_.ProgramFolder;
    // Reports its percentage to the progress box, which therefore has to be opened before this
    // call and is closed only as the last step.
    LoadLanguageFile(folder, g_LanguageName,
                     [](int32_t percent) { Openers().SetProgress(percent); });
    i18nqt::ApplyLanguageToForm("SurnakelMain");
    SetBaseInfoCaptions();
    RepaintDetailLists();

    RenameBuiltInCategories();
    if (CategoryTreeModel* model = CategoryModel())
        model->Relabel();
    GetWindowServices().UpdateStatusCounters();
    RenameBuiltInBroadcasts();
    GetWindowServices().RepaintLiveBroadcastTree();

    // Stores the trimmed name, the same string that was used for loading.
    SaveLanguageChoice(g_InstallDir, g_LanguageName);
    Openers().CloseProgressBox();
}

} // namespace kv::ui
