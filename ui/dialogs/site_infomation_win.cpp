/*
 * Fills one reused modal dialog from a site-manager entry and writes the input back to the table.
 * An opener sets SiteEditMode with SiteIndex or PresetHost, then exec() leads through showEvent to
 * FormShow, which loads the controls. The protocol pages are built from kGroups and their controls
 * are found again by object name, so the constructor, the lookups and the language list have to
 * use the same names. OK goes to StoreEntry or AddEntry, which both collect the input with
 * ReadControls and change the table under g_TaskLock.
 */
#include "ui/dialogs/site_infomation_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <string_view>

#include "core/site_tables.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/site_infomation_win_texts.h"

namespace kv::dialogs {

namespace {

TSiteInfomationWin* g_Instance = nullptr;

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// The controls of one protocol group.
struct GroupControls {
    // Picks the matching part of an entry through TSiteManagerInfo::Group. The strings that follow
    // are object names, except limitCaption, which is the check box's built-in text.
    SiteGroup group;
    const char* panel;
    const char* limit;
    const char* limitCaption;
    const char* maxConn;
    const char* login;
    const char* userLabel;
    const char* user;
    const char* passwordLabel;
    const char* password;
};

// The constructor adds one page for each row in this order, so row 0 becomes page 2, row 1 page 3
// and row 2 page 4. Reordering the rows means reordering SitePage as well.
constexpr std::array<GroupControls, 3> kGroups = {{
    {SiteGroup::Http, "HTTPPanel", "CBoxLimitedConnections",
     "Limit HTTP simultaneous connections number", "SiteMaxConnQuan", "SiteLogin", "labelUserName",
     "SiteUser", "LabelPassword", "SitePassword"},
    {SiteGroup::Ftp, "FTPPanel", "CBoxLimitedFTPConnections",
     "Limit FTP simultaneous connections number", "SiteFTPMaxConnQuan", "SiteFTPLogin",
     "labelFTPUserName", "SiteFTPUser", "labelFTPPassword", "SiteFTPPassword"},
    {SiteGroup::Stream, "MMSPanel", "CBoxLimitedMMSConnections",
     "Limit MMS/RTSP simultaneous connections number", "SiteMMSMaxConnQuan", "SiteMMSLogin",
     "labelMMSUserName", "SiteMMSUser", "labelMMSPassword", "SiteMMSPassword"},
}};

// Page numbers of the tree nodes.
enum SitePage { kIntroPage = 0, kGeneralPage, kHttpPage, kFtpPage, kMmsPage };

// Greys the background of a disabled field by giving it the application's button colour. setColor
// without a colour group changes the active, inactive and disabled states together, so the grey
// also shows while the widget is disabled.
void SetWindowColour(QWidget* w, bool enabled) {
    w->setEnabled(enabled);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base,
                     QApplication::palette().color(enabled ? QPalette::Base : QPalette::Button));
    w->setPalette(palette);
}

// The host text without a leading "http://", "mmst://", "mmsu://", "ftp://"
// or "mms://" (any letter case); other schemes stay.
std::string WithoutFetchScheme(const std::string& text) {
    const std::string trimmed = plat::Trim(text);
    for (const std::string_view scheme : {"HTTP://", "MMST://", "MMSU://", "FTP://", "MMS://"})
        if (plat::StartsText(scheme, trimmed))
            return trimmed.substr(scheme.size());
    return trimmed;
}

} // namespace

TSiteInfomationWin::TSiteInfomationWin(QWidget* parent) : QDialog(parent) {
    setObjectName(Q("SiteInfomationWin"));
    registration_ = i18nqt::RegisterForm("SiteInfomationWin", this);
    i18nqt::RegisterFormAssignments("SiteInfomationWin", SiteInfomationWinTexts());
    setWindowTitle(Q("Properties"));
    setModal(true);
    setFixedSize(520, 330);

    siteTree_ = Named(new QTreeWidget(this), "SiteTree");
    siteTree_->setHeaderHidden(true);
    siteTree_->setFixedWidth(140);
    auto* root = new QTreeWidgetItem(siteTree_, {Q("Site Infomation")});
    // The node carries its page number as user data; SiteTreeChange hands it to the page stack, so
    // the node texts can be translated freely.
    root->setData(0, Qt::UserRole, kIntroPage);
    // General has to stay first, since FormShow opens an edit on child 0 of the root.
    const std::pair<const char*, int> children[] = {
        {"General", kGeneralPage}, {"HTTP", kHttpPage}, {"FTP", kFtpPage}, {"MMS/RTSP", kMmsPage}};
    for (const auto& [text, page] : children)
        (new QTreeWidgetItem(root, {Q(text)}))->setData(0, Qt::UserRole, page);
    titlePanel_ = Named(new QLabel(this), "TitlePanel");
    titlePanel_->setFrameShape(QFrame::StyledPanel);
    titlePanel_->setFixedHeight(24);
    // The stack numbers its pages in the order they are added, so the addWidget calls below have
    // to follow SitePage.
    pages_ = Named(new QStackedWidget(this), "SitePages");

    auto* intro = Named(new QWidget(pages_), "SitePanel");
    auto* introLayout = new QVBoxLayout(intro);
    auto* memo = Named(
        new QLabel(
            Q("Site Manager is a tool that allow you to specify downloading properties (such as "
              "login "
              "and password, maximum allowed connections, etc.) for any server you are downloading "
              "from."),
            intro),
        "AllSiteMemo");
    memo->setWordWrap(true);
    introLayout->addWidget(memo);
    introLayout->addStretch();
    pages_->addWidget(intro);

    auto* general = Named(new QWidget(pages_), "GeneralPanel");
    auto* g = new QGridLayout(general);
    g->addWidget(Named(new QLabel(Q("Host"), general), "LabelSiteHost"), 0, 0);
    g->addWidget(Named(new QLineEdit(general), "SiteHost"), 0, 1);
    g->addWidget(Named(new QLabel(Q("Memo"), general), "LabelSiteMemo"), 1, 0, Qt::AlignTop);
    g->addWidget(Named(new QPlainTextEdit(general), "SiteMemo"), 1, 1);
    pages_->addWidget(general);

    for (const GroupControls& c : kGroups) {
        auto* panel = Named(new QWidget(pages_), c.panel);
        auto* grid = new QGridLayout(panel);
        grid->addWidget(Named(new QCheckBox(Q(c.limitCaption), panel), c.limit), 0, 0, 1, 2);
        auto* spin = Named(new QSpinBox(panel), c.maxConn);
        spin->setRange(1, 10);
        grid->addWidget(spin, 1, 1);
        grid->addWidget(Named(new QCheckBox(Q("Login Server"), panel), c.login), 2, 0, 1, 2);
        grid->addWidget(Named(new QLabel(Q("User"), panel), c.userLabel), 3, 0);
        grid->addWidget(Named(new QLineEdit(panel), c.user), 3, 1);
        grid->addWidget(Named(new QLabel(Q("Key"), panel), c.passwordLabel), 4, 0);
        auto* password = Named(new QLineEdit(panel), c.password);
        password->setEchoMode(QLineEdit::Password);
        grid->addWidget(password, 4, 1);
        grid->setRowStretch(5, 1);
        pages_->addWidget(panel);
        // findChild searches the whole tree below the dialog, so it finds the box through pages_
        // and panel. toggled also fires when FormShow changes a box, which is harmless because
        // SyncGroups alters only enabled states and colours.
        connect(Control<QCheckBox>(c.limit), &QCheckBox::toggled, this, [this] { SyncGroups(); });
        connect(Control<QCheckBox>(c.login), &QCheckBox::toggled, this, [this] { SyncGroups(); });
    }

    auto* ok = Named(new QPushButton(Q("OK"), this), "ButtOK");
    auto* cancel = Named(new QPushButton(Q("Cancel"), this), "ButtCancel");
    ok->setDefault(true);
    auto* right = new QVBoxLayout();
    right->addWidget(titlePanel_);
    right->addWidget(pages_, 1);
    auto* top = new QHBoxLayout();
    top->addWidget(siteTree_);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(buttons);

    connect(siteTree_, &QTreeWidget::currentItemChanged, this, [this] { SiteTreeChange(); });
    connect(Control<QLineEdit>("SiteHost"), &QLineEdit::editingFinished, this,
            [this] { SiteHostExit(); });
    connect(ok, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The parent counts only for the call that creates the window; later calls return that same
// window, whatever parent they pass.
TSiteInfomationWin& TSiteInfomationWin::Instance(QWidget* parent) {
    if (g_Instance == nullptr) {
        g_Instance = new TSiteInfomationWin(parent);
        // If the window is deleted, for instance together with its parent, the pointer is cleared
        // and the next call builds a new one.
        connect(g_Instance, &QObject::destroyed, [] { g_Instance = nullptr; });
    }
    return *g_Instance;
}

int TSiteInfomationWin::OpenToEdit(QWidget* parent, int32_t entry) {
    TSiteInfomationWin& win = Instance(parent);
    // The mode and the entry number have to be set before exec(), because FormShow reads them
    // while the dialog is being shown.
    win.SiteEditMode = 1;
    win.SiteIndex = entry;
    return win.exec();
}

int TSiteInfomationWin::OpenToAdd(QWidget* parent, const std::string& host) {
    TSiteInfomationWin& win = Instance(parent);
    // SiteIndex may still hold the number of an earlier edit; adding takes nothing from that
    // entry.
    win.SiteEditMode = 0;
    win.PresetHost = host;
    return win.exec();
}

void TSiteInfomationWin::OpenForUrl(QWidget* parent, const std::string& url,
                                    const std::string& question) {
    const int32_t entry = FindSiteByHost(url);
    // Entry numbers start at 1, so a positive result names an existing entry and 0 leads to the
    // question.
    if (entry > 0) {
        OpenToEdit(parent, entry);
        return;
    }
    if (qtp::Dialogs().boxes.Show(question, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) !=
        qtp::MsgResult::Yes)
        return;
    std::string protocol, user, password, host, port, path;
    // SplitUrl fills all the parts, but just the host goes on to the dialog; a login contained in
    // the URL is not carried over.
    SplitUrl(url, protocol, user, password, host, port, path);
    OpenToAdd(parent, host);
}

void TSiteInfomationWin::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading the controls then would throw away what the user has typed.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TSiteInfomationWin::done(int result) {
    // accept(), reject() and the window's close button end in done(), so this one line keeps a
    // proposed host from turning up in a later add.
    PresetHost.clear();
    QDialog::done(result);
}

void TSiteInfomationWin::FormShow() {
    i18nqt::ApplyLanguageToForm("SiteInfomationWin");
    QTreeWidgetItem* root = siteTree_->topLevelItem(0);
    root->setExpanded(true);
    const TSiteManagerInfo* entry = SiteIndex >= 1 ? g_SiteManagerInfo.Find(SiteIndex) : nullptr;
    if (SiteEditMode == 1) {
        // An edit opens on the General page with the host; an add opens on the introduction
        // instead.
        siteTree_->setCurrentItem(root->child(0));
        if (entry != nullptr) {
            Control<QLineEdit>("SiteHost")->setText(QString::fromStdString(entry->Host));
            Control<QPlainTextEdit>("SiteMemo")->setPlainText(QString::fromStdString(entry->Memo));
            for (const GroupControls& c : kGroups) {
                const TSiteGroupInfo& info = entry->Group(c.group);
                // The flags are integers and just the value 1 counts as on. Any other value shows
                // as unchecked and is stored as 0 by the next OK.
                Control<QCheckBox>(c.login)->setChecked(info.Login == 1);
                Control<QLineEdit>(c.user)->setText(QString::fromStdString(info.User));
                Control<QLineEdit>(c.password)->setText(QString::fromStdString(info.Password));
                Control<QCheckBox>(c.limit)->setChecked(info.LimitFlag == 1);
                // The spin box limits the value to its range of 1 to 10, so a stored 0 shows as 1,
                // and OK then stores 1.
                Control<QSpinBox>(c.maxConn)->setValue(info.MaxConnections);
            }
        }
    } else {
        siteTree_->setCurrentItem(root);
        Control<QLineEdit>("SiteHost")->setText(QString::fromStdString(PresetHost));
        Control<QPlainTextEdit>("SiteMemo")->clear();
        for (const GroupControls& c : kGroups) {
            Control<QCheckBox>(c.login)->setChecked(false);
            Control<QLineEdit>(c.user)->clear();
            Control<QLineEdit>(c.password)->clear();
            // Only FTP starts limited, to one connection.
            Control<QCheckBox>(c.limit)->setChecked(c.group == SiteGroup::Ftp);
            Control<QSpinBox>(c.maxConn)->setValue(1);
        }
    }
    // Both calls are needed although signals are connected: setChecked and setCurrentItem emit
    // nothing when the state stays the same. A first add would otherwise leave the unchecked
    // groups' fields enabled, and a reopened dialog could keep a title in the previous language.
    SyncGroups();
    SiteTreeChange();
    siteTree_->setFocus();
}

void TSiteInfomationWin::SiteTreeChange() {
    QTreeWidgetItem* item = siteTree_->currentItem();
    // The tree may have no current item; page and title then stay as they are.
    if (item == nullptr)
        return;
    pages_->setCurrentIndex(item->data(0, Qt::UserRole).toInt());
    titlePanel_->setText(QStringLiteral("   ") + item->text(0));
}

// The login box governs the user and password fields, and the limit box governs the connection
// count. Unchecking a box leaves the values in place, so checking it again brings them back.
void TSiteInfomationWin::SyncGroups() {
    for (const GroupControls& c : kGroups) {
        const bool login = Control<QCheckBox>(c.login)->isChecked();
        SetWindowColour(Control<QWidget>(c.user), login);
        SetWindowColour(Control<QWidget>(c.password), login);
        SetWindowColour(Control<QWidget>(c.maxConn), Control<QCheckBox>(c.limit)->isChecked());
    }
}

void TSiteInfomationWin::SiteHostExit() {
    auto* host = Control<QLineEdit>("SiteHost");
    host->setText(QString::fromStdString(WithoutFetchScheme(host->text().toStdString())));
}

void TSiteInfomationWin::ButtOKClick() {
    if (SiteEditMode == 1) {
        StoreEntry();
        accept();
        return;
    }
    // After a failed add the dialog stays open with the input intact, so the user can correct it.
    if (AddEntry())
        accept();
}

// Edit mode: the entry takes every control; its proxy names, ID and live
// counters stay.
void TSiteInfomationWin::StoreEntry() {
    if (SiteIndex < 1)
        return;
    CoreLockGuard guard(g_TaskLock); // connections read logins under it
    // Looked up afresh under the lock instead of keeping FormShow's pointer, which was obtained
    // before the user spent time in the dialog.
    TSiteManagerInfo* entry = g_SiteManagerInfo.Find(SiteIndex);
    if (entry == nullptr)
        return;
    ReadControls(*entry);
}

// The host, memo and every group's limit and login from the controls.
void TSiteInfomationWin::ReadControls(TSiteManagerInfo& entry) const {
    entry.Host = plat::Trim(Control<QLineEdit>("SiteHost")->text().toStdString());
    entry.Memo = plat::Trim(Control<QPlainTextEdit>("SiteMemo")->toPlainText().toStdString());
    for (const GroupControls& c : kGroups) {
        TSiteGroupInfo& info = entry.Group(c.group);
        info.LimitFlag = Control<QCheckBox>(c.limit)->isChecked() ? 1 : 0;
        info.MaxConnections = Control<QSpinBox>(c.maxConn)->value();
        info.Login = Control<QCheckBox>(c.login)->isChecked() ? 1 : 0;
        // User and password are stored as typed, without the trim that host and memo get. They are
        // read even when the login box is off, so a disabled login keeps its data.
        info.User = Control<QLineEdit>(c.user)->text().toStdString();
        info.Password = Control<QLineEdit>(c.password)->text().toStdString();
    }
}

bool TSiteInfomationWin::AddEntry() {
    const std::string host = plat::Trim(Control<QLineEdit>("SiteHost")->text().toStdString());
    // Returns false after the message, so a check can report and leave AddEntry in one statement.
    auto refuse = [](TextId text) {
        qtp::Dialogs().boxes.Show(Text(text), "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
        return false;
    };
    if (host.empty())
        return refuse(TextId::KV33String7);
    TSiteManagerInfo entry;
    // The controls are read before the lock is taken, which keeps the locked part down to the
    // lookup and the append.
    ReadControls(entry);
    int32_t number = 0;
    bool exists = false;
    {
        CoreLockGuard guard(g_TaskLock); // connections look entries up under it
        // Lookup and append share one hold of the lock. If it were released between them, another
        // thread could add the same host and the table would have it twice.
        exists = FindSiteByHost(host) != 0;
        if (!exists)
            number = g_SiteManagerInfo.Append(std::move(entry));
    }
    // The message waits until the lock is released; a modal box shown while holding it would block
    // the threads that need it until the user answers.
    if (exists)
        return refuse(TextId::g_String23_2);
    if (number == 0)
        return false; // the table is full
    // Null means there is no options dialog whose site list would need the new row.
    if (TKVPropertiesWin* options = TKVPropertiesWin::Existing())
        options->AppendSiteRow(number);
    return true;
}

} // namespace kv::dialogs
