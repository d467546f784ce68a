/*
 * Lets the user pick one network adapter and publishes the choice in g_SelectedAdapterName and
 * g_SelectedAdapterDesc. The list is read anew from GetAdapterList when the dialog shows. OK and a
 * double click take the same path, which stores the two globals, runs the chosen callback and
 * closes the dialog. Cancel leaves the globals as they were.
 */
#include "ui/dialogs/select_adapter_win.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

#include "core/startup_values.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "tools/net/capture_adapters.h"
#include "tools/net/capture_thread.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "SelectAdapterWin";

// The list is addressed by its object name "AdapterList", and the two column numbers must match
// the header labels set in the constructor.
std::vector<i18nqt::Assignment> SelectAdapterWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::NTitle)),
        Column("AdapterList", 0, Key(TextId::NLC100)),
        Column("AdapterList", 1, Key(TextId::NLC101)),
        Caption("ButtOK", Key(TextId::NBC001)),
        Caption("ButtCancel", Key(TextId::NBC002)),
    };
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TSelectAdapterWin::TSelectAdapterWin(std::function<void()> chosen, QWidget* parent)
    : QDialog(parent), chosen_(std::move(chosen)), adapterList_(new QTreeWidget(this)) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Select Adapter"));
    adapterList_->setObjectName(QStringLiteral("AdapterList"));
    adapterList_->setColumnCount(2);
    adapterList_->setHeaderLabels(
        {QStringLiteral("Internal Name"), QStringLiteral("Adapter Name")});
    adapterList_->setRootIsDecorated(false);
    adapterList_->setSelectionMode(QAbstractItemView::SingleSelection);
    adapterList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    adapterList_->header()->setSectionsClickable(false);
    adapterList_->header()->setSectionsMovable(false);
    adapterList_->setColumnWidth(0, 120);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(adapterList_, 1);
    std::tie(ok_, cancel_) = AddButtonRow(layout, "ButtOK", "Select", "ButtCancel", "Cancel");
    ok_->setDefault(true);
    resize(640, 260);
    connect(ok_, &QPushButton::clicked, this, &TSelectAdapterWin::ButtOKClick);
    connect(cancel_, &QPushButton::clicked, this, &TSelectAdapterWin::ButtCancelClick);
    connect(adapterList_, &QTreeWidget::itemDoubleClicked, this, [this] { AdapterListDblClick(); });
    i18nqt::RegisterFormAssignments(kFormName, SelectAdapterWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>(kFormName, this);
}

TSelectAdapterWin::~TSelectAdapterWin() = default;

void TSelectAdapterWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Rebuilds the rows from the current adapters; if they cannot be read, the list stays empty.
void TSelectAdapterWin::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    adapterList_->clear();
    if (!GetAdapterList())
        return;
    // The adapter table is used from index 1, so with g_AdapterQuan at 3 the slots read are 1, 2
    // and 3.
    for (int32_t i = 1; i <= g_AdapterQuan; ++i) {
        const std::string name = plat::Trim(g_AdapterList[i].Name);
        // An adapter is chosen by its name, so one whose name is blank gets no row.
        if (name.empty())
            continue;
        // Constructing the item with the tree as parent adds it as a row and makes the tree its
        // owner; clear deletes it.
        auto* row = new QTreeWidgetItem(adapterList_);
        row->setText(0, Q(name));
        row->setText(1, Q(plat::Trim(g_AdapterList[i].Description)));
    }
}

// With no row selected the dialog is accepted without touching the earlier choice and without
// running the callback.
void TSelectAdapterWin::ButtOKClick() {
    const QList<QTreeWidgetItem*> selected = adapterList_->selectedItems();
    if (!selected.isEmpty()) {
        const std::string name = plat::Trim(selected.front()->text(0).toStdString());
        const std::string description = plat::Trim(selected.front()->text(1).toStdString());
        // The description is lowered first, so "PPP" and "ppp" are both caught. The refusal
        // returns before anything is stored and leaves the dialog open for another pick.
        if (g_OsKind == 2 && plat::LowerCase(description).find("ppp") != std::string::npos) {
            qtp::Dialogs().boxes.Show(
                "Sorry, at present you can not select PPP connection in WinXP", "",
                qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
            return;
        }
        // Both globals are set before the callback runs, so it can already read the new choice.
        g_SelectedAdapterName = name;
        g_SelectedAdapterDesc = description;
        if (chosen_)
            chosen_();
    }
    accept();
}

void TSelectAdapterWin::AdapterListDblClick() {
    ButtOKClick();
}

void TSelectAdapterWin::ButtCancelClick() {
    reject();
}

} // namespace kv::dialogs
