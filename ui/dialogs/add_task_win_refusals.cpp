// The add-task dialog's refused rows of the URL list: a row that OK would not make a task of is
// shown unticked, with its reason beside the URL, and OK counts it.
#include "ui/dialogs/add_task_win.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "core/task_creation.h"
#include "ui/dialogs/add_task_win_helpers.h"
#include "ui/dialogs/add_task_win_rules.h"

namespace kv::dialogs {

using namespace add_task_detail;

std::string TAddDownTaskWin::ListRowRefusal(const QTreeWidgetItem* item, ListRowFit& fits,
                                            ListRow* taken) const {
    const std::string text = S(item->text(kColUrl));
    const bool between = AdvanceMatching->isChecked();
    const std::string filterChar = S(FilterChar->text());
    const std::optional<std::string> url = AcceptedRowUrl(text, between, filterChar);
    if (!url)
        return RowRefusal(text, between, filterChar);
    ListRow row{*url, S(item->text(kColName)), S(item->text(kColZipEntry))};
    if (!fits(row))
        return TaskTooLongRefusal(*url);
    if (taken != nullptr)
        *taken = std::move(row);
    return {};
}

bool TAddDownTaskWin::MarkRefusal(QTreeWidgetItem* item, ListRowFit& fits) {
    const std::string reason = ListRowRefusal(item, fits, nullptr);
    const bool refused = !reason.empty();
    const bool wasRefused = !item->text(kColRefusal).isEmpty();
    if (!refused && !wasRefused)
        return false;
    // A row that becomes refused is unticked; one that is taken again is ticked again.
    if (refused != wasRefused)
        item->setCheckState(0, refused ? Qt::Unchecked : Qt::Checked);
    item->setText(kColRefusal, Q(reason));
    item->setToolTip(kColRefusal, Q(reason));
    return refused;
}

void TAddDownTaskWin::MarkRefusedRows() {
    if (DialogMode != 2)
        return;
    ListRowFit fits(ReadValues(true));
    bool anyRefused = false;
    for (int i = 0; i < MultiUrlList->topLevelItemCount(); ++i)
        anyRefused = MarkRefusal(MultiUrlList->topLevelItem(i), fits) || anyRefused;
    MultiUrlList->setColumnHidden(kColRefusal, !anyRefused);
    if (!anyRefused)
        return;
    // Wide enough for the reasons, short of pushing the other columns far away; a cell's hint
    // holds its whole reason.
    constexpr int kMostWidth = 420;
    MultiUrlList->resizeColumnToContents(kColRefusal);
    if (MultiUrlList->columnWidth(kColRefusal) > kMostWidth)
        MultiUrlList->setColumnWidth(kColRefusal, kMostWidth);
}

} // namespace kv::dialogs
