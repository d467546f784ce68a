/*
 * Lets the user tick which broadcast columns are shown and carries the choice as a string of '1'
 * and '0', one character per list row. Showing the dialog loads the ticks from DispLBColumns, and
 * OK builds the string anew, stores it and passes it on. Clipboard watching is switched off while
 * the dialog is shown and on again when it is hidden.
 */
#include "ui/dialogs/lb_columns_visible_wiin.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <tuple>

#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/ini_file.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "LBColumnsVisibleWiin";
// The position in this array is the position in the flag string, so reordering it would change the
// meaning of stored settings.
constexpr const char* kColumns[9] = {"Name",     "Playing Flag", "Next Recording",
                                     "Bit rate", "comment",      "URL",
                                     "Country",  "Media types",  "Records"};

} // namespace

TLBColumnsVisibleWiin& LBColumnsVisibleWiin() {
    // The QPointer turns null if the dialog is ever destroyed, and the next call then makes a new
    // one.
    static QPointer<TLBColumnsVisibleWiin> dialog;
    if (dialog.isNull())
        dialog = new TLBColumnsVisibleWiin;
    return *dialog;
}

TLBColumnsVisibleWiin::TLBColumnsVisibleWiin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    setWindowTitle(QStringLiteral("Columns..."));
    auto* root = new QVBoxLayout(this);
    ColumnsList = Named(new QListWidget, "ColumnsList");
    for (const char* caption : kColumns) {
        auto* item = new QListWidgetItem(QString::fromLatin1(caption), ColumnsList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    root->addWidget(ColumnsList, 1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "OK", "ButtCancel", "Cancel");
    ButtOK->setDefault(true);
    resize(260, 300);
    // Connected after the rows are filled, so setting them up does not call the handler.
    connect(ColumnsList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { ColumnsListChange(item); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLBColumnsVisibleWiin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window;
    // reloading then would throw away ticks not yet confirmed.
    if (!event->spontaneous())
        FormShow();
}

void TLBColumnsVisibleWiin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

void TLBColumnsVisibleWiin::FormShow() {
    g_WatchClipboard = 0;
    const QSignalBlocker quiet(ColumnsList);
    const std::string& flags = DispLBColumns;
    // Stops at the shorter of the two: with "101" only the first three rows are set and the rest
    // keep their ticks.
    for (int i = 0; i < ColumnsList->count() && static_cast<size_t>(i) < flags.size(); ++i)
        ColumnsList->item(i)->setCheckState(flags[static_cast<size_t>(i)] == '1' ? Qt::Checked
                                                                                 : Qt::Unchecked);
    ColumnsList->item(0)->setCheckState(Qt::Checked);
}

void TLBColumnsVisibleWiin::ColumnsListChange(QListWidgetItem* item) {
    if (item == ColumnsList->item(0) && item->checkState() != Qt::Checked) {
        // Without the blocker, setting the tick back would emit itemChanged again from inside its
        // own handler.
        const QSignalBlocker quiet(ColumnsList);
        item->setCheckState(Qt::Checked);
    }
}

void TLBColumnsVisibleWiin::ButtOKClick() {
    // The first column is written as '1' without looking at its row. Unticking only "URL", row 5,
    // gives "111110111".
    std::string flags = "1";
    for (int i = 1; i < ColumnsList->count(); ++i)
        flags += ColumnsList->item(i)->checkState() == Qt::Checked ? '1' : '0';
    DispLBColumns = flags;
    plat::TIniFile ini(g_InstallDir + "/kv.ini");
    if (ini.Exists())
        ini.WriteString("LiveBroadcast", "DispLBColumns", flags);
    // The callback may be unset, in which case the choice is stored but no tree is updated here.
    if (const BroadcastPageLink& link = GetBroadcastPageLink(); link.ApplyColumns)
        link.ApplyColumns(flags);
    accept();
}

} // namespace kv::dialogs
