/*
 * Searches the proxy table for a keyword and lists the matching entries by number. A search
 * gathers the numbers under g_TaskLock and then hands them to the list model behind the tree view.
 * Double-clicking a result turns its row back into an entry number and passes it to the
 * SelectPageRow callback, which the owner must set for the click to have an effect. The dialog
 * reads the proxy records but does not change them.
 */
#include "ui/dialogs/search_proxy_win.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <vector>

#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/proxy_list_model.h"

namespace kv::dialogs {
namespace {

constexpr const char* kFormName = "SearchProxyWin";
// Must agree with the Column texts below, which run from 0 to 4.
constexpr int kResultColumns = 5;

// The names here must equal those given through Named in the constructor, since they tie each text
// to its widget. Column 0 has an empty heading.
std::vector<i18nqt::Assignment> SearchProxyWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV50String15)),
        Caption("LableFind", Key(TextId::KV31String9)),
        Caption("GroupSearchProxyFields", Key(TextId::KV31String10)),
        Caption("SearchProxyByName", Key(TextId::g_String13_2)),
        Caption("SearchProxyByServer", Key(TextId::g_String13_3)),
        Caption("SearchProxyByPort", Key(TextId::KLC003)),
        Caption("ButtSearch", Key(TextId::A1104)),
        Caption("ButtCancel", Key(TextId::NBC002)),
        Column("ProxyVST", 0, Empty()),
        Column("ProxyVST", 1, Key(TextId::QLVC001)),
        Column("ProxyVST", 2, Key(TextId::QLVC000)),
        Column("ProxyVST", 3, Key(TextId::QLVC002)),
        Column("ProxyVST", 4, Key(TextId::QLVC003)),
    };
}

} // namespace

TSearchProxyWin::TSearchProxyWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, SearchProxyWinTexts());
    setWindowTitle(QStringLiteral("Search proxy information"));

    LableFind = Named(new QLabel(QStringLiteral("Find")), "LableFind");
    SearchProxyString = Named(new QLineEdit, "SearchProxyString");
    LableFind->setBuddy(SearchProxyString);
    GroupSearchProxyFields =
        Named(new QGroupBox(QStringLiteral("Search Fields")), "GroupSearchProxyFields");
    SearchProxyByName = Named(new QCheckBox(QStringLiteral("Name")), "SearchProxyByName");
    SearchProxyByServer =
        Named(new QCheckBox(QStringLiteral("Server (IP)")), "SearchProxyByServer");
    SearchProxyByPort = Named(new QCheckBox(QStringLiteral("Port")), "SearchProxyByPort");
    SearchProxyByName->setChecked(true);
    auto* fields = new QHBoxLayout(GroupSearchProxyFields);
    for (QCheckBox* box : {SearchProxyByName, SearchProxyByServer, SearchProxyByPort})
        fields->addWidget(box);
    fields->addStretch(1);
    ButtSearch = Named(new QPushButton(QStringLiteral("Search")), "ButtSearch");
    // As the default button it also answers Enter in the keyword field.
    ButtSearch->setDefault(true);
    ButtCancel = Named(new QPushButton(QStringLiteral("Cancel")), "ButtCancel");
    ButtCancel->setAutoDefault(false);
    FindLog = Named(new QLabel, "FindLog");
    QPalette red = FindLog->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    FindLog->setPalette(red);

    // The model is a child of the dialog; the view only refers to it and does not take ownership.
    results_ = new ProxyListModel(kResultColumns, this);
    ProxyVST = Named(new QTreeView, "ProxyVST");
    ProxyVST->setModel(results_);
    ProxyVST->setRootIsDecorated(false);
    ProxyVST->setUniformRowHeights(true);
    ProxyVST->setSelectionBehavior(QAbstractItemView::SelectRows);
    ProxyVST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ProxyVST->header()->setStretchLastSection(true);
    ProxyVST->setColumnWidth(0, 28);
    ProxyVST->setColumnWidth(1, 70);
    ProxyVST->setColumnWidth(2, 150);
    ProxyVST->setColumnWidth(3, 130);

    auto* search = new QHBoxLayout;
    search->addWidget(LableFind);
    search->addWidget(SearchProxyString, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(GroupSearchProxyFields);
    left->addWidget(FindLog);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtSearch);
    buttons->addWidget(ButtCancel);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(ProxyVST, 1);
    resize(480, 360);

    connect(ButtSearch, &QPushButton::clicked, this, [this] { ButtSearchClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ProxyVST, &QTreeView::doubleClicked, this, [this] { ProxyVSTDblClick(); });
    // Lets eventFilter see the keyword field's focus changes without a subclass of QLineEdit.
    SearchProxyString->installEventFilter(this);
}

TSearchProxyWin::~TSearchProxyWin() = default;

void TSearchProxyWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events, such as a restore from minimized, must not clear the results.
    if (!event->spontaneous())
        FormShow();
}

// Trims the keyword when its field loses the focus. The event is passed on and not consumed,
// because the field still needs it for its own focus handling.
bool TSearchProxyWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SearchProxyString && event->type() == QEvent::FocusOut)
        SearchProxyString->setText(
            QString::fromStdString(plat::Trim(SearchProxyString->text().toStdString())));
    return QDialog::eventFilter(watched, event);
}

// Drops the results of the last showing, as the table may have changed since. The keyword and the
// ticked fields are kept for the next search.
void TSearchProxyWin::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    results_->Clear();
    FindLog->clear();
    SearchProxyString->setFocus();
}

void TSearchProxyWin::ButtSearchClick() {
    // Trimmed again here, because Enter starts the search while the focus is still in the field
    // and the event filter has not run.
    const std::string text = plat::Trim(SearchProxyString->text().toStdString());
    // An empty keyword would be found in every name and server, so it is refused. The previous
    // results stay in the list, as they are cleared only after this check.
    if (text.empty()) {
        FindLog->setText(QStringLiteral("Please input search keywords"));
        SearchProxyString->setFocus();
        return;
    }
    results_->Clear();
    const bool byName = SearchProxyByName->isChecked();
    const bool byServer = SearchProxyByServer->isChecked();
    const bool byPort = SearchProxyByPort->isChecked();
    std::vector<int32_t> hits;
    {
        // The lock covers just the scan; the model and the view are updated after it is released.
        CoreLockGuard lock(g_TaskLock);
        const int32_t count = g_ProxyInfo.Count();
        for (int32_t n = 1; n <= count; ++n) {
            const KVProxyInfo& p = g_ProxyInfo.At(n);
            // Deleted entries keep their slot and number in the table, so they have to be skipped
            // by state.
            if (p.State == PROXY_STATE_DELETED)
                continue;
            // Name and server match on any part and are case-sensitive, while a port must match
            // whole: "80" finds port 80 but not 8080. An entry that matches in several fields is
            // listed once, and with no field ticked nothing is found.
            if ((byName && p.Name.find(text) != std::string::npos) ||
                (byServer && p.Server.find(text) != std::string::npos) ||
                (byPort && std::to_string(p.Port) == text))
                hits.push_back(n);
        }
    }
    results_->AppendMany(hits);
    FindLog->setText(hits.empty() ? QStringLiteral("Have not found")
                                  : QStringLiteral("Find: ") + QString::number(hits.size()));
}

void TSearchProxyWin::ProxyVSTDblClick() {
    const int32_t entry = results_->EntryOf(ProxyVST->currentIndex().row());
    // Valid entry numbers start at 1, so anything lower is no entry. The callback is tested too,
    // since calling an empty std::function throws. The dialog stays open, so further results can
    // be tried.
    if (entry > 0 && SelectPageRow)
        SelectPageRow(entry);
}

} // namespace kv::dialogs
