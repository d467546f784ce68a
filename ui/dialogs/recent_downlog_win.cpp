/*
 * Lays out a small dialog with a three-column list, a count field and its buttons, all built in
 * code. The Go button follows the selection in the list, and Cancel rejects the dialog. However
 * the dialog ends, done switches the clipboard watch on again before the base class closes it.
 */
#include "ui/dialogs/recent_downlog_win.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/startup_values.h"

namespace kv::ui {

TDispRecentDownlog::TDispRecentDownlog(QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)),
      go_(new QPushButton(QStringLiteral("Go to"), this)) {
    setObjectName(QStringLiteral("DispRecentDownlog"));
    setWindowTitle(QStringLiteral("Recently downloaded files"));
    list_->setObjectName(QStringLiteral("RecentDownList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("File name"), QStringLiteral("Url"), QStringLiteral("Completion time")});
    auto* label = new QLabel(QStringLiteral("Number to display"), this);
    label->setObjectName(QStringLiteral("LabelDispQuan"));
    auto* count = new QLineEdit(QStringLiteral("10"), this);
    count->setObjectName(QStringLiteral("DispCount"));
    auto* redisplay = new QPushButton(QStringLiteral("Display"), this);
    redisplay->setObjectName(QStringLiteral("ButtReDisp"));
    go_->setObjectName(QStringLiteral("ButtGo"));
    go_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtCancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(list_, 0, 0, 1, 5);
    grid->addWidget(label, 1, 0);
    grid->addWidget(count, 1, 1);
    grid->addWidget(redisplay, 1, 2);
    grid->addWidget(go_, 1, 3);
    grid->addWidget(cancel, 1, 4);
    resize(520, 300);
    // Go starts out disabled, since a new list has no selection, and this handler keeps it in step
    // from then on.
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { go_->setEnabled(list_->selectedItems().size() == 1); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// accept, reject, Escape and the window's close button all end in done, so this one override
// covers each way out. This class only switches the watch on, never off.
void TDispRecentDownlog::done(int result) {
    g_WatchClipboard = 1;
    QDialog::done(result);
}

} // namespace kv::ui
