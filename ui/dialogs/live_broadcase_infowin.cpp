/*
 * Shows and edits the properties of one live-broadcast channel on a set of tabs. BuildControls
 * makes the pages and wires the signals once; on each showing, FormShow fills the controls from
 * defaults or from a copy of the entry taken under g_TaskLock, then calls the handlers that derive
 * enabled states and the URL preview. Loading order matters, because some setText calls emit
 * signals that fill other controls. A Record flag clicked in the URL list is written to the shared
 * table at once, without waiting for OK.
 */
#include "ui/dialogs/live_broadcase_infowin.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>
#include <tuple>

#include "core/core_lock.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/lb_schedule_properties.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "LiveBroadcaseInfowin";
// Position plus one is the rule number that CheckedRule returns and UrlRuleDate stores, so
// reordering these would change the meaning of saved entries.
constexpr const char* kRuleCaptions[12] = {"YYYYMMDD",   "YYYY-MM-DD", "MMDDYYYY", "MM-DD-YYYY",
                                           "YYMMDD",     "YY-MM-DD",   "MMDDYY",   "MM-DD-YY",
                                           "YYYY_MM_DD", "MM_DD_YYYY", "YY_MM_DD", "MM_DD_YY"};
constexpr int kNewRecordDataSizeKB = 1024;
constexpr int kNewStopRecordLength = 2;
// A press this close to the left of the Record column toggles the flag.
constexpr int kRecordToggleWidth = 18;
// Node data of both lists: entry index and 1-based position.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kPositionRole = Qt::UserRole + 1;

// Used as tab indices, so the order must equal the order in which BuildControls adds the pages.
enum Page { kGeneral, kSchedule, kLocalFile, kProxy, kAdvanced, kUrlRule, kTest };

// Controls are looked up by object name, so a control renamed in BuildControls has to be renamed
// here as well, or it loses its translated caption.
std::vector<i18nqt::Assignment> InfowinTexts() {
    using namespace i18nqt;
    std::vector<Assignment> list = {
        WindowCaption(Key(TextId::KV21String10)),
        Caption("LabelLiveBroadcaseName", Key(TextId::KV40String4)),
        Caption("LabelLiveBroadcaseLocation", Key(TextId::KV40String5)),
        Caption("LabelLiveBroadcaseMemo", Key(TextId::ZibsLogGrid_9)),
        Caption("CheckShowInCategoty", Key(TextId::KV40String3)),
        Caption("CheckEnableScheStart", Key(TextId::KV31String29)),
        Caption("CheckEnableScheStop", Key(TextId::KV31String31)),
        Caption("RButtStopAfterLength", Key(TextId::KV40String6)),
        Caption("RButtStopRecordDataSize", Key(TextId::KV40String7)),
        Caption("LabelSaveLocalFile", Key(TextId::ZibsLogGrid_3)),
        Caption("LabelSaveLiveToFolder", Key(TextId::KV31String21)),
        Caption("MmsHttpStream", Key(TextId::KV31String41)),
        Caption("MmsRTSPStream", Key(TextId::KV40String8)),
        Caption("GeneralSheet", Key(TextId::QTC001)),
        Caption("ScheduleSheet", Key(TextId::KV31String40)),
        Caption("LocalFileSheet", Key(TextId::ZibsLogGrid_3)),
        Caption("AdvanedSheet", Key(TextId::KV117String47)),
        Column("LBChannelVST", 0, Literal("URL")),
        Column("LBChannelVST", 1, Key(TextId::KV40String9)),
        Column("LBScheduleInfoVST", 0, Key(TextId::KV41String1)),
        Column("LBScheduleInfoVST", 1, Literal("Scheduler")),
        Caption("ButtNew", Key(TextId::A1101)),
        Caption("ButtDelete", Key(TextId::A1102)),
        Caption("ButtUpdate", Key(TextId::A1103)),
        Caption("LocationRuleSheet", Key(TextId::KV41String6)),
        Caption("AutoChangeLiveBroadcastURL", Key(TextId::KV41String3)),
        Caption("LabelToday", Key(TextId::Z011)),
        Caption("DateOffsetLable", Key(TextId::KV41String4)),
        Hint("ButtCopyLocation", Key(TextId::KV41String5)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtClose", Key(TextId::KV117String37)),
        Caption("ScheStartLable", Key(TextId::ABC001)),
        Caption("ScheEndLable", Key(TextId::KV54String4)),
        Caption("CheckDoNotRecord", Key(TextId::KV54String1)),
        Caption("CheckRecordOnceOn", Key(TextId::KV54String2)),
        Caption("CheckRecordRepeating", Key(TextId::KV54String3)),
    };
    AddWeekDayTexts(list);
    return list;
}

// Q and S convert between the tables' std::string and Qt's QString, reading and writing UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Adds the page to the tab widget, which takes ownership; the caller then installs a layout on it.
// The function shares its name with the enum above, which C++ allows: a plain Page means the
// function, while the enumerators stay usable.
QWidget* Page(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = Named(new QWidget, name);
    tabs->addTab(page, QString::fromLatin1(caption));
    return page;
}

} // namespace

TLiveBroadcaseInfowin& LiveBroadcaseInfowin() {
    // The pointer clears itself when the dialog is destroyed, so a later call creates a new
    // instance.
    static QPointer<TLiveBroadcaseInfowin> dialog;
    if (dialog.isNull())
        dialog = new TLiveBroadcaseInfowin;
    return *dialog;
}

TLiveBroadcaseInfowin::TLiveBroadcaseInfowin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, InfowinTexts());
    setWindowTitle(QStringLiteral("Properties"));
    BuildControls();
}

// Signals are connected after the last control exists. Adding the first tab already changes the
// current page, and a handler run that early would use controls not yet made.
void TLiveBroadcaseInfowin::BuildControls() {
    auto* root = new QVBoxLayout(this);
    LiveBroadcasePageControl = Named(new QTabWidget, "LiveBroadcasePageControl");
    root->addWidget(LiveBroadcasePageControl, 1);

    // General
    auto* general = new QFormLayout(Page(LiveBroadcasePageControl, "GeneralSheet", "General"));
    LiveBroadcaseName = Named(new QLineEdit, "LiveBroadcaseName");
    LiveBroadcaseLocation = Named(new QLineEdit, "LiveBroadcaseLocation");
    LiveBroadcaseMemo = Named(new QPlainTextEdit, "LiveBroadcaseMemo");
    CheckShowInCategoty = Make<QCheckBox>("CheckShowInCategoty", "Show In Categoty");
    general->addRow(Make<QLabel>("LabelLiveBroadcaseName", "Live Broadcast Name"),
                    LiveBroadcaseName);
    general->addRow(Make<QLabel>("LabelLiveBroadcaseLocation", "Live Broadcast Location"),
                    LiveBroadcaseLocation);
    general->addRow(Make<QLabel>("LabelLiveBroadcaseMemo", "Memo"), LiveBroadcaseMemo);
    general->addRow(CheckShowInCategoty);

    // Schedule
    auto* schedule = new QGridLayout(Page(LiveBroadcasePageControl, "ScheduleSheet", "Schedule"));
    schedule_ = AddScheduleControls(*schedule, "SpeedButton3");
    // The weekday layout is returned unplaced; it goes in row 5, above the list in row 6 and its
    // buttons in row 7.
    schedule->addLayout(schedule_.WeekGrid, 5, 0, 1, 3);
    LBScheduleInfoVST = Named(new QTreeWidget, "LBScheduleInfoVST");
    LBScheduleInfoVST->setColumnCount(2);
    LBScheduleInfoVST->setHeaderLabels(
        {QStringLiteral("Schedule Name"), QStringLiteral("Scheduler")});
    LBScheduleInfoVST->setRootIsDecorated(false);
    LBScheduleInfoVST->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ButtNew = Make<QPushButton>("ButtNew", "New");
    ButtUpdate = Make<QPushButton>("ButtUpdate", "Update");
    ButtDelete = Make<QPushButton>("ButtDelete", "Delete");
    schedule->addWidget(LBScheduleInfoVST, 6, 0, 1, 3);
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {ButtNew, ButtUpdate, ButtDelete}) {
        listButtons->addWidget(b);
        // The list buttons, like the list itself below, start hidden, though ShowEntry still has
        // the list filled.
        b->setVisible(false);
    }
    schedule->addLayout(listButtons, 7, 0, 1, 3);
    LBScheduleInfoVST->setVisible(false);
    schedule->setRowStretch(8, 1);

    // Local File
    auto* local = new QGridLayout(Page(LiveBroadcasePageControl, "LocalFileSheet", "Local File"));
    SaveLocalFile = Named(new QLineEdit, "SaveLocalFile");
    SaveLiveToFolder = Named(new QLineEdit, "SaveLiveToFolder");
    Button1 = Make<QPushButton>("Button1", "...");
    RButOverwriteRule = Make<QRadioButton>("RButOverwriteRule", "Overwrite");
    RButNewFileRule = Make<QRadioButton>("RButNewFileRule", "New file");
    LiveBroadcaseLocalFilename = Named(new QLineEdit, "LiveBroadcaseLocalFilename");
    ButtSelectFileName = Make<QPushButton>("ButtSelectFileName", "...");
    local->addWidget(Make<QLabel>("LabelSaveLocalFile", "Local File"), 0, 0);
    local->addWidget(SaveLocalFile, 0, 1, 1, 2);
    local->addWidget(Make<QLabel>("LabelSaveLiveToFolder", "Save To"), 1, 0);
    local->addWidget(SaveLiveToFolder, 1, 1);
    local->addWidget(Button1, 1, 2);
    local->addWidget(RButOverwriteRule, 2, 0);
    local->addWidget(LiveBroadcaseLocalFilename, 2, 1);
    local->addWidget(ButtSelectFileName, 2, 2);
    local->addWidget(RButNewFileRule, 3, 0);
    // The list type is spelled out because the pointers have different classes, from which a
    // braced list cannot deduce one. The hidden controls still receive their values in ShowNew and
    // ShowEntry.
    for (QWidget* w : std::initializer_list<QWidget*>{
             RButOverwriteRule, RButNewFileRule, LiveBroadcaseLocalFilename, ButtSelectFileName})
        w->setVisible(false);
    local->setRowStretch(4, 1);
    local->setColumnStretch(1, 1);

    // Proxy Server: kept for the page set; nothing reads it.
    auto* proxy = new QGridLayout(Page(LiveBroadcasePageControl, "ProxySheet", "Proxy Server"));
    const char* proxyLists[4] = {"HttpProxyList", "FtpProxyList", "MmsProxyList", "RtspProxyList"};
    // Fills a two by two grid: list 3 lands in row 1, column 1.
    for (int i = 0; i < 4; ++i)
        proxy->addWidget(Named(new QListWidget, proxyLists[i]), i / 2, i % 2);

    // Advanced
    auto* advanced = new QVBoxLayout(Page(LiveBroadcasePageControl, "AdvanedSheet", "Advanced"));
    MmsHttpStream = Make<QCheckBox>("MmsHttpStream", "MMS(HTTP) Stream");
    MmsRTSPStream = Make<QCheckBox>("MmsRTSPStream", "MMS(RTSP) Stream");
    advanced->addWidget(MmsHttpStream);
    advanced->addWidget(MmsRTSPStream);
    advanced->addStretch(1);

    // URL Rule
    auto* rule = new QGridLayout(Page(LiveBroadcasePageControl, "LocationRuleSheet", "URL Rule"));
    AutoChangeLiveBroadcastURL =
        Make<QCheckBox>("AutoChangeLiveBroadcastURL", "Auto change live broadcast URL by rule");
    LiveBroadcaseLocationRule1 = Named(new QLineEdit, "LiveBroadcaseLocationRule1");
    ButtCopyLocation = Make<QPushButton>("ButtCopyLocation", "<<");
    LBLocationRuleDateOffset = Named(new QSpinBox, "LBLocationRuleDateOffset");
    LBLocationRuleDateOffset->setRange(-3650, 3650);
    LiveBroadcaseLocationRule2 = Named(new QLineEdit, "LiveBroadcaseLocationRule2");
    TestRuleLable = Named(new QLineEdit, "TestRuleLable");
    TestRuleLable->setReadOnly(true);
    rule->addWidget(AutoChangeLiveBroadcastURL, 0, 0, 1, 4);
    rule->addWidget(LiveBroadcaseLocationRule1, 1, 0, 1, 3);
    rule->addWidget(ButtCopyLocation, 1, 3);
    auto* rules = new QGridLayout;
    // Object names count from 1 and array slots from 0. For r = 5 the button is LBRuleDate6 with
    // caption YY-MM-DD, in row 1, column 1.
    for (int r = 0; r < 12; ++r) {
        const std::string name = "LBRuleDate" + std::to_string(r + 1);
        LBRuleDate[static_cast<size_t>(r)] = Make<QRadioButton>(name.c_str(), kRuleCaptions[r]);
        rules->addWidget(LBRuleDate[static_cast<size_t>(r)], r / 4, r % 4);
    }
    rule->addLayout(rules, 2, 0, 1, 4);
    rule->addWidget(Make<QLabel>("LabelToday", "Today"), 3, 0);
    rule->addWidget(Make<QLabel>("DateOffsetLable", "Date Offset"), 3, 1);
    rule->addWidget(LBLocationRuleDateOffset, 3, 2);
    rule->addWidget(LiveBroadcaseLocationRule2, 4, 0, 1, 4);
    rule->addWidget(TestRuleLable, 5, 0, 1, 4);
    rule->setRowStretch(6, 1);

    // TestSheet: the start and stop rules and the alternative URLs.
    auto* test = new QGridLayout(Page(LiveBroadcasePageControl, "TestSheet", "TestSheet"));
    CheckEnableScheStart = Make<QCheckBox>("CheckEnableScheStart", "Enable scheduler start");
    CheckEnableScheStop = Make<QCheckBox>("CheckEnableScheStop", "Enable scheduler stop");
    RButtStopAfterLength =
        Make<QRadioButton>("RButtStopAfterLength", "Stop after record time length(s)");
    StopRecordLength = Named(new QSpinBox, "StopRecordLength");
    // The range covers the non-negative 32-bit integers, so a stored length in that span is shown
    // unchanged.
    StopRecordLength->setRange(0, 2147483647);
    RButtStopRecordDataSize = Make<QRadioButton>("RButtStopRecordDataSize", "Record Data Size(KB)");
    RecordDataSize = Named(new QSpinBox, "RecordDataSize");
    RecordDataSize->setRange(0, kMostRecordDataSizeKB);
    LBChannelVST = Named(new QTreeWidget, "LBChannelVST");
    LBChannelVST->setColumnCount(2);
    LBChannelVST->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("Record")});
    test->addWidget(CheckEnableScheStart, 0, 0, 1, 2);
    test->addWidget(CheckEnableScheStop, 1, 0, 1, 2);
    test->addWidget(RButtStopAfterLength, 2, 0);
    test->addWidget(StopRecordLength, 2, 1);
    test->addWidget(RButtStopRecordDataSize, 3, 0);
    test->addWidget(RecordDataSize, 3, 1);
    test->addWidget(LBChannelVST, 4, 0, 1, 2);

    std::tie(ButtOK, ButtClose) = AddButtonRow(root, "ButtOK", "OK", "ButtClose", "Close");
    ButtOK->setDefault(true);
    resize(520, 440);

    // QTabWidget reports a page change after it has happened, so a refused change is undone by
    // switching back. currentPage_ holds the last accepted page, which is the one to return to.
    connect(LiveBroadcasePageControl, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == currentPage_)
            return;
        if (!LiveBroadcasePageControlChanging()) {
            // Keeps the switch back from being announced as another page change.
            const QSignalBlocker quiet(LiveBroadcasePageControl);
            LiveBroadcasePageControl->setCurrentIndex(currentPage_);
            LiveBroadcaseLocation->setFocus();
            return;
        }
        currentPage_ = page;
    });
    // textChanged also fires when code sets the text, so loading an entry or a new location
    // derives a file name as well; ShowNew and ShowEntry are ordered with that in mind.
    connect(LiveBroadcaseLocation, &QLineEdit::textChanged, this,
            [this] { LiveBroadcaseLocationChange(); });
    connect(LiveBroadcaseLocation, &QLineEdit::editingFinished, this,
            [this] { LiveBroadcaseLocationExit(); });
    connect(LiveBroadcaseLocationRule1, &QLineEdit::editingFinished, this,
            [this] { LiveBroadcaseLocationRule1Exit(); });
    // textEdited fires for user input but not for setText. That is how FileNameTyped tells a typed
    // name from one derived from the URL.
    connect(SaveLocalFile, &QLineEdit::textEdited, this, [this] { SaveLocalFileKeyPress(); });
    connect(SaveLocalFile, &QLineEdit::editingFinished, this, [this] { SaveLocalFileExit(); });
    connect(SaveLiveToFolder, &QLineEdit::editingFinished, this,
            [this] { SaveLiveToFolderExit(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ButtCopyLocation, &QPushButton::clicked, this, [this] { ButtCopyLocationClick(); });
    connect(AutoChangeLiveBroadcastURL, &QCheckBox::clicked, this,
            [this] { AutoChangeLiveBroadcastURLClick(); });
    for (QRadioButton* r : LBRuleDate)
        connect(r, &QRadioButton::clicked, this, [this] { LBRuleDate1Click(); });
    // With both text parts and the offset connected as well as the radio buttons, the preview
    // follows each keystroke and also the values set while loading.
    connect(LiveBroadcaseLocationRule1, &QLineEdit::textChanged, this,
            [this] { LBRuleDate1Click(); });
    connect(LiveBroadcaseLocationRule2, &QLineEdit::textChanged, this,
            [this] { LBRuleDate1Click(); });
    connect(LBLocationRuleDateOffset, &QSpinBox::valueChanged, this,
            [this] { LBRuleDate1Click(); });
    connect(schedule_.StartNow, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(schedule_.EndNow, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(CheckEnableScheStart, &QCheckBox::clicked, this,
            [this] { CheckEnableScheStartClick(); });
    connect(CheckEnableScheStop, &QCheckBox::clicked, this, [this] { CheckEnableScheStopClick(); });
    // Uses toggled rather than clicked, so the handler also runs when loading changes the check
    // state.
    connect(RButOverwriteRule, &QRadioButton::toggled, this, [this] { RButOverwriteRuleClick(); });
    connect(ButtNew, &QPushButton::clicked, this, [this] { ButtNewClick(); });
    connect(ButtUpdate, &QPushButton::clicked, this, [this] { ButtUpdateClick(); });
    connect(ButtDelete, &QPushButton::clicked, this, [this] { ButtDeleteClick(); });
    connect(LBScheduleInfoVST, &QTreeWidget::itemSelectionChanged, this,
            [this] { LBScheduleInfoVSTChange(); });
    connect(LBScheduleInfoVST, &QTreeWidget::itemDoubleClicked, this,
            [this] { ButtUpdateClick(); });
    // Mouse presses in a tree go to its viewport, and itemClicked carries no position, so a filter
    // on the viewport records where the press fell.
    LBChannelVST->viewport()->installEventFilter(this);
    connect(LBChannelVST, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int column) {
                // Only a press on the icon at the left of the Record column toggles: pressX_ from
                // 0 to 17 counts, while 18 or a negative value does not.
                if (column == 1 && pressX_ >= 0 && pressX_ < kRecordToggleWidth)
                    LBChannelVSTColumnClick(LBChannelVST->indexOfTopLevelItem(item));
            });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtClose, &QPushButton::clicked, this, [this] { ButtCloseClick(); });
}

void TLiveBroadcaseInfowin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events, such as restoring from minimized, must not reload the controls over
    // unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TLiveBroadcaseInfowin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimizing sends a spontaneous hide event; treating it as a close would clear NewName and
    // NewLocation and turn the clipboard flag back on too early.
    if (!event->spontaneous())
        FormClose();
}

bool TLiveBroadcaseInfowin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBChannelVST->viewport() && event->type() == QEvent::MouseButtonPress) {
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        // Stores the distance from the left edge of column 1 as currently scrolled. With the
        // column starting at 200, a press at 215 gives 15 and one at 190 gives -10.
        pressX_ = x - LBChannelVST->header()->sectionViewportPosition(1);
    }
    // The press is passed on, so the tree still selects the item and emits itemClicked.
    return QDialog::eventFilter(watched, event);
}

void TLiveBroadcaseInfowin::FormShow() {
    g_WatchClipboard = 0;
    // Hiding a tab leaves the indices of the others unchanged, so the Page values remain valid.
    LiveBroadcasePageControl->setTabVisible(kProxy, false);
    LiveBroadcasePageControl->setTabVisible(kTest, false);
    i18nqt::ApplyLanguageToForm(kFormName);
    {
        // Going back to the first tab while loading must not run the URL check, which could refuse
        // the change because of the previous location. As the handler is bypassed, currentPage_ is
        // set by hand.
        const QSignalBlocker quiet(LiveBroadcasePageControl);
        LiveBroadcasePageControl->setCurrentIndex(kGeneral);
        currentPage_ = kGeneral;
    }
    if (EditMode == 0) {
        ShowNew();
    } else if (EditIndex >= 1) {
        // Works on a copy so that the lock is released before the controls are filled; filling
        // them emits signals that run further handlers.
        TLiveBroadcaseInfo copy;
        bool found = false;
        {
            CoreLockGuard lock(g_TaskLock);
            if (const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex)) {
                copy = *e;
                found = true;
            }
        }
        if (found)
            ShowEntry(copy);
    }
    ButtUpdate->setEnabled(false);
    ButtDelete->setEnabled(false);
    // Setting a check box or radio button from code emits no clicked signal, so the states that
    // depend on the rule controls are refreshed here, once the values are in place.
    AutoChangeLiveBroadcastURLClick();
    RButOverwriteRuleClick();
    LBRuleDate1Click();
    LiveBroadcaseName->setFocus();
}

// The dialog is reused, so values left from the previous entry are overwritten with defaults.
// NewName and NewLocation supply the starting name and URL.
void TLiveBroadcaseInfowin::ShowNew() {
    LiveBroadcaseName->setText(Q(NewName));
    LiveBroadcaseLocation->setText(Q(NewLocation));
    LiveBroadcaseMemo->clear();
    schedule_.DoNotRecord->setChecked(true);
    for (QCheckBox* box : schedule_.Week)
        box->setChecked(true);
    schedule_.OnceOnDate->setDate(ClockDate());
    CheckEnableScheStart->setChecked(false);
    CheckEnableScheStop->setChecked(false);
    RButtStopRecordDataSize->setChecked(true);
    RecordDataSize->setValue(kNewRecordDataSizeKB);
    StopRecordLength->setValue(kNewStopRecordLength);
    // Size is the preselected limit, so its box is open for input and the length box is closed.
    RecordDataSize->setEnabled(true);
    StopRecordLength->setEnabled(false);
    CheckShowInCategoty->setChecked(false);
    RButNewFileRule->setChecked(true);
    LiveBroadcaseLocalFilename->clear();
    SaveLocalFile->clear();
    SaveLiveToFolder->setText(Q(DefaultDownToPath.Get() + "LiveBroadcast\\"));
    MmsHttpStream->setChecked(false);
    MmsRTSPStream->setChecked(false);
    AutoChangeLiveBroadcastURL->setChecked(false);
    LiveBroadcaseLocationRule1->clear();
    LiveBroadcaseLocationRule2->clear();
    LBRuleDate[0]->setChecked(true);
    LBChannelVST->clear();
    LBScheduleInfoVST->clear();
    // Setting the location above may already have derived a file name, but SaveLocalFile was
    // cleared after that. Calling the handler again restores the name, and also covers an
    // unchanged URL, for which setText emits nothing.
    if (!NewLocation.empty())
        LiveBroadcaseLocationChange();
}

// Loads the controls from the caller's copy, so no lock is needed while the signals set off here
// run.
void TLiveBroadcaseInfowin::ShowEntry(const TLiveBroadcaseInfo& e) {
    LiveBroadcaseName->setText(Q(e.Name));
    LiveBroadcaseLocation->setText(Q(e.Location));
    LiveBroadcaseMemo->setPlainText(Q(e.Memo));
    schedule_.Start->setTime(TimeOrNow(e.StartTime));
    schedule_.End->setTime(TimeOrNow(e.EndTime));
    schedule_.ShowKind(e.ScheduleKind);
    schedule_.OnceOnDate->setDate(DateOrToday(e.ScheduleDate));
    for (size_t d = 0; d < 7; ++d)
        schedule_.Week[d]->setChecked(e.WeekDays[d] != 0);
    CheckEnableScheStart->setChecked(e.EnableScheStart != 0);
    CheckEnableScheStop->setChecked(e.EnableScheStop != 0);
    RButtStopAfterLength->setChecked(e.StopAfterLength != 0);
    RButtStopRecordDataSize->setChecked(e.StopAfterSize != 0);
    StopRecordLength->setValue(e.StopRecordLength);
    // The stored size passes through ShownRecordSizeKB to get the figure for this box, unlike the
    // length above, which is shown as it stands.
    RecordDataSize->setValue(ShownRecordSizeKB(e.StopRecordSize));
    CheckShowInCategoty->setChecked(e.ShowInCategory != 0);
    RButOverwriteRule->setChecked(e.OverwriteRule != 0);
    RButNewFileRule->setChecked(e.NewFileRule != 0);
    LiveBroadcaseLocalFilename->setText(Q(plat::Trim(e.LocalFileName)));
    {
        const QSignalBlocker quiet(SaveLocalFile);
        // Must come after the location: setting that may have put a name derived from the URL
        // here, and the stored name has to win.
        SaveLocalFile->setText(Q(e.SaveLocalFile));
    }
    SaveLiveToFolder->setText(Q(e.SaveFolder));
    MmsHttpStream->setChecked(e.MmsHttpStream != 0);
    MmsRTSPStream->setChecked(e.MmsRTSPStream != 0);
    AutoChangeLiveBroadcastURL->setChecked(e.AutoChangeURL != 0);
    LiveBroadcaseLocationRule1->setText(Q(e.UrlRulePrefix));
    LiveBroadcaseLocationRule2->setText(Q(e.UrlRuleSuffix));
    // The stored rule is 1-based: 4 checks LBRuleDate[3], MM-DD-YYYY. A number outside 1 to 12
    // leaves the buttons as they are and avoids indexing past the array.
    if (e.UrlRuleDate >= 1 && e.UrlRuleDate <= 12)
        LBRuleDate[e.UrlRuleDate - 1]->setChecked(true);
    LBLocationRuleDateOffset->setValue(e.UrlRuleDateOffset);
    FillChannelList(e);
    FillScheduleList();
}

// Builds a tree from the flat MultiUrls list by scanning it once for each parent. If row 1 has
// parent 0 and rows 2 and 3 have parent 1, both appear under row 1, provided its HasChildren is 1.
// Rows whose parent is not reached are left out.
void TLiveBroadcaseInfowin::FillChannelList(const TLiveBroadcaseInfo& e) {
    LBChannelVST->clear();
    // Remembers the nested IDs already placed. A row that names itself or a descendant as its
    // parent would otherwise make the recursion endless.
    std::set<int32_t> shown;
    // Held in a std::function because a lambda cannot call itself by its own name.
    const std::function<void(QTreeWidgetItem*, int32_t)> add = [&](QTreeWidgetItem* parent,
                                                                   int32_t parentId) {
        for (size_t i = 0; i < e.MultiUrls.size(); ++i) {
            const TLiveLocatonMultiURLs& u = e.MultiUrls[i];
            // The order of the tests matters: insert records the ID as a side effect, so it may
            // run only for a row that belongs to this parent. Top-level rows are not recorded.
            if (u.ParentUrlID != parentId || (parentId != 0 && !shown.insert(u.UrlID).second))
                continue;
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(LBChannelVST);
            item->setText(0, Q(u.Url));
            item->setIcon(1, style()->standardIcon(u.Record ? QStyle::SP_DialogApplyButton
                                                            : QStyle::SP_DialogCancelButton));
            item->setData(0, kIndexRole, EditIndex);
            // The position is stored 1-based with the item, so a click finds its row in MultiUrls
            // even though tree order differs from list order.
            item->setData(0, kPositionRole, static_cast<int>(i + 1));
            // ID 0 must not recurse: it would list the top level again beneath the item, and at
            // that level the set is not consulted.
            if (u.HasChildren == 1 && u.UrlID != 0)
                add(item, u.UrlID);
        }
    };
    add(nullptr, 0);
    LBChannelVST->expandAll();
}

void TLiveBroadcaseInfowin::LBChannelVSTColumnClick(int row) {
    QTreeWidgetItem* item = LBChannelVST->currentItem();
    // The current item comes first because row is -1 for a nested URL; the row is used when the
    // tree has no current item.
    if (item == nullptr && row >= 0)
        item = LBChannelVST->topLevelItem(row);
    if (item == nullptr)
        return;
    const int32_t index = item->data(0, kIndexRole).toInt();
    // An item without stored data yields 0, which the range check below rejects.
    const size_t position = static_cast<size_t>(item->data(0, kPositionRole).toInt());
    uint8_t record = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        // The table may have changed since the list was filled, so entry and position are checked
        // again under the lock.
        if (e == nullptr || position < 1 || position > e->MultiUrls.size())
            return;
        uint8_t& flag = e->MultiUrls[position - 1].Record;
        // Changes the shared entry directly, so closing the dialog without OK does not undo it. A
        // value other than 1 becomes 1.
        flag = flag == 1 ? 0 : 1;
        // The new state is copied out so that the icon can be updated after the lock is released.
        record = flag;
    }
    item->setIcon(1, style()->standardIcon(record ? QStyle::SP_DialogApplyButton
                                                  : QStyle::SP_DialogCancelButton));
}

// Runs on each real hide, after OK as well as Close. Clearing the suggested name and location
// keeps them from turning up in the next new channel.
void TLiveBroadcaseInfowin::FormClose() {
    NewName.clear();
    NewLocation.clear();
    g_WatchClipboard = 1;
}

void TLiveBroadcaseInfowin::ButtCloseClick() {
    reject();
}

bool TLiveBroadcaseInfowin::LiveBroadcasePageControlChanging() {
    // A result of -1 means that no protocol was recognised; the user is then told so and kept on
    // the page where the location can be corrected.
    if (GetUrlProtocol(S(LiveBroadcaseLocation->text())) != -1)
        return true;
    RefuseField(Text(TextId::KV21String8), LiveBroadcaseLocation);
    return false;
}

void TLiveBroadcaseInfowin::LiveBroadcaseLocationChange() {
    // Once the user has typed a file name, later changes of the URL no longer replace it.
    if (FileNameTyped != 0)
        return;
    const std::string url = plat::Trim(S(LiveBroadcaseLocation->text()));
    // An emptied location leaves the current file name alone.
    if (!url.empty()) {
        const QSignalBlocker quiet(SaveLocalFile);
        SaveLocalFile->setText(Q(StreamFileNameFromUrl(url)));
    }
}

void TLiveBroadcaseInfowin::LiveBroadcaseLocationExit() {
    const std::string text = S(LiveBroadcaseLocation->text());
    // If trimming alters the text, textChanged fires and LiveBroadcaseLocationChange runs again
    // with the shorter URL.
    if (!text.empty())
        LiveBroadcaseLocation->setText(Q(plat::Trim(text)));
}

void TLiveBroadcaseInfowin::LiveBroadcaseLocationRule1Exit() {
    const std::string text = S(LiveBroadcaseLocationRule1->text());
    if (!text.empty())
        LiveBroadcaseLocationRule1->setText(Q(plat::Trim(text)));
}

void TLiveBroadcaseInfowin::SaveLocalFileExit() {
    const QSignalBlocker quiet(SaveLocalFile);
    // The cleaned name is set by code, so it does not count as typing and leaves FileNameTyped as
    // it is.
    SaveLocalFile->setText(Q(CleanSaveLocalFile(S(SaveLocalFile->text()))));
}

void TLiveBroadcaseInfowin::SaveLocalFileKeyPress() {
    FileNameTyped = 1;
}

void TLiveBroadcaseInfowin::SaveLiveToFolderExit() {
    SaveLiveToFolder->setText(
        Q(CleanSaveLiveFolder(S(SaveLiveToFolder->text()), DefaultDownToPath)));
}

void TLiveBroadcaseInfowin::Button1Click() {
    std::string start = S(SaveLiveToFolder->text());
    // With the field empty, browsing starts from the default download folder.
    if (start.empty())
        start = DefaultDownToPath;
    const std::optional<std::string> folder =
        qtp::Dialogs().files.ChooseFolder("Select Directory", start);
    // No folder or an empty one leaves the field unchanged. The check also guarantees a last
    // character for back() below.
    if (!folder || folder->empty())
        return;
    std::string chosen = *folder;
    if (chosen.back() != '\\' && chosen.back() != '/')
        chosen += '\\';
    SaveLiveToFolder->setText(Q(chosen));
}

void TLiveBroadcaseInfowin::ButtCopyLocationClick() {
    // A changed text emits textChanged, so the preview is refreshed without a further call.
    LiveBroadcaseLocationRule1->setText(LiveBroadcaseLocation->text());
}

void TLiveBroadcaseInfowin::AutoChangeLiveBroadcastURLClick() {
    const bool on = AutoChangeLiveBroadcastURL->isChecked();
    // The fields are made read-only rather than disabled, so their text can still be selected and
    // copied while the rule is off.
    for (QLineEdit* edit : {LiveBroadcaseLocationRule1, LiveBroadcaseLocationRule2})
        edit->setReadOnly(!on);
    LBLocationRuleDateOffset->setReadOnly(!on);
    ButtCopyLocation->setEnabled(on);
    for (QRadioButton* r : LBRuleDate)
        r->setEnabled(on);
}

// Gives the rule number from 1 to 12, the numbering that UrlRuleDate uses, or 0 when no button is
// checked.
int TLiveBroadcaseInfowin::CheckedRule() const {
    for (size_t r = 0; r < LBRuleDate.size(); ++r)
        if (LBRuleDate[r]->isChecked())
            return static_cast<int>(r + 1);
    return 0;
}

// Shared by the twelve rule buttons, both text parts and the offset. It rebuilds the preview from
// the current contents of the controls, so it does not matter which of them changed.
void TLiveBroadcaseInfowin::LBRuleDate1Click() {
    TestRuleLable->setText(Q(DateRulePreview(S(LiveBroadcaseLocationRule1->text()), CheckedRule(),
                                             LBLocationRuleDateOffset->value(),
                                             S(LiveBroadcaseLocationRule2->text()))));
}

void TLiveBroadcaseInfowin::SpeedButton1Click() {
    schedule_.Start->setTime(ClockTime());
}

void TLiveBroadcaseInfowin::SpeedButton3Click() {
    schedule_.End->setTime(ClockTime());
}

void TLiveBroadcaseInfowin::CheckEnableScheStartClick() {
    schedule_.Start->setEnabled(CheckEnableScheStart->isChecked());
}

void TLiveBroadcaseInfowin::CheckEnableScheStopClick() {
    const bool on = CheckEnableScheStop->isChecked();
    // One switch governs both limits and their values; disabling them leaves the numbers in place.
    for (QWidget* w : std::initializer_list<QWidget*>{RButtStopAfterLength, RButtStopRecordDataSize,
                                                      StopRecordLength, RecordDataSize})
        w->setEnabled(on);
}

// The file name and its browse button apply to the overwrite rule, so they are open for input only
// while that is checked. FormShow also calls this, since toggled does not fire if loading leaves
// the state unchanged.
void TLiveBroadcaseInfowin::RButOverwriteRuleClick() {
    const bool on = RButOverwriteRule->isChecked();
    LiveBroadcaseLocalFilename->setReadOnly(!on);
    ButtSelectFileName->setEnabled(on);
}

} // namespace kv::dialogs
