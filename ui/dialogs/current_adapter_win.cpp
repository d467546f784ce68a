/*
 * Shows the chosen capture adapter and enables Start only once one is chosen. Each showing runs
 * FormShow, which turns the clipboard watch off and fills the text from g_SelectedAdapterName and
 * g_SelectedAdapterDesc. The selection dialog calls back into ShowChosenAdapter, so a new choice
 * appears while this dialog is still open. Whether it ends by accept or reject, done runs
 * FormClose, which turns the watch on again.
 */
#include "ui/dialogs/current_adapter_win.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

#include "core/startup_values.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "tools/net/capture_adapters.h"
#include "tools/net/capture_thread.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/select_adapter_win.h"

namespace kv::dialogs {

namespace {

// Serves as object name, key of the registered texts and argument of the language call, so these
// three must stay the same.
constexpr const char* kFormName = "CurrentAdapterWin";

std::vector<i18nqt::Assignment> CurrentAdapterWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::ETitle)),
        Caption("GBoxAdapter", Key(TextId::EGC001)),
        Caption("SelectAdapter", Key(TextId::EBC001)),
        Caption("ButtStart", Key(TextId::EBC002)),
        Caption("ButtCancel", Key(TextId::EBC003)),
    };
}

} // namespace

// The class declares gBoxAdapter_ before the text box and the select button, so it exists when
// they take it as their parent.
TCurrentAdapterWin::TCurrentAdapterWin(std::function<bool()> startSniffer, QWidget* parent)
    : QDialog(parent), startSniffer_(std::move(startSniffer)),
      gBoxAdapter_(new QGroupBox(QStringLiteral("Current Adapter"), this)),
      selAdapterInfo_(new QPlainTextEdit(gBoxAdapter_)),
      selectAdapter_(new QPushButton(QStringLiteral("Select &Adapter"), gBoxAdapter_)) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Network Analysis"));
    gBoxAdapter_->setObjectName(QStringLiteral("GBoxAdapter"));
    selAdapterInfo_->setObjectName(QStringLiteral("SelAdapterInfo"));
    selAdapterInfo_->setReadOnly(true);
    selectAdapter_->setObjectName(QStringLiteral("SelectAdapter"));
    auto* groupBox = new QVBoxLayout(gBoxAdapter_);
    groupBox->addWidget(selAdapterInfo_, 1);
    auto* selectRow = new QHBoxLayout;
    selectRow->addStretch(1);
    selectRow->addWidget(selectAdapter_);
    groupBox->addLayout(selectRow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gBoxAdapter_, 1);
    std::tie(start_, cancel_) =
        AddButtonRow(layout, "ButtStart", "&Start", "ButtCancel", "&Cancel");
    resize(400, 220);
    connect(selectAdapter_, &QPushButton::clicked, this, &TCurrentAdapterWin::SelectAdapterClick);
    connect(start_, &QPushButton::clicked, this, &TCurrentAdapterWin::ButtStartClick);
    connect(cancel_, &QPushButton::clicked, this, &TCurrentAdapterWin::ButtCancelClick);
    i18nqt::RegisterFormAssignments(kFormName, CurrentAdapterWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>(kFormName, this);
}

// Defaulted here because the header only forward declares FormRegistration, and unique_ptr needs
// the complete type to delete it.
TCurrentAdapterWin::~TCurrentAdapterWin() = default;

void TCurrentAdapterWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// QDialog's accept and reject both end here, so one override covers Start, Cancel and Escape.
void TCurrentAdapterWin::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TCurrentAdapterWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    if (!g_SelectedAdapterName.empty()) {
        ShowChosenAdapter();
    } else {
        selAdapterInfo_->setPlainText(QString::fromStdString(Text(TextId::g_String17_1)));
        start_->setEnabled(false);
    }
}

void TCurrentAdapterWin::FormClose() {
    g_WatchClipboard = 1;
}

void TCurrentAdapterWin::ShowChosenAdapter() {
    selAdapterInfo_->setPlainText(
        QString::fromStdString(g_SelectedAdapterDesc + "\r\n" + g_SelectedAdapterName));
    start_->setEnabled(true);
}

// The QPointer reads as null before the first use and again if the dialog was destroyed; either
// way a new one is made.
TSelectAdapterWin& TCurrentAdapterWin::SelectAdapterWin() {
    // Owned by this dialog, so it goes with it (and its call back to this
    // dialog with it).
    if (!select_)
        select_ = new TSelectAdapterWin([this] { ShowChosenAdapter(); }, this);
    return *select_;
}

void TCurrentAdapterWin::SelectAdapterClick() {
    SelectAdapterWin().exec();
}

void TCurrentAdapterWin::ButtStartClick() {
    // Calling an empty std::function would throw, hence the first test. A refusal leaves the
    // dialog open for another try.
    if (startSniffer_ && startSniffer_())
        accept();
}

void TCurrentAdapterWin::ButtCancelClick() {
    reject();
}

} // namespace kv::dialogs
