// The options dialog's Site Manager page: the site list and its Add,
// Delete and Properties buttons.
#include "ui/dialogs/kv_properties_win.h"

#include <QItemSelectionModel>

#include <QPushButton>
#include <QTreeView>
#include <algorithm>

#include "core/site_tables.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/dialogs/site_manager_model.h"

namespace kv::dialogs {

// Collects the numbers of the live entries, counted from 1, because a deleted site keeps its place
// in the table and is only marked. With three sites and the second one removed the model gets {1,
// 3}, so a row must go through EntryOfRow before it is used as an entry number.
void TKVPropertiesWin::FillSiteManagerTree() {
    std::vector<int32_t> entries;
    const int32_t count = g_SiteManagerInfo.Count();
    for (int32_t n = 1; n <= count; ++n)
        if (g_SiteManagerInfo.At(n).ID != SITE_MANAGER_ID_REMOVED)
            entries.push_back(n);
    siteModel_->SetEntries(std::move(entries));
    SiteListChange();
}

void TKVPropertiesWin::AppendSiteRow(int32_t entry) {
    siteModel_->AppendEntry(entry);
}

void TKVPropertiesWin::SiteListChange() {
    const bool selected = siteList_->selectionModel()->hasSelection();
    Control<QPushButton>("ButtSiteDelete")->setEnabled(selected);
    Control<QPushButton>("ButtSiteUpdate")->setEnabled(selected);
}

std::vector<int32_t> TKVPropertiesWin::SelectedSiteRows() const {
    std::vector<int32_t> entries;
    for (const QModelIndex& row : siteList_->selectionModel()->selectedRows())
        entries.push_back(row.row());
    // Puts the topmost row first, whatever order the user selected them in; ButtSiteUpdateClick
    // relies on this when it takes rows.front().
    std::sort(entries.begin(), entries.end());
    return entries;
}

void TKVPropertiesWin::ButtSiteAddClick() {
    TSiteInfomationWin::OpenToAdd(this, "");
}

void TKVPropertiesWin::ButtSiteDeleteClick() {
    if (qtp::Dialogs().boxes.Show(Text(TextId::g_String1_48), "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;
    const std::vector<int32_t> rows = SelectedSiteRows();
    {
        CoreLockGuard guard(g_TaskLock); // connections look entries up under it
        // Rows are turned into entries here, before RemoveRows changes which entry a row stands
        // for. Marking the ID instead of erasing the record leaves the numbers of the other
        // entries unchanged.
        for (int32_t row : rows)
            if (TSiteManagerInfo* site = g_SiteManagerInfo.Find(siteModel_->EntryOfRow(row)))
                site->ID = SITE_MANAGER_ID_REMOVED;
    }
    siteModel_->RemoveRows(std::vector<int>(rows.begin(), rows.end()));
    // The removed rows were the selection, so the two buttons are set again.
    SiteListChange();
}

void TKVPropertiesWin::ButtSiteUpdateClick() {
    const std::vector<int32_t> rows = SelectedSiteRows();
    // With several rows selected only the topmost is opened; with none, nothing happens.
    if (rows.empty())
        return;
    TSiteInfomationWin::OpenToEdit(this, siteModel_->EntryOfRow(rows.front()));
    siteList_->viewport()->update();
}

} // namespace kv::dialogs
