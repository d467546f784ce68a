// The options dialog's window: its pages and controls, built once.
#include "ui/dialogs/kv_properties_win.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

#include "i18n/qt/form_language.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/wrapping_check_box.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/kv_properties_win_texts.h"
#include "ui/dialogs/options_colour_panel.h"
#include "ui/dialogs/site_manager_model.h"

namespace kv::dialogs {

namespace {

// Holds the first window built and goes back to null when that window is destroyed. Instance and
// Existing both answer from it.
TKVPropertiesWin* g_Instance = nullptr;

// The size inside the window frame, which the user cannot change. Of the 633 pixels of width, 12
// go to the outer margins and 140 to the option tree, so a page has less than 481 to work with.
// New controls have to fit into that.
constexpr int kClientWidth = 633;
constexpr int kClientHeight = 425;

// Captions and names are written as UTF-8 literals; the conversion is kept in one place.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// The name is the key by which later code asks for the control through Control<>, so it has to be
// unique in the dialog and cannot be changed here alone. The same holds for the other small makers
// below.
QLabel* Label(QWidget* parent, const char* name, const char* caption) {
    return Named(new QLabel(Q(caption), parent), name);
}

// A spin edit without a range of its own: the leave-clamps bound it.
QSpinBox* Spin(QWidget* parent, const char* name, int maximum = INT_MAX) {
    auto* spin = Named(new QSpinBox(parent), name);
    // A QSpinBox starts with the range 0 to 99 and would silently cut a larger setting down to 99.
    // Callers may lower the top: BlockSize passes INT_MAX / 1024 = 2097151, and 2097151 * 1024 =
    // 2147482624 still fits in 32 bits, while 2097152 * 1024 would not.
    spin->setRange(INT_MIN, maximum);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return spin;
}

// Long captions wrap rather than leave the fixed-size dialog.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
    return Named(new qtp::WrappingCheckBox(Q(caption), parent), name);
}

QLineEdit* Edit(QWidget* parent, const char* name) {
    return Named(new QLineEdit(parent), name);
}

// Items get the indexes 0, 1, 2 and so on in the order given, so code that works with the current
// index depends on that order.
QComboBox* List(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* list = Named(new QComboBox(parent), name);
    for (const char* item : items)
        list->addItem(Q(item));
    return list;
}

// The format is set outright because the default follows the locale and may leave out the seconds.
QTimeEdit* TimePicker(QWidget* parent, const char* name) {
    auto* picker = Named(new QTimeEdit(parent), name);
    picker->setDisplayFormat(Q("HH:mm:ss"));
    return picker;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption) {
    return Named(new QGroupBox(Q(caption), parent), name);
}

// A grid of label and control rows.
class Rows {
public:
    // Passing the owner to QGridLayout installs the grid as its layout, so the owner must not have
    // one yet. The grid then belongs to the owner and outlives this Rows object, which is only a
    // helper on the stack.
    explicit Rows(QWidget* owner) : owner_(owner), grid_(new QGridLayout(owner)) {
        grid_->setContentsMargins(8, 6, 8, 6);
        grid_->setVerticalSpacing(4);
    }
    // Lets a caller write Rows r(AddPage(...)) and still get at the page, which it needs as the
    // parent of the controls.
    QWidget* owner() const { return owner_; }
    QGridLayout* grid() const { return grid_; }
    // A caption and its control on one row.
    void Add(const char* labelName, const char* caption, QWidget* control, int span = 1) {
        // The caption takes column 0 and the control column 1. With the default span of 1, column
        // 2 stays free for something like a unit after the control.
        QLabel* label = Label(owner_, labelName, caption);
        grid_->addWidget(label, row_, 0);
        grid_->addWidget(control, row_, 1, 1, span);
        // With a buddy set, a shortcut letter in the caption moves the focus to the control.
        label->setBuddy(control);
        ++row_;
    }
    // A caption with its control below it, both across the whole row (a long
    // caption leaves its control the page's width).
    void Above(const char* labelName, const char* caption, QWidget* control) {
        QLabel* label = Label(owner_, labelName, caption);
        // Uses up two rows, one for the caption and one for the control, as each Wide call moves
        // on by one.
        Wide(label);
        Wide(control);
        label->setBuddy(control);
    }
    // A control across the whole row.
    void Wide(QWidget* control) { grid_->addWidget(control, row_++, 0, 1, 3); }
    // Gives the spare height to the row after the last one filled, which pushes the controls to
    // the top. Call it last: the row number does not move on, so a control added afterwards would
    // land in the stretching row.
    void Stretch() { grid_->setRowStretch(row_, 1); }

private:
    QWidget* owner_;
    QGridLayout* grid_;
    // The next free row. Controls placed through grid() directly do not move it.
    int row_ = 0;
};

} // namespace

// Builds the frame first, then the pages, then the connections. The tree, the title and the page
// stack are made before BuildPages because AddPage puts its panels into pages_.
TKVPropertiesWin::TKVPropertiesWin(QWidget* parent) : QDialog(parent) {
    setObjectName(Q("KVPropertiesWin"));
    // A second window built directly does not displace the first one.
    if (g_Instance == nullptr)
        g_Instance = this;
    registration_ = i18nqt::RegisterForm("KVPropertiesWin", this);
    i18nqt::RegisterFormAssignments("KVPropertiesWin", KVPropertiesWinTexts());
    setWindowTitle(Q("Properties"));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    optionTree_ = Named(new QTreeWidget(this), "OptionTree");
    optionTree_->setHeaderHidden(true);
    // Leaves out the expand arrows beside the top-level entries.
    optionTree_->setRootIsDecorated(false);
    optionTree_->setFixedWidth(140);
    optionTitle_ = Named(new QLabel(this), "OptionTitle");
    optionTitle_->setFrameShape(QFrame::StyledPanel);
    optionTitle_->setFixedHeight(24);
    // font() returns a copy, so the bold version has to be set back on the label.
    QFont titleFont = optionTitle_->font();
    titleFont.setBold(true);
    optionTitle_->setFont(titleFont);
    pages_ = Named(new QStackedWidget(this), "PagePanels");
    saveGauge_ = Named(new QProgressBar(this), "SaveGauge");
    saveGauge_->setRange(0, 100);
    saveGauge_->setValue(0);
    // Hidden from the start; a hidden widget takes no room in the layout.
    saveGauge_->hide();
    buttOK_ = Named(new QPushButton(Q("OK"), this), "ButtOK");
    buttCancel_ = Named(new QPushButton(Q("Cancel"), this), "ButtCancel");
    buttOK_->setDefault(true);

    auto* right = new QVBoxLayout();
    right->addWidget(optionTitle_);
    right->addWidget(pages_, 1);
    auto* top = new QHBoxLayout();
    top->addWidget(optionTree_);
    top->addLayout(right, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(saveGauge_, 1);
    // While the gauge is hidden this stretch alone fills the row and keeps OK and Cancel at the
    // right edge.
    bottom->addStretch();
    bottom->addWidget(buttOK_);
    bottom->addWidget(buttCancel_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addLayout(top, 1);
    outer->addLayout(bottom);

    // Has to come before the lookups below: findChildren and Control<> can only find controls that
    // already exist, among them the colour panels and MultiButtSelectFolderList.
    BuildPages();
    ConnectDependentControls();
    ConnectLeaveClamps();

    connect(optionTree_, &QTreeWidget::currentItemChanged, this, [this] { OptionTreeChange(); });
    connect(buttOK_, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(buttCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The search goes through all levels, so it reaches the panels inside the group boxes of the
    // display page. Each connection captures its own panel, which tells PickColour which one was
    // clicked. A panel made after this point would get no connection.
    for (ColourPanel* panel : findChildren<ColourPanel*>())
        connect(panel, &ColourPanel::clicked, this, [this, panel] { PickColour(panel); });
    connect(Control<QPushButton>("MultiButtSelectFolderList"), &QPushButton::clicked, this,
            [this] { SelectDownloadFolder(); });
}

// The test keeps a second window from clearing the pointer to the first when it goes away.
TKVPropertiesWin::~TKVPropertiesWin() {
    if (g_Instance == this)
        g_Instance = nullptr;
}

// The parent counts only for the call that makes the window; later calls return the same window
// and ignore the argument.
TKVPropertiesWin& TKVPropertiesWin::Instance(QWidget* parent) {
    if (g_Instance == nullptr)
        g_Instance = new TKVPropertiesWin(parent);
    return *g_Instance;
}

// Unlike Instance, this never makes the window, so the caller has to expect null.
TKVPropertiesWin* TKVPropertiesWin::Existing() {
    return g_Instance;
}

// The page request is stored before exec(), since exec() returns only once the dialog has closed.
// The result is the usual dialog code, accepted or rejected. The window is kept afterwards and the
// next call opens the same one.
int TKVPropertiesWin::Open(QWidget* parent, int32_t startPageRequest) {
    TKVPropertiesWin& win = Instance(parent);
    win.StartPageRequest = startPageRequest;
    return win.exec();
}

// A page's index in the stack is its place in the order of calls: GeneralPanel is 0,
// ConnectionPanel 1, and SiteManagerPanel, the last, 13. Moving a block in BuildPages therefore
// moves the indexes of the pages after it.
QWidget* TKVPropertiesWin::AddPage(const char* panelName) {
    auto* panel = Named(new QWidget(pages_), panelName);
    pages_->addWidget(panel);
    return panel;
}

// Each page is built in a block of its own, so the short local names can be used again from page
// to page. The controls are not kept in members, apart from the site list and its model; the rest
// are reached by name.
void TKVPropertiesWin::BuildPages() {
    // Controls kept on their page but not shown.
    auto hide = [this](std::initializer_list<const char*> names) {
        // The controls have to be made before their names are passed in, so each call stands after
        // the rows it hides. A hidden control leaves no gap in its layout and can still be found
        // by name.
        for (const char* name : names)
            Control<QWidget>(name)->hide();
    };
    // General
    {
        Rows r(AddPage("GeneralPanel"));
        QWidget* p = r.owner();
        // The spin shows KB; its product in bytes must stay a 32-bit number.
        r.Add("LabelBlockSize", "the size of block", Spin(p, "BlockSize", INT_MAX / 1024));
        r.Add("LabelMinDataBlock", "Min Segment Size", Spin(p, "MinDataBlock"));
        r.Add("LabelRecieveBufSize", "write data to disk every", Spin(p, "RecieveBufSize"));
        r.Wide(Check(p, "DispSizeUnit", "Display file size in bytes"));
        r.Wide(Check(p, "NeedDispNotify", "always display notify windows"));
        r.Wide(Check(p, "AutoCheckNewVer", "Auto check lastest version"));
        r.Wide(Check(p, "StartKVWhenWindowsStart", "Start Kestrovane when Windows Starts"));
        r.Wide(Check(p, "MinimizeAtStart", "Minimize at start"));
        r.Wide(Check(p, "ConfirmWhenDropURL",
                     "Need to confirm when a URL is dropped on the DropZone"));
        r.Wide(Check(p, "Canceldiskspacemonitor", "Cancel disk space monitor"));
        r.Wide(Label(p, "CanceldiskspacemonitorNote",
                     "If you select it, please ensure enough disk space to save data"));
        r.Stretch();
    }
    // Connection
    {
        QWidget* p = AddPage("ConnectionPanel");
        // The page is split into group boxes, so the page itself gets a column layout and each box
        // its own Rows, counting from row 0 again.
        auto* column = new QVBoxLayout(p);
        QGroupBox* timeouts = Group(p, "ConnecttionGroup1", "TimeOut");
        Rows t(timeouts);
        t.Add("LabelConnectTimeout", "connection timeout(s)", Spin(timeouts, "ConnectTimeout"));
        t.Add("LabelGetDataTimeOut", "data timeout(s)", Spin(timeouts, "GetDataTimeOut"));
        t.Add("LabelRetryWaitTime", "wait to retry(s)", Spin(timeouts, "RetryWaitTime"));
        QGroupBox* limits = Group(p, "ConnecttionGroup2", "Limit");
        Rows l(limits);
        l.Add("LabelMaxDownTaskQuan", "Maximum simultaneous tasks",
              Spin(limits, "MaxDownTaskQuan"));
        l.Wide(Check(limits, "LimitRetryQuan", "limit retries when error occured"));
        l.Add("LabelMaxReConnQuan", "Number of retries", Spin(limits, "MaxReConnQuan"));
        column->addWidget(timeouts);
        column->addWidget(limits);
        column->addStretch();
    }
    // Protocol
    {
        QWidget* p = AddPage("ProtocolPanel");
        auto* column = new QVBoxLayout(p);
        QGroupBox* http = Group(p, "HTTPProtocolGroup", "HTTP Protocol");
        Rows h(http);
        // "User Define" is the entry at index 0, with the fixed agents from index 1 on.
        h.Add("LabelAgentList", "User Agent",
              List(http, "AgentList",
                   {"User Define", "Kestrovane", "Microsoft Internet Explorer 3.0",
                    "Microsoft Internet Explorer 4.0", "Microsoft Internet Explorer 5.0",
                    "Netscape Navigator 3.0", "Netscape Communicator 4.0", "Opera 3.6"}));
        h.Add("LabelUserDefineAgent", "User Define", Edit(http, "UserDefineAgent"));
        QGroupBox* ftp = Group(p, "FTPProtocolGroup", "FTP Protocol");
        Rows f(ftp);
        f.Add("LabelFtp_AsciiFileType", "Use ASCII mode for files of type",
              Edit(ftp, "Ftp_AsciiFileType"));
        f.Add("LabelFtpLoginEmail", "EMail Address for Anonymous Ftp Login",
              Edit(ftp, "FtpLoginEmail"));
        f.Wide(Check(ftp, "DownloadFTPEntireFolder", "download sub-folder from ftp"));
        f.Wide(Check(ftp, "CreateLocalFolderMode", "Create Local folder based on ftp site folder"));
        f.Wide(Check(ftp, "DeleteSubFolderAndFile",
                     "delete all files and sub-folders when deleting ftp folder"));
        f.Wide(Check(ftp, "PassiveMode", "Passive Mode"));
        column->addWidget(http);
        column->addWidget(ftp);
        column->addStretch();
    }
    // Integration
    {
        Rows r(AddPage("IntegrationPanel"));
        QWidget* p = r.owner();
        r.Add("LabelMonitorFiletype", "Monitered Files Type", Edit(p, "MonitorFiletype"));
        r.Wide(Check(p, "MonitorIE", "IE Browser Clicks"));
        r.Wide(Check(p, "UseFuncKey", "Use Ctrl-key"));
        r.Wide(Check(p, "MonitorClip", "Clipboard"));
        r.Stretch();
    }
    // Display
    {
        QWidget* p = AddPage("Displaypanel");
        auto* grid = new QGridLayout(p);
        // Five groups share this page at a fixed height, hence the narrow margins here and inside
        // the boxes.
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setSpacing(4);
        // Lays the panels out three to a row, starting at the given row. In the drop zone group,
        // which starts at row 1, the fifth panel FluxChartRate2 has column = 4 and lands in row 1
        // + 4 / 3 = 2, column 4 % 3 = 1.
        auto colours = [](QWidget* group, QGridLayout* g, int row,
                          std::initializer_list<std::pair<const char*, const char*>> panels) {
            int column = 0;
            for (const auto& [name, caption] : panels) {
                auto* panel = new ColourPanel(Q(caption), group);
                panel->setObjectName(Q(name));
                g->addWidget(panel, row + column / 3, column % 3);
                ++column;
            }
        };
        QGroupBox* drop = Group(p, "GBoxDropZone", "DropZone");
        auto* d = new QGridLayout(drop);
        d->setContentsMargins(6, 2, 6, 4);
        // Row 0 takes the scale and the start-up check box, which is why the colour panels of this
        // group begin at row 1.
        d->addWidget(Label(drop, "LabelMaxFluxValue", "Scale"), 0, 0);
        d->addWidget(Spin(drop, "MaxFluxValue"), 0, 1);
        d->addWidget(Check(drop, "DispFloatWinWhenStartUp", "display when startup"), 0, 2);
        colours(drop, d, 1,
                {{"FluxChartFront", "foreground color(1)"},
                 {"FluxChartFront2", "foreground color(2)"},
                 {"FluxChartBack", "background color"},
                 {"FluxChartRate", "Rate(1)"},
                 {"FluxChartRate2", "Rate(2)"}});
        QGroupBox* log = Group(p, "GBoxLogWindow", "Log Window");
        auto* lg = new QGridLayout(log);
        lg->setContentsMargins(6, 2, 6, 4);
        colours(log, lg, 0,
                {{"ClientCommColor", "Client Command"},
                 {"ServerCommColor", "Server Response"},
                 {"StatusColor", "Status Text"},
                 {"ErrorColor", "Error Text"}});
        QGroupBox* tasks = Group(p, "GBoxTaskListColor", "");
        auto* tg = new QGridLayout(tasks);
        tg->setContentsMargins(6, 2, 6, 4);
        // Takes row 0 across both columns, so the two panels go side by side in row 1.
        tg->addWidget(Check(tasks, "TaskListColor", "Task List Color"), 0, 0, 1, 2);
        colours(tasks, tg, 1, {{"ParentTask", "Parent Task"}, {"SubTask", "Sub Task"}});
        QGroupBox* protocols = Group(p, "GBoxProtocolColor", "");
        auto* pg = new QGridLayout(protocols);
        pg->setContentsMargins(6, 2, 6, 4);
        pg->addWidget(Check(protocols, "protocoltypeColor", "protocol type color"), 0, 0, 1, 2);
        colours(protocols, pg, 1,
                {{"MmsProtocolColor", "MMS Protocol"}, {"RtspProtocolColor", "Rtsp Protocol"}});
        QGroupBox* font = Group(p, "GBoxKVFont", "Font");
        auto* fg = new QGridLayout(font);
        fg->setContentsMargins(6, 2, 6, 4);
        fg->addWidget(Label(font, "Labelfontname", "Name"), 0, 0);
        fg->addWidget(Named(new QFontComboBox(font), "fontname"), 0, 1);
        fg->addWidget(Label(font, "Labelfontsize", "Size"), 0, 2);
        fg->addWidget(Spin(font, "fontsize"), 0, 3);
        // Belongs to the page but to no layout. Without hide() it would appear in the page's top
        // left corner over the other controls.
        Check(p, "MainBarShowCaption", "Display Toolbar Caption")->hide();
        grid->addWidget(drop, 0, 0, 1, 2);
        grid->addWidget(log, 1, 0, 1, 2);
        grid->addWidget(tasks, 2, 0);
        grid->addWidget(protocols, 2, 1);
        grid->addWidget(font, 3, 0, 1, 2);
        // Row 4 is the empty one below the font group and takes the height left over.
        grid->setRowStretch(4, 1);
    }
    // Proxy Server
    {
        QWidget* p = AddPage("ProxyPanel");
        auto* column = new QVBoxLayout(p);
        QGroupBox* urls = Group(p, "VerifyProxyURLsGroup", "URLs which verify the proxy server");
        Rows u(urls);
        u.Add("LabelHTTPProxyVerifyURL", "HTTP proxy", Edit(urls, "HTTPProxyVerifyURL"));
        u.Add("LabelFTPProxyVerifyURL", "FTP proxy", Edit(urls, "FTPProxyVerifyURL"));
        u.Add("LabelSOCKSProxyVerifyURL", "SOCKS Proxy", Edit(urls, "SOCKSProxyVerifyURL"));
        u.Add("LabelMMSProxyVerifyURL", "MMS proxy", Edit(urls, "MMSProxyVerifyURL"));
        u.Add("LabelRTSPProxyVerifyURL", "RTSP proxy", Edit(urls, "RTSPProxyVerifyURL"));
        // The page already has the column layout, and Rows needs an owner without one, so the two
        // counts get a plain widget of their own.
        auto* counts = new QWidget(p);
        Rows c(counts);
        c.Add("LabelSimuVerifyProxyConnections", "Simultaneous verify check connections",
              Spin(counts, "SimuVerifyProxyConnections"));
        c.Add("LabelNeedReVerifyAfterhours", "Need verify after hours",
              Spin(counts, "NeedReVerifyAfterhours"));
        QLabel* hours = Label(counts, "LabelNeedReVerifyHours", "hour(s)");
        // NeedReVerifyAfterhours was the second row added, so it is in row 1; its unit goes into
        // column 2, which Add left free.
        c.grid()->addWidget(hours, 1, 2);
        // The caption, the spin box and the unit are separate widgets, so all three have to be
        // named.
        hide({"LabelNeedReVerifyAfterhours", "NeedReVerifyAfterhours", "LabelNeedReVerifyHours"});
        column->addWidget(urls);
        column->addWidget(counts);
        column->addStretch();
    }
    // Analysis
    {
        Rows r(AddPage("AnalysisPanel"));
        QWidget* p = r.owner();
        r.Wide(Check(p, "CBoxAllType", "Analyze all file type"));
        r.Above("LabelAnalysisFileType", "File types to anaysis(use blank between two types)",
                Edit(p, "AnalysisFileType"));
        r.Wide(Check(p, "AnalysisDownloadAtOnce", "download immediately when get URLs"));
        r.Above("LabelAnalysisFileTypeDownloadAtOnce", "file type",
                Edit(p, "AnalysisFileTypeDownloadAtOnce"));
        r.Add("LabelAnalysisProtocolsDownloadAtOnce", "Protocol Type",
              Edit(p, "AnalysisProtocolsDownloadAtOnce"));
        // Both the caption and its edit are named, as hiding a control does not hide its buddy
        // label.
        hide({"LabelAnalysisProtocolsDownloadAtOnce", "AnalysisProtocolsDownloadAtOnce"});
        r.Stretch();
    }
    // Search Engine
    {
        Rows r(AddPage("SearchEnginePanel"));
        QWidget* p = r.owner();
        r.Wide(Check(p, "VerityInSearch", "Automatically verify all search results"));
        r.Add("LabelSearchFiletype", "file type", Edit(p, "SearchFiletype"));
        r.Add("LabelVerityThrdQuan", "Maximum connections for verifying",
              Spin(p, "VerityThrdQuan"));
        hide({"LabelVerityThrdQuan", "VerityThrdQuan"});
        r.Stretch();
    }
    // Stream Media
    {
        Rows r(AddPage("StreamMediaPanel"));
        QWidget* p = r.owner();
        r.Add("LabelStreamBandWidth", "Bandwidth",
              List(p, "StreamBandWidth",
                   {"28.8 kbps", "33.6 kbps", "56.6 kbps", "ISDN(64 kbps)", "ISDN(128 kbps)",
                    "DSL/Cable(256 kbps)", "DSL/Cable(384 kbps)", "DSL/Cable(512 kbps)",
                    "DSL/Cable(768 kbps)", "T1(1,5 Mbps)", "Office LAN(10 Mbps and above)"}));
        r.Wide(Check(p, "ReplacePNMwithRTSP", "Replace PNM with RTSP"));
        r.Add("LabelMMSServerPort", "Mms Server Port", Spin(p, "MMSServerPort"));
        r.Add("LabelRTSPServerPort", "Rtsp server port", Spin(p, "RTSPServerPort"));
        // Made directly rather than through Label because a reference is needed to switch word
        // wrap on. On one line this caption would be too wide for the page; the spin box follows
        // in the next row behind a short "%" caption.
        auto* rate = new QLabel(
            Q("Finished rate which allow stop downloading when server send END flag"), p);
        rate->setObjectName(Q("LabelStreamMediaFinishRate"));
        rate->setWordWrap(true);
        r.Wide(rate);
        r.Add("LabelStreamMediaFinishRatePercent", "%", Spin(p, "StreamMediaFinishRate"));
        r.Stretch();
    }
    // Program Locations
    {
        QWidget* p = AddPage("ProgramLocationsPanel");
        auto* column = new QVBoxLayout(p);
        column->setContentsMargins(4, 0, 4, 0);
        column->setSpacing(2);
        // Makes one group with the program's location and its file types in row 0, adds it to the
        // page's column and returns the grid, so that a caller can put more rows below.
        auto program = [this, p, column](const char* group, const char* caption,
                                         const char* pathName, const char* typesName) {
            QGroupBox* box = Group(p, group, caption);
            auto* g = new QGridLayout(box);
            g->setContentsMargins(6, 0, 6, 2);
            g->setVerticalSpacing(2);
            QLineEdit* path = Edit(box, pathName);
            // Puts the folder button inside the edit at its right end, which saves a column in the
            // row.
            QAction* browse = path->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                              QLineEdit::TrailingPosition);
            // The edit is captured, so one BrowseProgram serves all five groups and knows which
            // path to fill.
            connect(browse, &QAction::triggered, this, [this, path] { BrowseProgram(path); });
            // The caption's name comes from the edit's name: ScanProgram gives LabelScanProgram.
            // Renaming an edit therefore renames its caption too.
            g->addWidget(Label(box, (std::string("Label") + pathName).c_str(), "Location"), 0, 0);
            g->addWidget(path, 0, 1);
            g->addWidget(Label(box, (std::string("Label") + typesName).c_str(), "file type"), 0, 2);
            g->addWidget(Edit(box, typesName), 0, 3);
            // Spare width is shared 3 to 2 between the location and the file types.
            g->setColumnStretch(1, 3);
            g->setColumnStretch(3, 2);
            column->addWidget(box);
            return g;
        };
        // Only this group keeps the returned grid, because it has a second row.
        QGridLayout* virus = program("VirusProgramGroup", "Optional virus scanner", "ScanProgram",
                                     "VirusCheckFilesExtName");
        // The lambda hands back the grid and not the box, so the box is fetched by name to be the
        // parent of the extra controls.
        QWidget* virusBox = Control<QWidget>("VirusProgramGroup");
        virus->addWidget(Label(virusBox, "LabelScanParameters", "Parameters"), 1, 0);
        virus->addWidget(Edit(virusBox, "ScanParameters"), 1, 1);
        // Spans columns 2 and 3, below the file type caption and its edit.
        virus->addWidget(Check(virusBox, "VirusCheckFiles", "Virus check downloaded file"), 1, 2, 1,
                         2);
        program("ViewerProgramGroup", "Viewer program", "Viewerprogram", "ViewerFilesExtName");
        program("MmsProgramGroup", "Mms player program", "Mmsplayerprogram",
                "MmsplayerFilesExtName");
        program("RtspProgramGroup", "Realplayer files of type", "Realplayerprogram",
                "RealplayerFilesExtName");
        program("PictureProgramGroup", "Picture viewer program", "Pictureviewerprogram",
                "PictureFilesExtName");
        column->addStretch();
    }
    // Scheduler
    {
        QWidget* p = AddPage("SchedulerPanel");
        auto* column = new QVBoxLayout(p);
        column->addWidget(Check(p, "CheckEnableScheStart", "Enable schedule start"));
        QGroupBox* start = Group(p, "GBoxScheStartTime", "Start downloading file at");
        auto* s = new QGridLayout(start);
        // The time picker takes row 0 across the four columns used by the days below it.
        s->addWidget(TimePicker(start, "SchedulerStartTimer"), 0, 0, 1, 4);
        const char* days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                              "Friday", "Saturday", "Sunday"};
        for (int i = 0; i < 7; ++i) {
            // The number in the name starts at 1 with Monday, so Sunday is ScheludeWeek7. The
            // order of the days array sets this pairing and must not change alone.
            const std::string name = "ScheludeWeek" + std::to_string(i + 1);
            // Four days to a row, below the picker: Monday, i = 0, goes to row 1, column 0;
            // Friday, i = 4, to row 2, column 0; Sunday, i = 6, to row 2, column 2.
            s->addWidget(Check(start, name.c_str(), days[i]), 1 + i / 4, i % 4);
        }
        column->addWidget(start);
        column->addWidget(Check(p, "CheckEnableScheStop", "Always stop downloads at certain time"));
        QGroupBox* stop = Group(p, "GBoxScheEndTime", "Stop downloading file at");
        auto* e = new QHBoxLayout(stop);
        e->addWidget(TimePicker(stop, "SchedulerStopTimer"));
        e->addStretch();
        column->addWidget(stop);
        column->addStretch();
    }
    // Default
    {
        QWidget* p = AddPage("DefaultPanel");
        auto* grid = new QGridLayout(p);
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setVerticalSpacing(3);
        // Left without entries here; being editable, it also takes a category that is not in its
        // list.
        auto* category = Named(new QComboBox(p), "DefaultCategoryTree");
        category->setEditable(true);
        grid->addWidget(Label(p, "LabelDefaultCategoryTree", "Category"), 0, 0);
        grid->addWidget(category, 0, 1, 1, 3);
        grid->addWidget(Label(p, "LabelDefaultDownToPath", "Save to"), 1, 0);
        grid->addWidget(Edit(p, "DefaultDownToPath"), 1, 1, 1, 2);
        auto* folder = Named(new QPushButton(Q("..."), p), "MultiButtSelectFolderList");
        folder->setToolTip(Q("select destination folder"));
        folder->setFixedWidth(28);
        grid->addWidget(folder, 1, 3);
        grid->addWidget(Label(p, "LabelDefaultZibsQuan", "Threads"), 2, 0);
        grid->addWidget(Spin(p, "DefaultZibsQuan"), 2, 1);
        grid->addWidget(Check(p, "Defaultauthentication", "Login Server"), 3, 0, 1, 2);
        grid->addWidget(Label(p, "LabelDefaultAuthName", "User"), 4, 0);
        grid->addWidget(Edit(p, "DefaultAuthName"), 4, 1);
        grid->addWidget(Label(p, "LabelDefaultAuthPassword", "Key"), 5, 0);
        QLineEdit* password = Edit(p, "DefaultAuthPassword");
        // Shows dots in place of the typed characters.
        password->setEchoMode(QLineEdit::Password);
        grid->addWidget(password, 5, 1);
        QGroupBox* plan = Group(p, "DownloadPlanGroup", "Download Plan");
        auto* pl = new QGridLayout(plan);
        pl->setContentsMargins(6, 2, 6, 2);
        pl->setVerticalSpacing(2);
        // The three radio buttons share the group box as parent, which is what makes Qt keep at
        // most one of them checked.
        pl->addWidget(Named(new QRadioButton(Q("Menual"), plan), "RButDefaultDown1"), 0, 0);
        pl->addWidget(Named(new QRadioButton(Q("Immediately"), plan), "RButDefaultDown2"), 1, 0);
        pl->addWidget(Named(new QRadioButton(Q("Schedule"), plan), "RButDefaultDown3"), 2, 0);
        auto* date = Named(new QDateEdit(plan), "DefaultPlanDownDate");
        date->setDisplayFormat(Q("yyyy-MM-dd"));
        pl->addWidget(date, 3, 0);
        pl->addWidget(TimePicker(plan, "DefaultPlanDownTime"), 4, 0);
        // Fills rows 2 to 5 of columns 2 and 3, beside the threads, login, user and key rows on
        // the left. Another row on the left has to go below row 5 or the span has to grow with it.
        grid->addWidget(plan, 2, 2, 4, 2);
        // The first row below both the login fields and the plan group.
        int row = 6;
        // The five check boxes take rows 6 to 10 and leave row at 11.
        for (const auto& [name, caption] :
             std::initializer_list<std::pair<const char*, const char*>>{
                 {"AutoDownloadRAMURLs", "Auto download URLs included in below file type"},
                 {"OnlyDownloadRtspLinks",
                  "only download rtsp when exist rtsp and pnm links in a file"},
                 {"DefaultMmsHttpStream", "MMS(HTTP) Stream Media"},
                 {"DefaultMmsRtspStream", "Use rtsp protocol for microsoft media files(wmv, "
                                          "wma, asf etc.) data delivery"},
                 {"CheckCreatelocalfolderrefertoURL", "Create local folder refer to URL"}})
            grid->addWidget(Check(p, name, caption), row++, 0, 1, 4);
        // row is not moved on here, so the two proxy check boxes share row 11, one in each half.
        grid->addWidget(Check(p, "DefaultDownUseProxyServer", "Use Proxy"), row, 0, 1, 2);
        grid->addWidget(Check(p, "DefaultDownUseMultiProxyServer", "Use multi-proxy server"), row,
                        2, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        // Row 12, the first empty one, takes the spare height.
        grid->setRowStretch(row + 1, 1);
    }
    // Live Broadcast
    {
        Rows r(AddPage("LiveBroadcastPanel"));
        QWidget* p = r.owner();
        r.Add("LabelLBDefaultThreads", "Threads", Spin(p, "LBDefaultThreads"));
        r.Wide(Check(p, "CheckLBCreatelocalfolderrefertoURL", "Create local folder refer to URL"));
        r.Wide(Check(p, "LBUseProxyServer", "Use Proxy"));
        r.Wide(Check(p, "LBUseMultiProxyServer", "Use multi-proxy server"));
        r.Wide(Check(p, "LiveBroadcastProminence",
                     "Give prominence to the upcoming scheduled Live Broadcast"));
        r.Add("Label4LiveBroadcastTimeInterval", "the time interval (s)",
              Spin(p, "LiveBroadcastTimeInterval"));
        QGroupBox* proxy = Group(p, "LBProxyGroup", "");
        // A second Rows with its own row count for the inside of the group; the group as a whole
        // then becomes one row of the page.
        Rows g(proxy);
        g.Add("LabelLBProxyServer", "Server", Edit(proxy, "LBProxyServer"));
        g.Add("LabelLBProxyPort", "Port", Edit(proxy, "LBProxyPort"));
        r.Wide(proxy);
        r.Wide(Check(p, "Ripmp3streamtomultifiles", "Rip mp3 stream to multi-files"));
        r.Add("LabelMaxRipFileSize", "Size", Spin(p, "MaxRipFileSize"));
        // Hiding LBProxyGroup hides the server and port controls inside it as well, so they are
        // not named.
        hide({"LiveBroadcastProminence", "Label4LiveBroadcastTimeInterval",
              "LiveBroadcastTimeInterval", "LBProxyGroup", "Ripmp3streamtomultifiles",
              "LabelMaxRipFileSize", "MaxRipFileSize"});
        r.Stretch();
    }
    // Site Manager
    {
        QWidget* p = AddPage("SiteManagerPanel");
        auto* column = new QVBoxLayout(p);
        siteList_ = Named(new QTreeView(p), "SiteListVST");
        // The view is the model's parent and deletes it along with itself.
        siteModel_ = new SiteManagerModel(siteList_);
        siteList_->setModel(siteModel_);
        // The sites are shown as a flat list, without arrows and without rows to open.
        siteList_->setRootIsDecorated(false);
        siteList_->setItemsExpandable(false);
        // Lets the view measure one row and use that height for the rest; it holds only while the
        // rows are equally high.
        siteList_->setUniformRowHeights(true);
        // Several sites can be selected at once, so code that reads the selection has to expect
        // none, one or many rows.
        siteList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        siteList_->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Keeps a double click or a key from opening an editor inside a cell.
        siteList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        siteList_->header()->setStretchLastSection(true);
        // The columns are 110, 130, 130 and 130 wide, though the last one also stretches to the
        // edge. Inside the loop, column is the number and hides the layout of the same name, which
        // is used again below.
        for (int column = 0; column < 4; ++column)
            qtp::SetColumnWidth(*siteList_->header(), column, column == 0 ? 110 : 130);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch();
        buttons->addWidget(Named(new QPushButton(Q("Add"), p), "ButtSiteAdd"));
        buttons->addWidget(Named(new QPushButton(Q("Delete"), p), "ButtSiteDelete"));
        buttons->addWidget(Named(new QPushButton(Q("Properties"), p), "ButtSiteUpdate"));
        column->addWidget(siteList_, 1);
        column->addLayout(buttons);
        // setModel gives the view a new selection model, so this connection has to come after it.
        // Setting another model later would leave the connection on the old selection.
        connect(siteList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { SiteListChange(); });
        // The three buttons were made inside the addWidget calls and have no variable, so they are
        // looked up by name.
        connect(Control<QPushButton>("ButtSiteAdd"), &QPushButton::clicked, this,
                [this] { ButtSiteAddClick(); });
        connect(Control<QPushButton>("ButtSiteDelete"), &QPushButton::clicked, this,
                [this] { ButtSiteDeleteClick(); });
        connect(Control<QPushButton>("ButtSiteUpdate"), &QPushButton::clicked, this,
                [this] { ButtSiteUpdateClick(); });
    }
    // Controls whose settings are kept but not offered.
    {
        // The parent is the dialog and not pages_, so this panel gets no index in the stack and
        // the option tree's pages keep their numbers.
        auto* p = Named(new QWidget(this), "DisablePanel");
        Rows r(p);
        r.Add("LabelBlockBacketQuan", "MMS/RTSP - the size of block(KB)",
              Spin(p, "BlockBacketQuan"));
        r.Add("LabelSpeedTimePeriod", "the period of calculate speed(s)",
              Spin(p, "SpeedTimePeriod"));
        r.Wide(Check(p, "ClearOldDownLog", "Clear log before download"));
        r.Wide(Check(p, "MultiCreateFile", "create the file in several steps"));
        r.Wide(Label(p, "LabelMultiCreateFileSize", "MB"));
        r.Wide(Check(p, "UseIEProxy", "get proxy settings from IE browser"));
        r.Wide(Check(p, "HttpUseIEProxy", "HTTP proxy"));
        r.Wide(Check(p, "FtpUseIEProxy", "FTP proxy"));
        r.Wide(Check(p, "MMSUseIEProxy", "MMS proxy"));
        r.Wide(Check(p, "RtspUseIEProxy", "RTSP proxy"));
        r.Wide(Check(p, "UseProxyInEachConn", "use a proxy server in each connection"));
        r.Wide(Check(p, "UseDefaultProxyInAllDownloads", "Use default proxy an all downloads"));
        // Needed because a child made before the dialog opens is shown with it; the panel would
        // lie over the top left corner. Its controls stay hidden with it but can still be found by
        // name.
        p->hide();
    }
}

} // namespace kv::dialogs
