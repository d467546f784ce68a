#include "ui/dialogs/add_task_win.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>
#include <deque>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/pending_urls.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/startup_values.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/connection_threads.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_defaults.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_texts.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/filter_win.h"
#include "ui/dialogs/multi_url_update_win.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "AddDownTaskWin";
constexpr const char* kDownloadedKey = "DOWNLOADED";
constexpr const char* kDuplicateQuestion = "This URL exists, do you want to go to the URL?";
constexpr const char* kEditDuplicateMessage = "Update Failed, This URL is exists";
constexpr const char* kSiteMissingQuestion =
    "This site infomation do not exist, do you wish to add?";
constexpr const char* kCheckUrlError = "URL error, only http/ftp/rtsp/mms/mmst/mmsu/pnm";
constexpr const char* kPasswordNotSaved =
    "The password could not be protected, so it was not saved";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Roles of the category nodes' data.
constexpr int kCategoryNumberRole = Qt::UserRole;
constexpr int kCategoryKeyRole = Qt::UserRole + 1;

// Columns of the URL list: the check box, then the five texts.
constexpr int kColUrl = 1;
constexpr int kColExtension = 2;
constexpr int kColInfo = 3;
constexpr int kColName = 4;
constexpr int kColZipEntry = 5;

void SetGrey(QWidget* w, bool grey) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, grey ? w->palette().color(QPalette::Button) : QColor(Qt::white));
    w->setPalette(p);
}

QLabel* NamedLabel(const char* name, const char* text) {
    return Named(new QLabel(QString::fromLatin1(text)), name);
}

// Openings that wait until the dialog has closed.
std::deque<std::function<void()>>& WaitingOpenings() {
    static std::deque<std::function<void()>> waiting;
    return waiting;
}

} // namespace

// A page control whose page changes can be refused before they happen: Qt
// only tells of a change after it.  Clicks and keys on the tab bar and the
// page-switching keys of the control ask `allowChange` first; changes made
// by the program itself are not asked about.
class VetoTabWidget : public QTabWidget {
public:
    explicit VetoTabWidget(QWidget* parent = nullptr) : QTabWidget(parent) {
        tabBar()->installEventFilter(this);
    }
    std::function<bool()> allowChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tabBar() && allowChange) {
            if (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const int index = tabBar()->tabAt(mouse->position().toPoint());
                if (index >= 0 && index != currentIndex() && !allowChange())
                    return true;
            } else if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                const bool moves = key == Qt::Key_Left || key == Qt::Key_Right ||
                                   key == Qt::Key_Home || key == Qt::Key_End;
                if (moves && !allowChange())
                    return true;
            } else if (event->type() == QEvent::Wheel && !allowChange()) {
                return true;
            }
        }
        return QTabWidget::eventFilter(watched, event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool switching = (event->modifiers() & Qt::ControlModifier) &&
                               (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
                                event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown);
        if (switching && allowChange && !allowChange())
            return;
        QTabWidget::keyPressEvent(event);
    }
};

// --- construction -------------------------------------------------------------

TAddDownTaskWin::TAddDownTaskWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, AddDownTaskWinTexts());
    setWindowTitle(QStringLiteral("Add"));
    BuildLayout();
    ConnectHandlers();
}

TAddDownTaskWin::~TAddDownTaskWin() = default;

void TAddDownTaskWin::BuildLayout() {
    auto* root = new QVBoxLayout(this);

    UrlPanel = Named(new QWidget, "UrlPanel");
    auto* urlRow = new QHBoxLayout(UrlPanel);
    urlRow->setContentsMargins(0, 0, 0, 0);
    urlRow->addWidget(NamedLabel("LabelDownURL", "URL:"));
    DownURL = Named(new QLineEdit, "DownURL");
    urlRow->addWidget(DownURL, 1);
    ButtSiteProperties =
        Named(new QPushButton(QStringLiteral("Site Properties...")), "ButtSiteProperties");
    ButtSiteProperties->setEnabled(false);
    urlRow->addWidget(ButtSiteProperties);
    root->addWidget(UrlPanel);

    AddParamPage = Named(new VetoTabWidget, "AddParamPage");
    AllUrlsSheet = BuildUrlListSheet();
    AddCommonParamWin = BuildSettingsSheet();
    MultiUrlDownloadSheet = BuildListSettingsSheet();
    AdvanceSheet = BuildAdvanceSheet();
    StreamMediaSheet = BuildStreamMediaSheet();
    TestSheet = Named(new QWidget, "TestSheet");
    (new QVBoxLayout(TestSheet))->addWidget(Named(new QPlainTextEdit, "TestMemo"));
    ProxySheet = BuildProxySheet();
    AddParamPage->addTab(AllUrlsSheet, QStringLiteral("All Urls"));
    AddParamPage->addTab(AddCommonParamWin, QStringLiteral("General"));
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
    ButtOK->setDefault(true);
    ButtCancel = Named(new QPushButton(QStringLiteral("&Cancel")), "ButtCancel");
    bottom->addWidget(ButtOK);
    bottom->addWidget(ButtCancel);
    root->addLayout(bottom);

    ScheduleTimer = Named(new QTimer(this), "ScheduleTimer");
    ScheduleTimer->setInterval(1000);
    resize(600, 470);
}

QWidget* TAddDownTaskWin::BuildUrlListSheet() {
    auto* sheet = Named(new QWidget, "AllUrlsSheet");
    auto* box = new QVBoxLayout(sheet);
    MultiUrlList = Named(new QTreeWidget, "MultiUrlList");
    MultiUrlList->setColumnCount(6);
    MultiUrlList->setHeaderLabels({QString(), QStringLiteral("Url"), QStringLiteral("Extension"),
                                   QStringLiteral("Infomation"), QStringLiteral("Name"),
                                   QStringLiteral("Zip Preview File Name")});
    MultiUrlList->setRootIsDecorated(false);
    MultiUrlList->setUniformRowHeights(true);
    MultiUrlList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MultiUrlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MultiUrlList->setColumnWidth(0, 24);
    MultiUrlList->setColumnWidth(kColUrl, 260);
    MultiUrlList->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(MultiUrlList, 1);
    MultiUrlListMenu = Named(new QMenu(this), "MultiUrlListMenu");
    ButtSelectAll =
        Named(MultiUrlListMenu->addAction(QStringLiteral("Select All")), "ButtSelectAll");
    ButtUnselectAll =
        Named(MultiUrlListMenu->addAction(QStringLiteral("All No Select")), "ButtUnselectAll");
    ButtUpdate = Named(MultiUrlListMenu->addAction(QStringLiteral("Update")), "ButtUpdate");

    auto* filterRow = new QHBoxLayout;
    FilterChar = Named(new QLineEdit(QStringLiteral("\"")), "FilterChar");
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

QWidget* TAddDownTaskWin::BuildSettingsSheet() {
    auto* sheet = Named(new QWidget, "AddCommonParamWin");
    auto* grid = new QVBoxLayout(sheet);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(NamedLabel("LabelDownToPath", "Save To:"));
    DownToPathList = Named(new QComboBox, "DownToPathList");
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
    MultiZibsQuan->setRange(0, 100);
    zibsRow->addWidget(MultiZibsQuan);
    zibsRow->addStretch(1);
    grid->addLayout(zibsRow);
    auto* catHead = new QHBoxLayout;
    catHead->addWidget(NamedLabel("LabeMultiCategoryTree", "Category:"));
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
    auto* today = Named(new QToolButton, "DownToday");
    today->setText(QStringLiteral("T"));
    plan->addWidget(today);
    PlanDownTime = Named(new QTimeEdit, "PlanDownTime");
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
    for (QCheckBox* c :
         {AutoDownloadUrls, OnlyDownloadRtspLinks, MmsHttpStream, RtspHttpStream, MmsRTSPStream})
        box->addWidget(c);
    box->addStretch(1);
    return sheet;
}

QWidget* TAddDownTaskWin::BuildStreamMediaSheet() {
    auto* sheet = Named(new QWidget, "StreamMediaSheet");
    auto* box = new QVBoxLayout(sheet);
    auto* split = new QHBoxLayout;
    CheckSaveDatatoMultifiles =
        Named(new QCheckBox(QStringLiteral("Save data to files of")), "CheckSaveDatatoMultifiles");
    EveryMmsFileSize = Named(new QSpinBox, "EveryMmsFileSize");
    EveryMmsFileSize->setRange(0, INT_MAX);
    split->addWidget(CheckSaveDatatoMultifiles);
    split->addWidget(EveryMmsFileSize);
    box->addLayout(split);
    auto* range = new QHBoxLayout;
    CBoxDownloadFraction =
        Named(new QCheckBox(QStringLiteral("Download part")), "CBoxDownloadFraction");
    DownloadFrom = Named(new QSpinBox, "DownloadFrom");
    DownloadTo = Named(new QSpinBox, "DownloadTo");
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
    for (QWidget* hidden : std::initializer_list<QWidget*>{RButNoProxy, RButUseProxy, RButGetFromIE,
                                                           SelectProxyVST, ProxyCountLabel}) {
        hidden->setVisible(false);
        box->addWidget(hidden);
    }
    box->addStretch(1);
    return sheet;
}

void TAddDownTaskWin::ConnectHandlers() {
    AddParamPage->allowChange = [this] { return AddParamPageChanging(); };
    connect(DownURL, &QLineEdit::textChanged, this, [this] { DownURLChange(); });
    connect(ZibsQuan, &QSpinBox::valueChanged, this, [this] {
        ZibsQuanExit(ZibsQuan);
        Modified = 1;
    });
    connect(ZibsQuan, &QSpinBox::editingFinished, this, [this] { ZibsQuanExit(ZibsQuan); });
    connect(MultiZibsQuan, &QSpinBox::valueChanged, this, [this] { ZibsQuanExit(MultiZibsQuan); });
    connect(DownToPathList->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { DownToPathListExit(DownToPathList); });
    connect(MultiDownToPathList->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { DownToPathListExit(MultiDownToPathList); });
    connect(DownToPathList, &QComboBox::editTextChanged, this, [this] { Modified = 1; });
    connect(findChild<QPushButton*>(QStringLiteral("ButtSelectFolder")), &QPushButton::clicked,
            this, [this] { ButtSelectFolderClick(DownToPathList); });
    connect(findChild<QPushButton*>(QStringLiteral("MultiButtSelectFolderList")),
            &QPushButton::clicked, this, [this] { ButtSelectFolderClick(MultiDownToPathList); });
    connect(findChild<QToolButton*>(QStringLiteral("DefaultDir")), &QToolButton::clicked, this,
            [this] { DownToPathList->setEditText(Q(DefaultDownToPath)); });
    connect(findChild<QToolButton*>(QStringLiteral("MultiGetDirOfCategory")), &QToolButton::clicked,
            this, [this] { MultiDownToPathList->setEditText(Q(DefaultDownToPath)); });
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
    for (QLineEdit* edit : {SaveAsName, AuthName, AuthPassword, ZipPassword})
        connect(edit, &QLineEdit::textEdited, this, [this] { Modified = 1; });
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
    connect(MultiUrlList, &QTreeWidget::itemSelectionChanged, this,
            [this] { ButtUpdate->setEnabled(!MultiUrlList->selectedItems().isEmpty()); });
    connect(MultiUrlList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!MultiUrlList->selectedItems().isEmpty())
            ButtUpdateClick();
    });
    connect(MultiUrlList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        MultiUrlListMenu->popup(MultiUrlList->viewport()->mapToGlobal(at));
    });
    connect(ButtSelectAll, &QAction::triggered, this, [this] { SetAllRowsChecked(true); });
    connect(ButtUnselectAll, &QAction::triggered, this, [this] { SetAllRowsChecked(false); });
    connect(ButtUpdate, &QAction::triggered, this, [this] { ButtUpdateClick(); });
    connect(ButtFilter, &QPushButton::clicked, this, [this] { ButtFilterClick(); });
    connect(ButtSiteProperties, &QPushButton::clicked, this, [this] { ButtSitePropertiesClick(); });
    connect(ButtCheck, &QPushButton::clicked, this, [this] { ButtCheckClick(); });
    connect(ButtCreateCate, &QPushButton::clicked, this,
            [] { GetTaskDialogLinks().OpenCategoryDialog(1); });
    connect(ButtMultiCreateCate, &QPushButton::clicked, this,
            [] { GetTaskDialogLinks().OpenCategoryDialog(2); });
    connect(SaveToDefault, &QToolButton::clicked, this, [this] { SaveToDefaultClick(); });
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, [this] { ButtCancelClick(); });
    for (QRadioButton* radio : {RButNoProxy, RButUseProxy, RButGetFromIE})
        connect(radio, &QRadioButton::toggled, this,
                [this] { SelectProxyVST->setEnabled(RButUseProxy->isChecked()); });
}

// --- showing ------------------------------------------------------------------

int TAddDownTaskWin::ShowModal() {
    busy_ = true;
    FormShow();
    const int result = exec();
    busy_ = false;
    return result;
}

void TAddDownTaskWin::FormShow() {
    filling_ = true;
    FillCategoryTree(CategoryVST);
    FillCategoryTree(MultiCategoryVST);
    if (g_PendingUrls.size() == 1 && PresetZipEntryName.empty()) {
        DialogMode = 0;
        PresetUrl = g_PendingUrls[0].Url;
        PresetMemo = g_PendingUrls[0].Memo;
    }
    for (QComboBox* folder : {DownToPathList, MultiDownToPathList}) {
        folder->clear();
        for (const std::string& recent : g_RecentFolders)
            folder->addItem(Q(recent));
    }
    FillProxyList();
    const bool single = DialogMode == 0;
    AddParamPage->setTabVisible(AddParamPage->indexOf(AllUrlsSheet), !single);
    UrlPanel->setVisible(single);
    AddParamPage->setTabVisible(AddParamPage->indexOf(TestSheet), false);
    ButtCreateCate->setVisible(false);
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    ZibsQuan->setEnabled(true);
    PlanDownDate->setDate(QDate::currentDate());
    PlanDownTime->setTime(QTime::currentTime());
    if (single)
        ShowSinglePage();
    else
        ShowListPage();
    Modified = 0;
    filling_ = false;
}

void TAddDownTaskWin::FillCategoryTree(QTreeWidget* tree) {
    tree->clear();
    CategoryTree categories;
    FillUserCategories(categories, nullptr);
    const QIcon downloaded = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    std::function<void(const CategoryNode&, QTreeWidgetItem*)> add = [&](const CategoryNode& node,
                                                                         QTreeWidgetItem* parent) {
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, Q(node.Caption));
        item->setData(0, kCategoryNumberRole, node.Number);
        item->setData(0, kCategoryKeyRole, Q(node.Key));
        const KVFileCategory* c = g_FileCategory.Find(node.Number);
        item->setIcon(0, c != nullptr && c->ID == CATEGORY_ID_DOWNLOADED ? downloaded : folder);
        for (const auto& child : node.Children)
            add(*child, item);
    };
    for (const auto& root : categories.Roots())
        add(*root, nullptr);
    if (tree->topLevelItemCount() > 0)
        tree->topLevelItem(0)->setExpanded(true);
}

void TAddDownTaskWin::SelectCategoryByKey(QTreeWidget* tree, const std::string& key) {
    const QString wanted = Q(plat::UpperCase(key));
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        if (Q(plat::UpperCase(S((*it)->data(0, kCategoryKeyRole).toString()))) != wanted)
            continue;
        tree->setCurrentItem(*it);
        (*it)->setSelected(true);
        ((*it)->parent() != nullptr ? (*it)->parent() : *it)->setExpanded(true);
        return;
    }
}

void TAddDownTaskWin::FillProxyList() {
    static const int kIcons[] = {0, 1, 3, 4, 2};
    SelectProxyVST->clear();
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVProxyInfo& p = g_ProxyInfo.At(n);
        if (p.State == PROXY_STATE_DELETED ||
            plat::LowerCase(plat::Trim(p.Name)) == "kviebrowserproxy")
            continue;
        auto* item = new QTreeWidgetItem(SelectProxyVST);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, Qt::UserRole, n);
        item->setText(1, Q(p.Name));
        item->setText(3, Q(p.Server));
        item->setText(4, QString::number(p.Port));
        item->setData(0, Qt::UserRole + 1, p.State < 5 ? kIcons[p.State] : 0);
    }
    ProxyCountLabel->setText(QStringLiteral("Count: ") +
                             QString::number(SelectProxyVST->topLevelItemCount()));
}

void TAddDownTaskWin::ShowSinglePage() {
    AddParamPage->setCurrentWidget(AddCommonParamWin);
    AddParamPage->setTabVisible(AddParamPage->indexOf(AddCommonParamWin), true);
    AddParamPage->setTabVisible(AddParamPage->indexOf(MultiUrlDownloadSheet), false);
    AddParamPage->setTabVisible(AddParamPage->indexOf(StreamMediaSheet), false);
    if (EditMode == 1) {
        if (EditTaskIndex != 0)
            FillForEdit(EditTaskIndex);
    } else {
        FillForNewTask();
    }
}

void TAddDownTaskWin::FillForEdit(int32_t task) {
    DownTaskInfo t;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* found = g_DownTaskInfo.Find(task);
        if (found == nullptr)
            return;
        t.Url = found->Url;
        t.Category = found->Category;
        t.AutoDownloadUrls = found->AutoDownloadUrls;
        t.OnlyDownloadRtspLinks = found->OnlyDownloadRtspLinks;
        t.MmsHttpStream = found->MmsHttpStream;
        t.RtspHttpStream = found->RtspHttpStream;
        t.MmsRTSPStream = found->MmsRTSPStream;
        t.UseProxyServer = found->UseProxyServer;
        t.UseMultiProxyServer = found->UseMultiProxyServer;
        t.Referer = found->Referer;
        t.DownToPath = found->DownToPath;
        t.FileName = found->FileName;
        t.Memo = found->Memo;
        t.ZibsQuan = found->ZibsQuan;
        t.ZipPassword = found->ZipPassword;
        t.DownloadPart = found->DownloadPart;
        t.DownloadFrom = found->DownloadFrom;
        t.DownloadTo = found->DownloadTo;
        t.SaveDataToMultiFiles = found->SaveDataToMultiFiles;
        t.EveryFileSize = found->EveryFileSize;
        t.Authentication = found->Authentication;
        t.AuthName = found->AuthName;
        t.AuthPassword = found->AuthPassword;
    }
    SelectCategoryByKey(CategoryVST, t.Category);
    DownURL->setText(Q(t.Url));
    AutoDownloadUrls->setChecked(t.AutoDownloadUrls != 0);
    OnlyDownloadRtspLinks->setChecked(t.OnlyDownloadRtspLinks != 0);
    MmsHttpStream->setChecked(t.MmsHttpStream != 0);
    RtspHttpStream->setChecked(t.RtspHttpStream != 0);
    MmsRTSPStream->setChecked(t.MmsRTSPStream != 0);
    CheckUseProxyServer->setChecked(t.UseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(t.UseMultiProxyServer != 0);
    Referer->setText(Q(plat::Trim(t.Referer)));
    DownToPathList->setEditText(Q(t.DownToPath));
    SaveAsName->setText(Q(t.FileName));
    DownMemo->setPlainText(Q(t.Memo));
    ZibsQuan->setValue(t.ZibsQuan);
    ZipPassword->setText(Q(t.ZipPassword));
    CBoxDownloadFraction->setChecked(t.DownloadPart != 0);
    DownloadFrom->setValue(static_cast<int32_t>(t.DownloadFrom));
    DownloadTo->setValue(static_cast<int32_t>(t.DownloadTo));
    SetRangeEnabled(t.DownloadPart != 0);
    CheckSaveDatatoMultifiles->setChecked(t.SaveDataToMultiFiles != 0);
    EveryMmsFileSize->setValue(static_cast<int32_t>(t.EveryFileSize));
    SetSplitEnabled(t.SaveDataToMultiFiles != 0);
    authentication->setChecked(t.Authentication != 0);
    AuthName->setText(t.Authentication != 0 ? Q(t.AuthName) : QString());
    AuthPassword->setText(t.Authentication != 0 ? Q(t.AuthPassword) : QString());
    SetLoginEditable(t.Authentication != 0);

    DownURL->setReadOnly(false);
    SetGrey(DownURL, false);
    std::string caption = Text(TextId::g_String2_16);
    if (!PresetZipEntryName.empty())
        caption += " (" + Text(TextId::KV20String1) + ": " + PresetZipEntryName + ")";
    setWindowTitle(Q(caption));

    const int32_t again =
        FindTaskByUrl(plat::Trim(S(DownURL->text())), KeySubTaskID, PresetZipEntryName,
                      KeyDownloadPart, KeyDownloadFrom, KeyDownloadTo, KeyCategory, KeyTaskDate);
    if (again == 0)
        return;
    std::string category;
    int32_t finishRate = 0;
    std::string plan;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo& found = g_DownTaskInfo.At(again);
        category = found.Category;
        finishRate = found.FinishRate;
        plan = found.PlanDownTime;
    }
    if (plat::UpperCase(category) == kDeletedCategory) {
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
    } else if (finishRate == 100) {
        CheckAtOnceDownload->setChecked(false);
        CheckDownloadScheduler->setChecked(false);
        SetPickersEnabled(false);
    } else if (!plan.empty()) {
        CheckDownloadScheduler->setChecked(true);
        SetPickersEnabled(true);
        const QDateTime planned =
            QDateTime::fromString(Q(plan).left(14), QStringLiteral("yyyyMMddHHmmss"));
        if (planned.isValid()) {
            PlanDownDate->setDate(planned.date());
            PlanDownTime->setTime(planned.time());
        }
    } else {
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::FillForNewTask() {
    SelectCategoryByKey(CategoryVST, DefaultCategoryTree);
    if (NoClipboardPreset == 0 && PresetUrl.empty())
        PresetUrl = plat::Trim(qtp::Dialogs().clipboard.GetText());
    SaveAsName->clear();
    DownURL->setText(Q(PresetUrl));
    DownURLChange();
    Referer->clear();
    DownToPathList->setEditText(Q(DefaultDownToPath));
    DownMemo->setPlainText(Q(PresetMemo));
    ZipPassword->clear();
    AutoDownloadUrls->setChecked(AutoDownloadRAMURLs != 0);
    RButNoProxy->setChecked(true);
    ApplyLoginDefaults();
    ApplyStartModeDefaults();
    MmsHttpStream->setChecked(DefaultMmsHttpStream != 0);
    MmsRTSPStream->setChecked(DefaultMmsRTSPStream != 0);
    CheckUseProxyServer->setChecked(DefaultDownUseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(DefaultDownUseMultiProxyServer != 0);
    ZibsQuan->setValue(DefaultZibsQuan);
    ApplySplitDefaults();
    DownURL->setReadOnly(false);
    SetGrey(DownURL, false);
    setWindowTitle(Q(Text(TextId::g_String2_17)));
}

void TAddDownTaskWin::ApplyLoginDefaults() {
    const bool on = Defaultauthentication != 0;
    authentication->setChecked(on);
    AuthName->setText(on ? Q(DefaultAuthName) : QString());
    AuthPassword->setText(on ? Q(DefaultAuthPassword) : QString());
    SetLoginEditable(on);
}

void TAddDownTaskWin::ApplyStartModeDefaults() {
    switch (RButDefaultDown) {
    case 0:
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(false);
        break;
    case 1:
        CheckAtOnceDownload->setChecked(true);
        SetPickersEnabled(false);
        break;
    case 2:
        CheckDownloadScheduler->setChecked(true);
        SetPickersEnabled(true);
        PlanDownDate->setDate(QDate::currentDate());
        PlanDownTime->setTime(QTime::currentTime());
        break;
    default:
        break;
    }
}

void TAddDownTaskWin::ApplySplitDefaults() {
    CBoxDownloadFraction->setChecked(false);
    DownloadFrom->setValue(0);
    DownloadTo->setValue(0);
    SetRangeEnabled(false);
    const bool split = kv::SaveDataToMultiFiles != 0;
    CheckSaveDatatoMultifiles->setChecked(split);
    EveryMmsFileSize->setValue(split ? kv::EveryMmsFileSize.load() : 0);
    SetSplitEnabled(split);
}

void TAddDownTaskWin::ShowListPage() {
    std::string caption = Text(TextId::g_String2_17);
    if (ZipPreviewMode == 1)
        caption += "(Zip Preciew)";
    setWindowTitle(Q(caption));
    AddParamPage->setCurrentWidget(AllUrlsSheet);
    AddParamPage->setTabVisible(AddParamPage->indexOf(AddCommonParamWin), false);
    AddParamPage->setTabVisible(AddParamPage->indexOf(MultiUrlDownloadSheet), true);
    AddParamPage->setTabVisible(AddParamPage->indexOf(StreamMediaSheet), false);
    ButtUpdate->setEnabled(false);
    MultiUrlList->clear();
    const int32_t count = static_cast<int32_t>(g_PendingUrls.size());
    const bool progress = count > kProgressBoxRows;
    WindowServices& win = GetWindowServices();
    if (progress)
        win.ShowProgressBox();
    MultiUrlList->setUpdatesEnabled(false);
    for (int32_t i = 0; i < count; ++i) {
        if (progress)
            win.SetProgress(static_cast<int32_t>(int64_t{i} * 100 / (count - 1)));
        const NotifyWinInfo& entry = g_PendingUrls[static_cast<size_t>(i)];
        AddListRow(entry.Url, entry.Memo, entry.FileName, plat::Trim(entry.ZipEntryName));
    }
    MultiUrlList->setUpdatesEnabled(true);
    if (progress)
        win.CloseProgressBox();
    SelectCategoryByKey(MultiCategoryVST, DefaultCategoryTree);
    MultiDownToPathList->setEditText(Q(DefaultDownToPath));
    ZipPassword->setText(Q(PresetZipPassword));
    MultiZibsQuan->setValue(DefaultZibsQuan);
    AutoDownloadUrls->setChecked(AutoDownloadRAMURLs != 0);
    RButNoProxy->setChecked(true);
    ApplyLoginDefaults();
    ApplyStartModeDefaults();
    CheckUseProxyServer->setChecked(DefaultDownUseProxyServer != 0);
    CheckUseMultiProxyServer->setChecked(DefaultDownUseMultiProxyServer != 0);
    ApplySplitDefaults();
}

void TAddDownTaskWin::AddListRow(const std::string& url, const std::string& memo,
                                 const std::string& name, const std::string& zipEntry) {
    auto* item = new QTreeWidgetItem(MultiUrlList);
    item->setCheckState(0, Qt::Checked);
    item->setText(kColUrl, Q(url));
    item->setText(kColExtension, Q(UrlExtension(url)));
    item->setText(kColInfo, Q(memo));
    item->setText(kColName, Q(name));
    item->setText(kColZipEntry, Q(zipEntry));
}

void TAddDownTaskWin::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TAddDownTaskWin::FormClose() {
    DownURL->clear();
    PresetUrl.clear();
    PresetMemo.clear();
    EditTaskIndex = 0;
    ProtocolChanged = 0;
    Modified = 0;
    ScheduleTimer->stop();
    g_WatchClipboard = 1;
    ClearPendingUrls();
}

// --- handlers -----------------------------------------------------------------

bool TAddDownTaskWin::AddParamPageChanging() {
    if (DialogMode != 0 || HasFetchedScheme(plat::Trim(S(DownURL->text()))))
        return true;
    Message(Text(TextId::KV21String8));
    FocusUrl();
    return false;
}

void TAddDownTaskWin::DownURLChange() {
    const std::string url = plat::Trim(S(DownURL->text()));
    ButtSiteProperties->setEnabled(!url.empty());
    const std::string name = LocalFileNameFromUrl(url);
    if (!name.empty())
        SaveAsName->setText(Q(name));
}

void TAddDownTaskWin::ZibsQuanExit(QSpinBox* spin) {
    const int32_t kept = ClampConnections(spin->value());
    if (kept != spin->value())
        spin->setValue(kept);
}

void TAddDownTaskWin::DownToPathListExit(QComboBox* folder) {
    const std::string normal = NormaliseFolder(S(folder->currentText()));
    if (!normal.empty())
        folder->setEditText(Q(normal));
}

void TAddDownTaskWin::ButtSelectFolderClick(QComboBox* folder) {
    std::string start = plat::Trim(S(folder->currentText()));
    if (start.empty())
        start = DefaultDownToPath;
    const auto chosen = qtp::Dialogs().files.ChooseFolder(kBrowseForFolderTitle, start);
    if (!chosen)
        return;
    std::string path = *chosen;
    if (path.empty() || path.back() != '\\')
        path += '\\';
    folder->setEditText(Q(path));
}

void TAddDownTaskWin::SetLoginEditable(bool editable) {
    for (QLineEdit* edit : {AuthName, AuthPassword}) {
        edit->setReadOnly(!editable);
        SetGrey(edit, !editable);
    }
}

void TAddDownTaskWin::SetPickersEnabled(bool enabled) {
    for (QWidget* picker : std::initializer_list<QWidget*>{PlanDownDate, PlanDownTime}) {
        picker->setEnabled(enabled);
        SetGrey(picker, !enabled);
    }
}

void TAddDownTaskWin::SetRangeEnabled(bool enabled) {
    for (QSpinBox* spin : {DownloadFrom, DownloadTo}) {
        spin->setEnabled(enabled);
        SetGrey(spin, !enabled);
    }
}

void TAddDownTaskWin::SetSplitEnabled(bool enabled) {
    EveryMmsFileSize->setEnabled(enabled);
}

void TAddDownTaskWin::AuthenticationClick() {
    Modified = 1;
    SetLoginEditable(authentication->isChecked());
}

void TAddDownTaskWin::CheckDownloadSchedulerClick() {
    Modified = 1;
    if (CheckDownloadScheduler->isChecked()) {
        ScheduleTimer->start();
        CheckAtOnceDownload->setChecked(false);
        SetPickersEnabled(true);
    } else {
        ScheduleTimer->stop();
        DispCurrentDatetime->clear();
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::CheckAtOnceDownloadClick() {
    Modified = 1;
    if (CheckAtOnceDownload->isChecked()) {
        CheckDownloadScheduler->setChecked(false);
        SetPickersEnabled(false);
    }
}

void TAddDownTaskWin::ScheduleTimerTimer() {
    DispCurrentDatetime->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
}

void TAddDownTaskWin::CBoxDownloadFractionClick() {
    Modified = 1;
    SetRangeEnabled(CBoxDownloadFraction->isChecked());
}

void TAddDownTaskWin::CheckSaveDatatoMultifilesClick() {
    Modified = 1;
    SetSplitEnabled(CheckSaveDatatoMultifiles->isChecked());
}

void TAddDownTaskWin::MmsHttpStreamClick() {
    if (MmsHttpStream->isChecked())
        MmsRTSPStream->setChecked(false);
}

void TAddDownTaskWin::SetAllRowsChecked(bool checked) {
    MultiUrlList->setUpdatesEnabled(false);
    for (int i = 0; i < MultiUrlList->topLevelItemCount(); ++i)
        MultiUrlList->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    MultiUrlList->setUpdatesEnabled(true);
}

void TAddDownTaskWin::ButtFilterClick() {
    std::vector<FilterRow> rows;
    const int count = MultiUrlList->topLevelItemCount();
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = MultiUrlList->topLevelItem(i);
        rows.push_back({S(item->text(kColUrl)), S(item->text(kColExtension)),
                        item->checkState(0) == Qt::Checked});
    }
    if (!FilterWin().ShowModal(rows))
        return;
    for (int i = 0; i < count; ++i)
        MultiUrlList->topLevelItem(i)->setCheckState(
            0, rows[static_cast<size_t>(i)].Checked ? Qt::Checked : Qt::Unchecked);
}

void TAddDownTaskWin::ButtUpdateClick() {
    const QList<QTreeWidgetItem*> selected = MultiUrlList->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.front();
    MultiUrlRowTexts texts{S(row->text(kColUrl)), S(row->text(kColInfo)), S(row->text(kColName))};
    if (!MultiUrlUpdateWin().ShowModal(texts))
        return;
    row->setText(kColUrl, Q(texts.Url));
    row->setText(kColInfo, Q(texts.Memo));
    row->setText(kColName, Q(texts.LocalFile));
}

void TAddDownTaskWin::ButtSitePropertiesClick() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (DialogMode == 0 && !HasFetchedScheme(url)) {
        Message(Text(TextId::KV21String8));
        FocusUrl();
        return;
    }
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    const std::string wanted = plat::LowerCase(host);
    const int32_t count = g_SiteManagerInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        std::string p2, u2, w2, h2, o2, a2;
        SplitUrl(g_SiteManagerInfo.At(n).Host, p2, u2, w2, h2, o2, a2);
        if (plat::LowerCase(h2) == wanted) {
            GetTaskDialogLinks().OpenSiteDialogToEdit(n);
            return;
        }
    }
    if (qtp::Dialogs().boxes.Show(kSiteMissingQuestion, "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) == qtp::MsgResult::Yes)
        GetTaskDialogLinks().OpenSiteDialogToAdd(host);
}

void TAddDownTaskWin::ButtCheckClick() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (!HasStreamScheme(url)) {
        CheckInfo->setText(QString::fromLatin1(kCheckUrlError));
        CheckInfo->setStyleSheet(QStringLiteral("color: red"));
        return;
    }
    if (ButtCheck->text().toLower() == QStringLiteral("check"))
        return;
    if (const int32_t check = FindCheckTask(url, 0, ""))
        PostStopTask(check, 0, 0, "");
}

void TAddDownTaskWin::SaveToDefaultClick() {
    const bool single = DialogMode == 0;
    QTreeWidget* tree = single ? CategoryVST : MultiCategoryVST;
    TaskDefaults d;
    d.Folder = S((single ? DownToPathList : MultiDownToPathList)->currentText());
    const QTreeWidgetItem* node = tree->currentItem();
    if (node != nullptr && node->data(0, kCategoryNumberRole).toInt() >= 1)
        d.CategoryKey = S(node->data(0, kCategoryKeyRole).toString());
    d.Connections = (single ? ZibsQuan : MultiZibsQuan)->value();
    d.AutoDownloadUrls = AutoDownloadUrls->isChecked() ? 1 : 0;
    d.Authentication = authentication->isChecked();
    d.AuthName = S(AuthName->text());
    d.AuthPassword = S(AuthPassword->text());
    d.Scheduler = CheckDownloadScheduler->isChecked();
    d.DownloadNow = CheckAtOnceDownload->isChecked();
    d.PlanDate = S(PlanDownDate->date().toString(QStringLiteral("yyyyMMdd")));
    d.PlanTime = S(PlanDownTime->time().toString(QStringLiteral("HHmmss")));
    d.MmsHttpStream = MmsHttpStream->isChecked() ? 1 : 0;
    d.MmsRTSPStream = MmsRTSPStream->isChecked() ? 1 : 0;
    d.UseProxyServer = CheckUseProxyServer->isChecked() ? 1 : 0;
    d.UseMultiProxyServer = CheckUseMultiProxyServer->isChecked() ? 1 : 0;
    if (!SaveTaskDefaults(d, single))
        Message(kPasswordNotSaved);
}

void TAddDownTaskWin::ButtCancelClick() {
    NoClipboardPreset = 0;
    reject();
}

// --- OK -----------------------------------------------------------------------

void TAddDownTaskWin::ButtOKClick() {
    const bool list = DialogMode == 2;
    DownToPathListExit(list ? MultiDownToPathList : DownToPathList);
    ZibsQuanExit(list ? MultiZibsQuan : ZibsQuan);
    if (list) {
        const std::string folder = plat::Trim(S(MultiDownToPathList->currentText()));
        if (folder.empty()) {
            Message(Text(TextId::g_String2_4));
            return;
        }
        if (!FolderUsable(MultiDownToPathList))
            return;
        OkList(ReadValues(true));
        return;
    }
    if (!SinglePageChecks())
        return;
    const TaskDialogValues values = ReadValues(false);
    if (EditMode == 0)
        OkNewTask(values);
    else
        OkEdit(values);
}

bool TAddDownTaskWin::SinglePageChecks() {
    const std::string url = plat::Trim(S(DownURL->text()));
    if (url.empty()) {
        Message(Text(TextId::g_String2_1));
        FocusUrl();
        return false;
    }
    if (UrlHasControlChars(url)) {
        Message(kControlCharsMessage);
        FocusUrl();
        return false;
    }
    const std::string lower = plat::LowerCase(url);
    const std::string ending = lower.size() >= 4 ? lower.substr(lower.size() - 4) : std::string();
    if (lower.rfind("rtsp://", 0) == 0 &&
        (ending == ".asf" || ending == ".wma" || ending == ".wmv")) {
        Message(Text(TextId::KV40String8) + "\r\n" + Text(TextId::KV40String48));
        MmsRTSPStream->setChecked(true);
        return false;
    }
    if (GetUrlProtocol(url) == URL_PROTO_UNKNOWN) {
        Message(Text(TextId::g_String2_2));
        return false;
    }
    if (plat::Trim(S(DownToPathList->currentText())).empty()) {
        Message(Text(TextId::g_String2_4));
        return false;
    }
    return FolderUsable(DownToPathList);
}

bool TAddDownTaskWin::FolderUsable(QComboBox* folderBox) {
    const std::string folder = plat::Trim(S(folderBox->currentText()));
    if (plat::DirectoryExists(folder) || CreateDirectoryPath(folder))
        return true;
    qtp::Dialogs().boxes.Show(folder + " " + Text(TextId::g_String2_6), "", qtp::MsgButtons::Ok,
                              qtp::MsgIcon::Warning);
    return false;
}

std::string TAddDownTaskWin::CategoryKeyOf(QTreeWidget* tree) const {
    const QTreeWidgetItem* node = tree->currentItem();
    if (node == nullptr || !node->isSelected())
        node = tree->topLevelItem(0);
    const KVFileCategory* c =
        node != nullptr ? g_FileCategory.Find(node->data(0, kCategoryNumberRole).toInt()) : nullptr;
    // A table without the built-in categories (a new data file) still files
    // the tasks under "Downloaded".
    return c != nullptr && !c->Key.empty() ? c->Key : std::string(kDownloadedKey);
}

TaskDialogValues TAddDownTaskWin::ReadValues(bool listPage) {
    TaskDialogValues v;
    v.Url = plat::Trim(S(DownURL->text()));
    v.Folder = plat::Trim(S((listPage ? MultiDownToPathList : DownToPathList)->currentText()));
    v.FileName = plat::Trim(S(SaveAsName->text()));
    v.Referer = plat::Trim(S(Referer->text()));
    v.Memo = S(DownMemo->toPlainText());
    v.CategoryKey = CategoryKeyOf(listPage ? MultiCategoryVST : CategoryVST);
    v.Connections = (listPage ? MultiZibsQuan : ZibsQuan)->value();
    if (authentication->isChecked()) {
        v.Authentication = 1;
        v.AuthName = S(AuthName->text());
        v.AuthPassword = S(AuthPassword->text());
    }
    if (CheckDownloadScheduler->isChecked())
        v.PlanText = S(PlanDownDate->date().toString(QStringLiteral("yyyyMMdd")) +
                       PlanDownTime->time().toString(QStringLiteral("HHmmss")));
    if (CBoxDownloadFraction->isChecked()) {
        v.RangeFlag = 1;
        v.RangeFrom = DownloadFrom->value();
        v.RangeTo = DownloadTo->value();
    }
    v.SplitFlag = CheckSaveDatatoMultifiles->isChecked() ? 1 : 0;
    v.SplitSize = listPage && v.SplitFlag == 0 ? 0 : EveryMmsFileSize->value();
    v.ZipPassword = S(ZipPassword->text());
    v.AutoDownloadUrls = AutoDownloadUrls->isChecked() ? 1 : 0;
    v.OnlyDownloadRtspLinks = OnlyDownloadRtspLinks->isChecked() ? 1 : 0;
    v.MmsHttpStream = MmsHttpStream->isChecked() ? 1 : 0;
    v.RtspHttpStream = RtspHttpStream->isChecked() ? 1 : 0;
    v.MmsRTSPStream = MmsRTSPStream->isChecked() ? 1 : 0;
    v.UseProxyServer = CheckUseProxyServer->isChecked() ? 1 : 0;
    v.UseMultiProxyServer = CheckUseMultiProxyServer->isChecked() ? 1 : 0;
    v.DownloadNow = CheckAtOnceDownload->isChecked();
    return v;
}

void TAddDownTaskWin::OkNewTask(const TaskDialogValues& values) {
    const int32_t existing =
        FindTaskByUrl(values.Url, 0, "", values.RangeFlag, static_cast<int32_t>(values.RangeFrom),
                      static_cast<int32_t>(values.RangeTo), values.CategoryKey, "");
    if (existing != 0) {
        if (qtp::Dialogs().boxes.Show(kDuplicateQuestion, "", qtp::MsgButtons::YesNo,
                                      qtp::MsgIcon::Question) == qtp::MsgResult::Yes) {
            GotoTask(existing);
            accept();
        } else {
            AddParamPage->setCurrentWidget(AddCommonParamWin);
            FocusUrl();
        }
        return;
    }
    KeySubTaskID = 0;
    if (AppendTaskRecord(values) == 0)
        return;
    NoClipboardPreset = 0;
    SaveDataFileAfterAdding();
    FinishOk(S(DownToPathList->currentText()));
}

void TAddDownTaskWin::OkEdit(const TaskDialogValues& values) {
    const int32_t task = EditTaskIndex;
    if (task < 1)
        return;
    bool downloading = false;
    bool changed = false;
    bool received = false;
    bool streamFlag = false;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        downloading = t->TaskStatus == TASK_STATUS_DOWNLOADING;
        changed = EditChangesTask(*t, values);
        received = t->RecvTotalBytes != 0;
        streamFlag = t->MmsRTSPStream != 0;
    }
    if (downloading) {
        // A running task is never written to: a change is refused, no change
        // simply closes.
        if (changed)
            Message(Text(TextId::g_String1_100));
        accept();
        return;
    }
    if (values.Url != plat::Trim(PresetUrl)) {
        const int32_t other =
            FindTaskByUrl(values.Url, KeySubTaskID, PresetZipEntryName, values.RangeFlag,
                          static_cast<int32_t>(values.RangeFrom),
                          static_cast<int32_t>(values.RangeTo), values.CategoryKey, "");
        if (other != 0) {
            Message(kEditDuplicateMessage);
            FocusUrl();
            return;
        }
    }
    if (received && (values.MmsRTSPStream != 0) != streamFlag) {
        if (qtp::Dialogs().boxes.Show(Text(TextId::KV40String47), "", qtp::MsgButtons::YesNo,
                                      qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
            return;
        ProtocolChanged = 1;
    }
    ApplyTaskEdit(task, values, ProtocolChanged == 1);
    WindowServices& win = GetWindowServices();
    win.RepaintCategoryTree();
    GetTaskDialogLinks().InvalidateFocusedTaskRow();
    NoClipboardPreset = 0;
    if (values.DownloadNow) {
        StartEditedTask(task, KeySubTaskID);
    } else {
        win.UpdateStatusCounters();
        win.RefreshTaskRow(task, KeySubTaskID);
        win.UpdateTaskButtons();
    }
    if (g_SelectedTask > 0)
        GetTaskDialogLinks().RefreshSelectedTaskDetails();
    FinishOk(S(DownToPathList->currentText()));
}

void TAddDownTaskWin::OkList(const TaskDialogValues& values) {
    hide();
    std::vector<ListRow> rows;
    const int count = MultiUrlList->topLevelItemCount();
    const std::string filterChar = S(FilterChar->text());
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = MultiUrlList->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const auto url =
            AcceptedRowUrl(S(item->text(kColUrl)), AdvanceMatching->isChecked(), filterChar);
        if (url)
            rows.push_back({*url, S(item->text(kColName)), S(item->text(kColZipEntry))});
    }
    // The hidden list is not needed any more; its rows go before the tasks
    // are made, so that both are never held at once.
    MultiUrlList->clear();
    WindowServices& win = GetWindowServices();
    const bool progress = count > kProgressBoxRows;
    if (progress)
        win.ShowProgressBox();
    const int32_t accepted = static_cast<int32_t>(rows.size());
    const ListAddResult result = AddListTasks(rows, values, [&](int32_t i) {
        if (progress)
            win.SetProgress(static_cast<int32_t>(int64_t{i + 1} * 100 / accepted));
        QCoreApplication::processEvents();
    });
    NoClipboardPreset = 0;
    if (progress)
        win.CloseProgressBox();
    if (result.RolledBack)
        Message(std::to_string(result.Added) + " of the " + std::to_string(result.Accepted) +
                " URLs were added");
    if (SaveDataFile(g_DataFileName, false))
        g_TaskDataChanged = 0;
    else
        Message(Text(TextId::g_String1_85));
    FinishOk(S(MultiDownToPathList->currentText()));
}

void TAddDownTaskWin::SaveDataFileAfterAdding() {
    if (g_DataFileName.empty())
        return;
    if (SaveDataFile(g_DataFileName, false))
        g_TaskDataChanged = 0;
    else
        Message(Text(TextId::g_String1_85));
}

void TAddDownTaskWin::FinishOk(const std::string& typedFolder) {
    if (!plat::Trim(typedFolder).empty())
        GetTaskDialogLinks().PushRecentFolder(typedFolder);
    accept();
}

void TAddDownTaskWin::FocusUrl() {
    DownURL->setFocus();
}

void TAddDownTaskWin::Message(const std::string& text) {
    ShowPlainMessage(text);
}

// --- the instance and its openers ----------------------------------------------

TAddDownTaskWin& AddDownTaskWin() {
    static QPointer<TAddDownTaskWin> instance;
    if (instance.isNull())
        instance = new TAddDownTaskWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

namespace {

// Shows the dialog for `setUp`, or, while it is in use, keeps the opening
// until it has closed.  The pending list an opening was given goes with it.
void Open(const std::function<void(TAddDownTaskWin&)>& setUp) {
    TAddDownTaskWin& win = AddDownTaskWin();
    if (win.Busy()) {
        WaitingOpenings().push_back([setUp, pending = g_PendingUrls] {
            SetPendingUrls(pending);
            Open(setUp);
        });
        return;
    }
    setUp(win);
    win.ShowModal();
    while (!WaitingOpenings().empty() && !win.Busy()) {
        auto next = std::move(WaitingOpenings().front());
        WaitingOpenings().pop_front();
        next();
    }
}

void ClearKeys(TAddDownTaskWin& w) {
    w.KeySubTaskID = 0;
    w.KeyDownloadPart = 0;
    w.KeyDownloadFrom = 0;
    w.KeyDownloadTo = 0;
    w.KeyCategory.clear();
    w.KeyTaskDate.clear();
}

} // namespace

void OpenNewTaskDialog() {
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.ZipPreviewMode = 0;
        w.PresetZipEntryName.clear();
        w.PresetZipPassword.clear();
        ClearKeys(w);
        w.Modified = 0;
    });
}

void OpenEditTaskDialog(int32_t task) {
    if (task < 1)
        return;
    Open([task](TAddDownTaskWin& w) {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        w.EditMode = 1;
        w.DialogMode = 0;
        w.EditTaskIndex = task;
        w.PresetUrl = t->Url;
        w.KeySubTaskID = t->SubTaskID;
        w.ZipPreviewMode = 0;
        w.PresetZipEntryName = t->ZipEntryName;
        w.KeyDownloadPart = t->DownloadPart;
        w.KeyDownloadFrom = static_cast<int32_t>(t->DownloadFrom);
        w.KeyDownloadTo = static_cast<int32_t>(t->DownloadTo);
        w.KeyCategory = t->Category;
        w.KeyTaskDate = t->TaskDate;
    });
}

void OpenAddTaskWithUrl(const std::string& url, const std::string& memo) {
    Open([url, memo](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.NoClipboardPreset = 1;
        w.PresetUrl = url;
        w.PresetMemo = memo;
        w.ZipPreviewMode = 0;
    });
}

void OpenAddTaskForOutsideUrl(const std::string& url, const std::string& referrer) {
    SetPendingUrls({NotifyWinInfo{url, "", referrer, ""}});
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 0;
        w.ZipPreviewMode = 0;
    });
}

void OpenPendingUrlsDialog() {
    Open([](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 2;
        w.ZipPreviewMode = 0;
        // Without an archive the zip fields of an earlier zip opening mean
        // nothing; left, they would keep one pending URL off the single page.
        w.PresetZipEntryName.clear();
        w.PresetZipPassword.clear();
    });
}

void OpenZipEntriesDialog(int32_t archiveTask, const std::string& lastEntry) {
    Open([archiveTask, lastEntry](TAddDownTaskWin& w) {
        w.EditMode = 0;
        w.DialogMode = 2;
        w.ZipPreviewMode = 1;
        w.PresetZipEntryName = lastEntry;
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(archiveTask);
        if (t == nullptr)
            return;
        w.PresetZipPassword = t->ZipPassword;
        w.KeySubTaskID = t->SubTaskID;
        w.KeyDownloadPart = t->DownloadPart;
        w.KeyDownloadFrom = static_cast<int32_t>(t->DownloadFrom);
        w.KeyDownloadTo = static_cast<int32_t>(t->DownloadTo);
        w.KeyCategory = t->Category;
        w.KeyTaskDate = t->TaskDate;
    });
}

} // namespace kv::dialogs
