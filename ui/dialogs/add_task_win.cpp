// The add-task dialog's window: its pages and controls, built once, and their handlers wired.
#include "ui/dialogs/add_task_win.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

#include "core/settings.h"
#include "i18n/qt/form_language.h"
#include "ui/dialogs/add_task_win_helpers.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_tabs.h"
#include "ui/dialogs/add_task_win_texts.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

using namespace add_task_detail;

namespace {

// Text and name are read as Latin-1, so they have to stay plain ASCII or Latin-1 literals. The
// label has no parent yet; adding it to a layout gives it one.
QLabel* NamedLabel(const char* name, const char* text) {
    return Named(new QLabel(QString::fromLatin1(text)), name);
}

} // namespace

// The order of the calls matters. ConnectHandlers dereferences the control pointers and looks some
// buttons up by name, so BuildLayout has to run first. Building before wiring also means that the
// starting values set in BuildLayout, such as the tick of AdvanceMatching, reach no handler.
TAddDownTaskWin::TAddDownTaskWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    // The registration is kept in a member and so lasts as long as the dialog does.
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, AddDownTaskWinTexts());
    setWindowTitle(QStringLiteral("Add"));
    BuildLayout();
    ConnectHandlers();
}

// The controls are held as raw pointers and are not deleted here: each becomes a child of the
// dialog through a layout, a tab or a parent argument, and Qt deletes children with their parent.
TAddDownTaskWin::~TAddDownTaskWin() = default;

// Puts the window together from top to bottom: the URL row, the tabs, the row of buttons. The
// Build...Sheet methods create their page without a parent, fill in the control members and return
// the page; addTab then takes ownership. Runs once, since a second run would overwrite the member
// pointers.
void TAddDownTaskWin::BuildLayout() {
    auto* root = new QVBoxLayout(this);

    // The URL row lies outside the tabs, so changing the page does not hide it, and as one panel
    // it can be shown or hidden as a whole.
    UrlPanel = Named(new QWidget, "UrlPanel");
    auto* urlRow = new QHBoxLayout(UrlPanel);
    urlRow->setContentsMargins(0, 0, 0, 0);
    urlRow->addWidget(NamedLabel("LabelDownURL", "URL:"));
    DownURL = Named(new QLineEdit, "DownURL");
    urlRow->addWidget(DownURL, 1);
    ButtSiteProperties =
        Named(new QPushButton(QStringLiteral("Site Properties...")), "ButtSiteProperties");
    // The button starts disabled, and neither the building nor the wiring enables it. Its click is
    // connected all the same, so enabling it is enough to make it work.
    ButtSiteProperties->setEnabled(false);
    urlRow->addWidget(ButtSiteProperties);
    root->addWidget(UrlPanel);

    // The allowChange hook is still unset while the tabs go in, so the page change that comes with
    // adding the first tab does not call AddParamPageChanging.
    AddParamPage = Named(new VetoTabWidget, "AddParamPage");
    AllUrlsSheet = BuildUrlListSheet();
    AddCommonParamWin = BuildSettingsSheet();
    MultiUrlDownloadSheet = BuildListSettingsSheet();
    AdvanceSheet = BuildAdvanceSheet();
    StreamMediaSheet = BuildStreamMediaSheet();
    TestSheet = Named(new QWidget, "TestSheet");
    (new QVBoxLayout(TestSheet))->addWidget(Named(new QPlainTextEdit, "TestMemo"));
    ProxySheet = BuildProxySheet();
    // The order of these calls fixes the tab indexes, from 0 for AllUrlsSheet to 6 for ProxySheet.
    AddParamPage->addTab(AllUrlsSheet, QStringLiteral("All Urls"));
    AddParamPage->addTab(AddCommonParamWin, QStringLiteral("General"));
    // Two tabs carry the title "General": the one before holds the settings of a single URL, this
    // one those of the URL list. A title therefore does not identify a page; compare the page's
    // widget pointer instead.
    AddParamPage->addTab(MultiUrlDownloadSheet, QStringLiteral("General"));
    AddParamPage->addTab(AdvanceSheet, QStringLiteral("Advance"));
    AddParamPage->addTab(StreamMediaSheet, QStringLiteral("Stream Media"));
    AddParamPage->addTab(TestSheet, QStringLiteral("Test"));
    AddParamPage->addTab(ProxySheet, QStringLiteral("Proxy"));
    root->addWidget(AddParamPage, 1);

    auto* bottom = new QHBoxLayout;
    SaveToDefault = Named(new QToolButton, "SaveToDefault");
    SaveToDefault->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SaveToDefault->setToolTip(QStringLiteral("&Save as default"));
    bottom->addWidget(SaveToDefault);
    CheckAtOnceDownload =
        Named(new QCheckBox(QStringLiteral("Download immediately")), "CheckAtOnceDownload");
    bottom->addWidget(CheckAtOnceDownload);
    bottom->addStretch(1);
    ButtOK = Named(new QPushButton(QStringLiteral("&OK")), "ButtOK");
    // Enter in a text field presses OK. When another push button of the dialog has the focus,
    // Enter presses that one, because push buttons in a QDialog are auto-default.
    ButtOK->setDefault(true);
    ButtCancel = Named(new QPushButton(QStringLiteral("&Cancel")), "ButtCancel");
    bottom->addWidget(ButtOK);
    bottom->addWidget(ButtCancel);
    root->addLayout(bottom);

    // The timer is only prepared here, with a tick of one second, and not started. Until some code
    // calls start(), ScheduleTimerTimer is not run by it.
    ScheduleTimer = Named(new QTimer(this), "ScheduleTimer");
    ScheduleTimer->setInterval(1000);
    resize(600, 470);
}

// Builds the page with the URL rows, their context menu and the filter row below. A row has two
// separate states: its check mark, which the two select commands of the menu set, and its
// selection, which decides whether Update is available.
QWidget* TAddDownTaskWin::BuildUrlListSheet() {
    auto* sheet = Named(new QWidget, "AllUrlsSheet");
    auto* box = new QVBoxLayout(sheet);
    MultiUrlList = Named(new QTreeWidget, "MultiUrlList");
    MultiUrlList->setColumnCount(7);
    // The position in this list is the logical column number, which the kCol constants have to
    // match: 0 is the column without a title, 1 the Url, 6 the refusal text.
    MultiUrlList->setHeaderLabels({QString(), QStringLiteral("Url"), QStringLiteral("Extension"),
                                   QStringLiteral("Infomation"), QStringLiteral("Name"),
                                   QStringLiteral("Zip Preview File Name"),
                                   QStringLiteral("Refused")});
    // moveSection takes visual positions. The logical number can be passed here because nothing
    // has been moved yet and both numberings still agree. The move changes the display alone:
    // items go on using kColRefusal to reach the text, which shows up right after the URL once the
    // column is unhidden.
    MultiUrlList->header()->moveSection(kColRefusal, kColUrl + 1);
    MultiUrlList->setColumnHidden(kColRefusal, true);
    MultiUrlList->setRootIsDecorated(false);
    // Lets the view measure one row and use its height for the others, which keeps long lists
    // quick. It holds as long as no row gets taller than the rest, for instance through text with
    // a line break.
    MultiUrlList->setUniformRowHeights(true);
    MultiUrlList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without this a double click on an editable item would open an in-place editor; here the
    // double click runs ButtUpdateClick instead.
    MultiUrlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MultiUrlList->setColumnWidth(0, 24);
    MultiUrlList->setColumnWidth(kColUrl, 260);
    // With this policy the list emits customContextMenuRequested. Under the default policy the
    // signal is not sent and the menu would not open.
    MultiUrlList->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(MultiUrlList, 1);
    // The menu belongs to the dialog and its actions belong to the menu. It is not attached to the
    // list; the context-menu handler pops it up.
    MultiUrlListMenu = Named(new QMenu(this), "MultiUrlListMenu");
    ButtSelectAll =
        Named(MultiUrlListMenu->addAction(QStringLiteral("Select All")), "ButtSelectAll");
    ButtUnselectAll =
        Named(MultiUrlListMenu->addAction(QStringLiteral("All No Select")), "ButtUnselectAll");
    ButtUpdate = Named(MultiUrlListMenu->addAction(QStringLiteral("Update")), "ButtUpdate");

    auto* filterRow = new QHBoxLayout;
    FilterChar = Named(new QLineEdit(QStringLiteral("\"")), "FilterChar");
    // At most one character fits, so readers of FilterChar have two cases to handle: one
    // character, or an empty field after the user has cleared it.
    FilterChar->setMaxLength(1);
    FilterChar->setFixedWidth(30);
    AdvanceMatching =
        Named(new QCheckBox(QStringLiteral("include URLs between two char")), "AdvanceMatching");
    AdvanceMatching->setChecked(true);
    ButtFilter = Named(new QPushButton(QStringLiteral("Filter")), "ButtFilter");
    filterRow->addWidget(AdvanceMatching);
    filterRow->addWidget(FilterChar);
    filterRow->addStretch(1);
    filterRow->addWidget(ButtFilter);
    box->addLayout(filterRow);
    return sheet;
}

// Builds the settings page for one URL. The folder button and the default-folder button are kept
// in local variables only; ConnectHandlers finds them again by object name, so a changed name here
// has to be changed there too.
QWidget* TAddDownTaskWin::BuildSettingsSheet() {
    auto* sheet = Named(new QWidget, "AddCommonParamWin");
    auto* grid = new QVBoxLayout(sheet);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(NamedLabel("LabelDownToPath", "Save To:"));
    DownToPathList = Named(new QComboBox, "DownToPathList");
    // An editable combo box owns a line edit. ConnectHandlers connects to lineEdit(), which is
    // null for a combo box that is not editable.
    DownToPathList->setEditable(true);
    folderRow->addWidget(DownToPathList, 1);
    auto* selectFolder = Named(new QPushButton(QStringLiteral("...")), "ButtSelectFolder");
    selectFolder->setFixedWidth(30);
    folderRow->addWidget(selectFolder);
    auto* defaultDir = Named(new QToolButton, "DefaultDir");
    defaultDir->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    folderRow->addWidget(defaultDir);
    grid->addLayout(folderRow);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NamedLabel("LabelSaveAsName", "Rename:"));
    SaveAsName = Named(new QLineEdit, "SaveAsName");
    nameRow->addWidget(SaveAsName, 1);
    nameRow->addWidget(NamedLabel("LabelZibsQuan", "Split:"));
    ZibsQuan = Named(new QSpinBox, "ZibsQuan");
    // Wider than the connections allowed, so that a typed 0 or 50 reaches
    // the handlers that keep the value to 1..10.
    ZibsQuan->setRange(0, 100);
    nameRow->addWidget(ZibsQuan);
    grid->addLayout(nameRow);

    auto* refRow = new QHBoxLayout;
    refRow->addWidget(NamedLabel("LabelDownReferer", "Referer:"));
    Referer = Named(new QLineEdit, "Referer");
    refRow->addWidget(Referer, 1);
    grid->addLayout(refRow);

    auto* lower = new QHBoxLayout;
    auto* catBox = new QVBoxLayout;
    auto* catHead = new QHBoxLayout;
    catHead->addWidget(NamedLabel("LabelCategoryTree", "Category:"));
    ButtCreateCate = Named(new QPushButton(QStringLiteral("+")), "ButtCreateCate");
    // An explicit hide outlasts the showing of the dialog: the button stays out of sight until
    // setVisible(true) is called on it.
    ButtCreateCate->setVisible(false);
    catHead->addWidget(ButtCreateCate);
    catBox->addLayout(catHead);
    CategoryVST = Named(new QTreeWidget, "CategoryVST");
    CategoryVST->setHeaderHidden(true);
    catBox->addWidget(CategoryVST, 1);
    lower->addLayout(catBox, 1);
    auto* memoBox = new QVBoxLayout;
    memoBox->addWidget(NamedLabel("LabelDownMemo", "Comment:"));
    DownMemo = Named(new QPlainTextEdit, "DownMemo");
    memoBox->addWidget(DownMemo, 1);
    lower->addLayout(memoBox, 1);
    grid->addLayout(lower, 1);
    return sheet;
}

// Builds the list's counterpart of the settings page, without name, referrer and comment fields.
// It has its own folder, split and category controls, so values typed on one page do not turn up
// on the other. The handlers are shared and receive the control they work on.
QWidget* TAddDownTaskWin::BuildListSettingsSheet() {
    auto* sheet = Named(new QWidget, "MultiUrlDownloadSheet");
    auto* grid = new QVBoxLayout(sheet);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(NamedLabel("LabeMultiDownToPath", "Save To:"));
    MultiDownToPathList = Named(new QComboBox, "MultiDownToPathList");
    MultiDownToPathList->setEditable(true);
    folderRow->addWidget(MultiDownToPathList, 1);
    auto* selectFolder = Named(new QPushButton(QStringLiteral("...")), "MultiButtSelectFolderList");
    selectFolder->setFixedWidth(30);
    folderRow->addWidget(selectFolder);
    auto* defaultDir = Named(new QToolButton, "MultiGetDirOfCategory");
    defaultDir->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    folderRow->addWidget(defaultDir);
    grid->addLayout(folderRow);
    auto* zibsRow = new QHBoxLayout;
    zibsRow->addWidget(NamedLabel("LabeMultiZibsQuan", "Split:"));
    MultiZibsQuan = Named(new QSpinBox, "MultiZibsQuan");
    // As wide as the range of ZibsQuan: with a maximum of 10 the spin box itself would refuse a
    // typed 50, and ZibsQuanExit would not see it.
    MultiZibsQuan->setRange(0, 100);
    zibsRow->addWidget(MultiZibsQuan);
    zibsRow->addStretch(1);
    grid->addLayout(zibsRow);
    auto* catHead = new QHBoxLayout;
    catHead->addWidget(NamedLabel("LabeMultiCategoryTree", "Category:"));
    // This object name differs from that of the label before it by one letter, "Label" against
    // "Labe". They are two labels, and this one starts empty.
    catHead->addWidget(NamedLabel("LabelMultiCategoryTree", ""));
    ButtMultiCreateCate = Named(new QPushButton(QStringLiteral("+")), "ButtMultiCreateCate");
    ButtMultiCreateCate->setVisible(false);
    catHead->addWidget(ButtMultiCreateCate);
    catHead->addStretch(1);
    grid->addLayout(catHead);
    MultiCategoryVST = Named(new QTreeWidget, "MultiCategoryVST");
    MultiCategoryVST->setHeaderHidden(true);
    grid->addWidget(MultiCategoryVST, 1);
    return sheet;
}

// Builds the page for the login, the start time, the zip password and the stream options. The
// check boxes do not disable the fields beside them by themselves; that is left to the click
// handlers and the Set...Enabled helpers.
QWidget* TAddDownTaskWin::BuildAdvanceSheet() {
    auto* sheet = Named(new QWidget, "AdvanceSheet");
    auto* box = new QVBoxLayout(sheet);
    authentication = Named(new QCheckBox(QStringLiteral("Authentication")), "authentication");
    box->addWidget(authentication);
    auto* login = new QHBoxLayout;
    login->addWidget(NamedLabel("LabelAuthName", "User:"));
    AuthName = Named(new QLineEdit, "AuthName");
    login->addWidget(AuthName, 1);
    login->addWidget(NamedLabel("LabelAuthPassword", "Password:"));
    AuthPassword = Named(new QLineEdit, "AuthPassword");
    // The echo mode masks the characters on the screen only; text() still returns the password as
    // typed.
    AuthPassword->setEchoMode(QLineEdit::Password);
    login->addWidget(AuthPassword, 1);
    box->addLayout(login);

    auto* plan = new QHBoxLayout;
    CheckDownloadScheduler =
        Named(new QCheckBox(QStringLiteral("Scheduler")), "CheckDownloadScheduler");
    plan->addWidget(CheckDownloadScheduler);
    PlanDownDate = Named(new QDateEdit, "PlanDownDate");
    PlanDownDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    PlanDownDate->setCalendarPopup(true);
    plan->addWidget(PlanDownDate);
    // The two small buttons fill one picker each: T sets the date to today and leaves the time, N
    // sets the time to now and leaves the date. Both are local and are looked up by name when the
    // handlers are connected.
    auto* today = Named(new QToolButton, "DownToday");
    today->setText(QStringLiteral("T"));
    plan->addWidget(today);
    PlanDownTime = Named(new QTimeEdit, "PlanDownTime");
    // The display format also decides which parts can be edited, so with ss in it the start can be
    // set to the second.
    PlanDownTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    plan->addWidget(PlanDownTime);
    auto* nowTime = Named(new QToolButton, "DownNowTime");
    nowTime->setText(QStringLiteral("N"));
    plan->addWidget(nowTime);
    DispCurrentDatetime = Named(new QLabel, "DispCurrentDatetime");
    plan->addWidget(DispCurrentDatetime, 1);
    box->addLayout(plan);

    auto* zipGroup = Named(new QGroupBox(QStringLiteral("Zip Preview")), "GBoxZipPreview");
    auto* zipRow = new QHBoxLayout(zipGroup);
    zipRow->addWidget(NamedLabel("zippreviewpassword", "Password:"));
    ZipPassword = Named(new QLineEdit, "ZipPassword");
    ZipPassword->setEchoMode(QLineEdit::Password);
    zipRow->addWidget(ZipPassword, 1);
    box->addWidget(zipGroup);

    AutoDownloadUrls =
        Named(new QCheckBox(QStringLiteral("Download the URLs of a playlist")), "AutoDownloadUrls");
    OnlyDownloadRtspLinks =
        Named(new QCheckBox(QStringLiteral("Only rtsp links")), "OnlyDownloadRtspLinks");
    MmsHttpStream = Named(new QCheckBox(QStringLiteral("MMS(HTTP) Stream")), "MmsHttpStream");
    RtspHttpStream = Named(new QCheckBox(QStringLiteral("RTSP(HTTP) Stream")), "RtspHttpStream");
    MmsRTSPStream = Named(new QCheckBox(QStringLiteral("RTSP Stream")), "MmsRTSPStream");
    // The order of this list is the order on the page.
    for (QCheckBox* c :
         {AutoDownloadUrls, OnlyDownloadRtspLinks, MmsHttpStream, RtspHttpStream, MmsRTSPStream})
        box->addWidget(c);
    box->addStretch(1);
    return sheet;
}

// Builds the page for splitting saved data, fetching a part and running a check.
QWidget* TAddDownTaskWin::BuildStreamMediaSheet() {
    auto* sheet = Named(new QWidget, "StreamMediaSheet");
    auto* box = new QVBoxLayout(sheet);
    auto* split = new QHBoxLayout;
    CheckSaveDatatoMultifiles =
        Named(new QCheckBox(QStringLiteral("Save data to files of")), "CheckSaveDatatoMultifiles");
    EveryMmsFileSize = Named(new QSpinBox, "EveryMmsFileSize");
    // A spin box starts with the range 0 to 99 and cuts what setValue gives it: 500 would become
    // 99. The upper limit is therefore raised to the largest int.
    EveryMmsFileSize->setRange(0, INT_MAX);
    split->addWidget(CheckSaveDatatoMultifiles);
    split->addWidget(EveryMmsFileSize);
    box->addLayout(split);
    auto* range = new QHBoxLayout;
    CBoxDownloadFraction =
        Named(new QCheckBox(QStringLiteral("Download part")), "CBoxDownloadFraction");
    DownloadFrom = Named(new QSpinBox, "DownloadFrom");
    DownloadTo = Named(new QSpinBox, "DownloadTo");
    // The full int range lets every value of KeyDownloadFrom and KeyDownloadTo pass unchanged.
    // With the default range a 150 would turn into 99 and a -1 into 0.
    DownloadFrom->setRange(INT_MIN, INT_MAX);
    DownloadTo->setRange(INT_MIN, INT_MAX);
    range->addWidget(CBoxDownloadFraction);
    range->addWidget(DownloadFrom);
    range->addWidget(DownloadTo);
    box->addLayout(range);
    auto* check = Named(new QGroupBox(QStringLiteral("Check")), "GBoxCheck");
    auto* checkRow = new QHBoxLayout(check);
    ButtCheck = Named(new QPushButton(QStringLiteral("Check")), "ButtCheck");
    CheckInfo = Named(new QLabel, "CheckInfo");
    checkRow->addWidget(ButtCheck);
    checkRow->addWidget(CheckInfo, 1);
    box->addWidget(check);
    box->addStretch(1);
    return sheet;
}

// Builds the page with the two proxy check boxes that the user sees, followed by hidden controls
// that other code can still read and set without testing for null.
QWidget* TAddDownTaskWin::BuildProxySheet() {
    auto* sheet = Named(new QWidget, "ProxySheet");
    auto* box = new QVBoxLayout(sheet);
    CheckUseProxyServer =
        Named(new QCheckBox(QStringLiteral("Use proxy server")), "CheckUseProxyServer");
    CheckUseMultiProxyServer = Named(new QCheckBox(QStringLiteral("Use multiple proxy servers")),
                                     "CheckUseMultiProxyServer");
    box->addWidget(CheckUseProxyServer);
    box->addWidget(CheckUseMultiProxyServer);
    // The proxy choice of the layout is kept but never shown.
    RButNoProxy = Named(new QRadioButton(QStringLiteral("No proxy")), "RButNoProxy");
    RButUseProxy = Named(new QRadioButton(QStringLiteral("Use proxy")), "RButUseProxy");
    RButGetFromIE = Named(new QRadioButton(QStringLiteral("Get from IE")), "RButGetFromIE");
    SelectProxyVST = Named(new QTreeWidget, "SelectProxyVST");
    SelectProxyVST->setColumnCount(5);
    ProxyCountLabel = Named(new QLabel, "ProxyCountLabel");
    // The element type is spelled out because the list mixes pointers to different widget classes,
    // from which the loop could not deduce a common type.
    for (QWidget* hidden : std::initializer_list<QWidget*>{RButNoProxy, RButUseProxy, RButGetFromIE,
                                                           SelectProxyVST, ProxyCountLabel}) {
        hidden->setVisible(false);
        // Adding the hidden controls to the layout makes them children of the page, which owns
        // them from then on. Sharing one parent also makes the three radio buttons exclude each
        // other.
        box->addWidget(hidden);
    }
    box->addStretch(1);
    return sheet;
}

// Has to run exactly once, since a second run would make each handler fire twice. Passing `this`
// as context ends the connections when the dialog is destroyed. The choice of signal matters:
// clicked and textEdited report the user's actions, while toggled, textChanged, valueChanged and
// the like also fire when code sets the control.
void TAddDownTaskWin::ConnectHandlers() {
    // The tab widget gets its answer from AddParamPageChanging, whose bool says whether the page
    // may change.
    AddParamPage->allowChange = [this] { return AddParamPageChanging(); };
    connect(DownURL, &QLineEdit::textChanged, this, [this] { DownURLChange(); });
    // setValue fires this as well, so filling the spin box with a different value sets Modified;
    // code that needs it at 0 has to clear it afterwards. If ZibsQuanExit corrects the value, the
    // signal fires again from inside the call, this time with a value that needs no correction.
    connect(ZibsQuan, &QSpinBox::valueChanged, this, [this] {
        ZibsQuanExit(ZibsQuan);
        Modified = 1;
    });
    connect(ZibsQuan, &QSpinBox::editingFinished, this, [this] { ZibsQuanExit(ZibsQuan); });
    // The list page's spin box uses the same correction but leaves Modified alone.
    connect(MultiZibsQuan, &QSpinBox::valueChanged, this, [this] { ZibsQuanExit(MultiZibsQuan); });
    // editingFinished comes on Enter or when the field loses the focus, so DownToPathListExit gets
    // a finished path and not each keystroke.
    connect(DownToPathList->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { DownToPathListExit(DownToPathList); });
    connect(MultiDownToPathList->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { DownToPathListExit(MultiDownToPathList); });
    connect(DownToPathList, &QComboBox::editTextChanged, this, [this] { Modified = 1; });
    // findChild searches the whole tree below the dialog and needs both the name and the class to
    // match. If either differs it returns null, and the connection is not made; Qt only logs a
    // warning.
    connect(findChild<QPushButton*>(QStringLiteral("ButtSelectFolder")), &QPushButton::clicked,
            this, [this] { ButtSelectFolderClick(DownToPathList); });
    connect(findChild<QPushButton*>(QStringLiteral("MultiButtSelectFolderList")),
            &QPushButton::clicked, this, [this] { ButtSelectFolderClick(MultiDownToPathList); });
    // The default folder is read at the moment of the click, so a folder just stored as the new
    // default is used at once. setEditText triggers editTextChanged and with it Modified, but not
    // editingFinished, so DownToPathListExit does not run here.
    connect(findChild<QToolButton*>(QStringLiteral("DefaultDir")), &QToolButton::clicked, this,
            [this] { DownToPathList->setEditText(Q(DefaultDownToPath)); });
    connect(findChild<QToolButton*>(QStringLiteral("MultiGetDirOfCategory")), &QToolButton::clicked,
            this, [this] { MultiDownToPathList->setEditText(Q(DefaultDownToPath)); });
    // setChecked does not emit clicked. Code that ticks this box or one of the others connected
    // through clicked has to bring the dependent controls into line itself.
    connect(authentication, &QCheckBox::clicked, this, [this] { AuthenticationClick(); });
    connect(CheckDownloadScheduler, &QCheckBox::clicked, this,
            [this] { CheckDownloadSchedulerClick(); });
    connect(CheckAtOnceDownload, &QCheckBox::clicked, this, [this] { CheckAtOnceDownloadClick(); });
    connect(ScheduleTimer, &QTimer::timeout, this, [this] { ScheduleTimerTimer(); });
    connect(findChild<QToolButton*>(QStringLiteral("DownToday")), &QToolButton::clicked, this,
            [this] { PlanDownDate->setDate(QDate::currentDate()); });
    connect(findChild<QToolButton*>(QStringLiteral("DownNowTime")), &QToolButton::clicked, this,
            [this] { PlanDownTime->setTime(QTime::currentTime()); });
    connect(CBoxDownloadFraction, &QCheckBox::clicked, this,
            [this] { CBoxDownloadFractionClick(); });
    connect(CheckSaveDatatoMultifiles, &QCheckBox::clicked, this,
            [this] { CheckSaveDatatoMultifilesClick(); });
    connect(MmsHttpStream, &QCheckBox::clicked, this, [this] { MmsHttpStreamClick(); });
    // textEdited fires for typing but not for setText, so filling these fields leaves Modified
    // alone without a look at filling_.
    for (QLineEdit* edit : {SaveAsName, AuthName, AuthPassword, ZipPassword})
        connect(edit, &QLineEdit::textEdited, this, [this] { Modified = 1; });
    // A plain text edit has no signal for user edits alone, and neither have the date, time and
    // size controls below. Their handlers test filling_ instead, so values set while it is true do
    // not count as changes.
    connect(DownMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            Modified = 1;
    });
    connect(PlanDownDate, &QDateEdit::dateChanged, this, [this] {
        if (!filling_)
            Modified = 1;
    });
    connect(PlanDownTime, &QTimeEdit::timeChanged, this, [this] {
        if (!filling_)
            Modified = 1;
    });
    connect(EveryMmsFileSize, &QSpinBox::valueChanged, this, [this] {
        if (!filling_)
            Modified = 1;
    });
    // Update works on the selected rows, so it is available only while at least one is selected.
    connect(MultiUrlList, &QTreeWidget::itemSelectionChanged, this,
            [this] { ButtUpdate->setEnabled(!MultiUrlList->selectedItems().isEmpty()); });
    connect(MultiUrlList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!MultiUrlList->selectedItems().isEmpty())
            ButtUpdateClick();
    });
    // For a scrolling view the position is relative to the viewport. Mapping it from the list
    // itself would open the menu too high, by the height of the header.
    connect(MultiUrlList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        MultiUrlListMenu->popup(MultiUrlList->viewport()->mapToGlobal(at));
    });
    connect(ButtSelectAll, &QAction::triggered, this, [this] { SetAllRowsChecked(true); });
    connect(ButtUnselectAll, &QAction::triggered, this, [this] { SetAllRowsChecked(false); });
    connect(ButtUpdate, &QAction::triggered, this, [this] { ButtUpdateClick(); });
    connect(ButtFilter, &QPushButton::clicked, this, [this] { ButtFilterClick(); });
    // The rows' reasons follow the rule that takes URLs out of the rows.
    connect(AdvanceMatching, &QCheckBox::toggled, this, [this] { MarkRefusedRows(); });
    // Clearing the field fires this too, so MarkRefusedRows also runs with an empty filter
    // character.
    connect(FilterChar, &QLineEdit::textChanged, this, [this] { MarkRefusedRows(); });
    connect(ButtSiteProperties, &QPushButton::clicked, this, [this] { ButtSitePropertiesClick(); });
    connect(ButtCheck, &QPushButton::clicked, this, [this] { ButtCheckClick(); });
    // The argument tells the category dialog which page asked: 1 for the single URL, 2 for the
    // list. The links are fetched at the click and not stored here.
    connect(ButtCreateCate, &QPushButton::clicked, this,
            [] { GetTaskDialogLinks().OpenCategoryDialog(1); });
    connect(ButtMultiCreateCate, &QPushButton::clicked, this,
            [] { GetTaskDialogLinks().OpenCategoryDialog(2); });
    connect(SaveToDefault, &QToolButton::clicked, this, [this] { SaveToDefaultClick(); });
    // OK and Cancel are not tied to accept() and reject(). A click does not close the dialog by
    // itself, so ButtOKClick can keep it open when a check fails.
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, [this] { ButtCancelClick(); });
    // A switch fires toggled twice, once for the button going off and once for the one going on.
    // Each call reads RButUseProxy instead of the signal's own value, so the last call leaves the
    // list in the right state whichever button sent it.
    for (QRadioButton* radio : {RButNoProxy, RButUseProxy, RButGetFromIE})
        connect(radio, &QRadioButton::toggled, this,
                [this] { SelectProxyVST->setEnabled(RButUseProxy->isChecked()); });
}

} // namespace kv::dialogs
