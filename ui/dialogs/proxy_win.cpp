/*
 * Collects the settings of one proxy server, checks them and writes them into the shared
 * g_ProxyInfo table, as an added entry or over an existing one. The caller sets ProxyWinMode, and
 * ProxyWinEntry for an edit, before the dialog shows, because FormShow reads both to fill the
 * fields. OK runs the field checks, the duplicate checks, the store and then the update of the
 * default proxies, in that order; a refused check leaves the table untouched and the dialog open.
 * Entry numbers start at 1, so 0 stands for no entry. Existing records are changed under
 * g_TaskLock.
 */
#include "ui/dialogs/proxy_win.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "core/browser_proxy_import.h"
#include "core/core_lock.h"
#include "core/proxy_list_lines.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/protected_secret.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "tools/net/proxy_verifier.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {
namespace {

constexpr const char* kFormName = "ProxyWin";
constexpr const char* kReservedName = "kviebrowserproxy";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

// Ties text keys to widgets by object name, so each string here must equal the name the
// constructor passes to Named. ProxyType1 to ProxyType6 are absent and keep the protocol names the
// constructor gives them.
std::vector<i18nqt::Assignment> ProxyWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KTitle)),
        Caption("ProxyType0", Key(TextId::Z001)),
        Caption("ButtOK", Key(TextId::KBC001)),
        Caption("ButtCancel", Key(TextId::KBC002)),
        Caption("LabeName", Key(TextId::KLC001)),
        Caption("LabeServer", Key(TextId::KLC002)),
        Caption("LabePort", Key(TextId::KLC003)),
        Caption("LabeUserName", Key(TextId::KLC004)),
        Caption("LabePassword", Key(TextId::KLC005)),
        Caption("GBoxProxyInfo", Key(TextId::KGC001)),
        Caption("Authorization", Key(TextId::KCC001)),
        Caption("HttpProxy", Key(TextId::QLC601)),
        Caption("FtpProxy", Key(TextId::QLC602)),
        Caption("MmsProxy", Key(TextId::QLC603)),
        Caption("RtspProxy", Key(TextId::QLC606)),
        Caption("UsedInMultiProxy", Key(TextId::QLVC008)),
    };
}

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

std::string PleaseInput(TextId what) {
    return Text(TextId::g_String13_1) + ":" + Text(what);
}

// Whether the stored slot of a deleted entry may take a new one: nothing
// holds its number any more.  Under g_ProxyVerifyLock.
bool SlotFree(int32_t entry) {
    const KVProxyInfo& p = g_ProxyInfo.At(entry);
    // A verifier number or use count other than 0 means the slot is still referred to by its
    // number; overwriting it would put a different proxy under that number.
    if (p.VerifierNo != 0 || p.InUseCount != 0)
        return false;
    // The verify queue holds entry numbers as decimal text, so entry 12 is looked up as "12".
    const std::string number = std::to_string(entry);
    return std::find(g_ProxyVerifyQueue.begin(), g_ProxyVerifyQueue.end(), number) ==
           g_ProxyVerifyQueue.end();
}

} // namespace

TProxyWin::TProxyWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, ProxyWinTexts());
    setWindowTitle(QStringLiteral("Proxy Server"));

    // Widgets are made without a parent here; the layouts they are added to give them one and with
    // it an owner.
    const auto label = [](const char* name, const char* text) {
        return Named(new QLabel(QString::fromLatin1(text)), name);
    };
    const auto edit = [](const char* name) { return Named(new QLineEdit, name); };
    const auto check = [](const char* name, const char* text) {
        return Named(new QCheckBox(QString::fromLatin1(text)), name);
    };
    LabeName = label("LabeName", "Name");
    ProxyName = edit("ProxyName");
    LabeName->setBuddy(ProxyName);
    GBoxProxyInfo = Named(new QGroupBox(QStringLiteral("Proxy Type")), "GBoxProxyInfo");
    // Both arrays, like ProxyType itself, are indexed by the PROXY_TYPE value, so their order must
    // follow those values.
    static const char* kTypeNames[] = {"ProxyType0", "ProxyType1", "ProxyType2", "ProxyType3",
                                       "ProxyType4", "ProxyType5", "ProxyType6"};
    static const char* kTypeTexts[] = {
        "direct connection", "SOCKS4", "SOCKS5", "HTTP", "FTP", "MMS", "RTSP"};
    auto* types = new QGridLayout;
    for (int32_t t = 0; t < 7; ++t) {
        ProxyType[static_cast<size_t>(t)] =
            Named(new QRadioButton(QString::fromLatin1(kTypeTexts[t])), kTypeNames[t]);
        // Types 1 to 6 fill two rows of three: type 1 goes to row 0, column 0, type 4 to row 1,
        // column 0 and type 6 to row 1, column 2.
        if (t > 0)
            types->addWidget(ProxyType[static_cast<size_t>(t)], (t - 1) / 3, (t - 1) % 3);
        // clicked is emitted for user action but not by setChecked, so code that checks a button
        // must call TypeClicked itself, as FormShow does.
        connect(ProxyType[static_cast<size_t>(t)], &QRadioButton::clicked, this,
                [this, t] { TypeClicked(t); });
    }
    // The button for a direct connection is in no layout, so it needs the dialog as its parent to
    // be owned. It stays hidden but can still be checked, which is how FormShow marks an entry of
    // that type.
    ProxyType[0]->setParent(this);
    ProxyType[0]->hide();
    LabeServer = label("LabeServer", "Server");
    ProxyServer = edit("ProxyServer");
    LabePort = label("LabePort", "Port");
    ProxyPort = edit("ProxyPort");
    Authorization = check("Authorization", "Authorization");
    LabeUserName = label("LabeUserName", "UserName");
    AuthUserName = edit("AuthUserName");
    LabePassword = label("LabePassword", "Password");
    AuthPassword = edit("AuthPassword");
    AuthPassword->setEchoMode(QLineEdit::Password);
    HttpProxy = check("HttpProxy", "HTTP Default");
    FtpProxy = check("FtpProxy", "FTP Default");
    MmsProxy = check("MmsProxy", "MMS Default");
    RtspProxy = check("RtspProxy", "RTSP Default");
    UsedInMultiProxy = check("UsedInMultiProxy", "Used in multi-proxies");

    auto* group = new QVBoxLayout(GBoxProxyInfo);
    group->addLayout(types);
    auto* fields = new QGridLayout;
    fields->addWidget(LabeServer, 0, 0);
    fields->addWidget(ProxyServer, 0, 1);
    fields->addWidget(LabePort, 0, 2);
    fields->addWidget(ProxyPort, 0, 3);
    fields->addWidget(Authorization, 1, 0, 1, 4);
    fields->addWidget(LabeUserName, 2, 0);
    fields->addWidget(AuthUserName, 2, 1, 1, 3);
    fields->addWidget(LabePassword, 3, 0);
    fields->addWidget(AuthPassword, 3, 1, 1, 3);
    fields->setColumnStretch(1, 1);
    group->addLayout(fields);

    auto* name = new QHBoxLayout;
    name->addWidget(LabeName);
    name->addWidget(ProxyName, 1);
    auto* defaults = new QGridLayout;
    defaults->addWidget(HttpProxy, 0, 0);
    defaults->addWidget(FtpProxy, 0, 1);
    defaults->addWidget(MmsProxy, 1, 0);
    defaults->addWidget(RtspProxy, 1, 1);
    defaults->addWidget(UsedInMultiProxy, 2, 0, 1, 2);
    auto* root = new QVBoxLayout(this);
    root->addLayout(name);
    root->addWidget(GBoxProxyInfo);
    root->addLayout(defaults);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "&Ok", "ButtCancel", "&Cancel");
    ButtOK->setDefault(true);

    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Authorization, &QCheckBox::clicked, this, [this] { AuthorizationClicked(); });
}

TProxyWin::~TProxyWin() = default;

void TProxyWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Running FormShow for them would wipe what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void TProxyWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Only a real hide ends the dialog's hold on the clipboard watch; minimizing it sends a
    // spontaneous event and leaves the watch off.
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

// Switches a field on or off and paints its background to match: white when enabled, the button
// colour when not.
void TProxyWin::SetFieldEnabled(QWidget* field, bool enabled) {
    field->setEnabled(enabled);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, enabled ? QColor(Qt::white) : palette.color(QPalette::Button));
    field->setPalette(palette);
}

// Scans from type 0 upward, so the lowest checked button decides. SOCKS4 is the fallback when none
// is checked, the same type FormShow starts with.
int32_t TProxyWin::CheckedType() const {
    for (int32_t t = 0; t < 7; ++t)
        if (ProxyType[static_cast<size_t>(t)]->isChecked())
            return t;
    return PROXY_TYPE_SOCKS4;
}

// Brings the fields in line with a type. A direct connection needs no address and no login, so
// both groups go off; the texts in them are kept.
void TProxyWin::TypeClicked(int32_t type) {
    const bool address = type != PROXY_TYPE_DIRECT;
    SetFieldEnabled(ProxyServer, address);
    SetFieldEnabled(ProxyPort, address);
    Authorization->setEnabled(address);
    const bool login = address && Authorization->isChecked();
    SetFieldEnabled(AuthUserName, login);
    // SOCKS4 carries a user name but no password, so the password field stays off for it even with
    // authorization ticked.
    SetFieldEnabled(AuthPassword, login && type != PROXY_TYPE_SOCKS4);
    if (ProxyWinMode == 0)
        ProxyName->setReadOnly(false);
}

void TProxyWin::AuthorizationClicked() {
    const bool on = Authorization->isChecked();
    SetFieldEnabled(AuthUserName, on);
    SetFieldEnabled(AuthPassword, on && !ProxyType[PROXY_TYPE_SOCKS4]->isChecked());
}

// Resets the fields for each showing, then loads the entry in edit mode. The dialog object may be
// shown more than once, so leftovers of the previous use must go first.
void TProxyWin::FormShow() {
    g_WatchClipboard = 0;
    // Cleared before any input, so a cancelled dialog reports 0 through AddedEntry and not the
    // entry of an earlier showing.
    added_ = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    for (QLineEdit* field : {ProxyName, ProxyServer, ProxyPort, AuthUserName, AuthPassword})
        field->clear();
    ProxyType[PROXY_TYPE_SOCKS4]->setChecked(true);
    for (QCheckBox* box : {HttpProxy, FtpProxy, MmsProxy, RtspProxy})
        box->setChecked(false);
    Authorization->setChecked(false);
    TypeClicked(PROXY_TYPE_SOCKS4);
    // Entries are numbered 1 to Count(); with a number outside that range nothing is loaded and
    // the name, address and login fields stay blank.
    if (ProxyWinMode == 1 && ProxyWinEntry > 0 && ProxyWinEntry <= g_ProxyInfo.Count()) {
        KVProxyInfo p;
        {
            // The record is copied under the lock and the widgets are filled from the copy, so the
            // lock is not held during interface work.
            CoreLockGuard lock(g_TaskLock);
            p = g_ProxyInfo.At(ProxyWinEntry);
        }
        ProxyName->setText(Q(p.Name));
        ProxyServer->setText(Q(p.Server));
        ProxyPort->setText(QString::number(p.Port));
        // The type indexes ProxyType, so a stored value outside 0 to PROXY_TYPE_RTSP is turned
        // into 0 before it is used.
        const int32_t type = p.Type >= 0 && p.Type <= PROXY_TYPE_RTSP ? p.Type : 0;
        ProxyType[static_cast<size_t>(type)]->setChecked(true);
        // Must come before TypeClicked, which reads this box to decide whether the login fields
        // are enabled.
        Authorization->setChecked(p.Authorization == 1);
        TypeClicked(type);
        if (p.Authorization == 1) {
            AuthUserName->setText(Q(plat::Trim(p.User)));
            AuthPassword->setText(Q(p.Password));
        }
        HttpProxy->setChecked(p.HttpDefault != 0);
        FtpProxy->setChecked(p.FtpDefault != 0);
        MmsProxy->setChecked(p.MmsDefault != 0);
        RtspProxy->setChecked(p.RtspDefault != 0);
        UsedInMultiProxy->setChecked(p.UsedInMultiProxy != 0);
    }
    ProxyName->setFocus();
}

// Always returns false, so a check can end with "return Refuse(...)" and pass the refusal on to
// its caller.
bool TProxyWin::Refuse(const std::string& text, QWidget* field) {
    Tell(text);
    field->setFocus();
    return false;
}

// Checks in the order name, server, port, then lengths and characters, and stops at the first
// fault so that the user sees one message at a time. The port is handed back through the last
// parameter and counts only when the result is true.
bool TProxyWin::FieldsAccepted(const std::string& name, const std::string& server,
                               const std::string& portText, int32_t& port) {
    if (name.empty())
        return Refuse(PleaseInput(TextId::g_String13_2), ProxyName);
    if (CheckedType() == PROXY_TYPE_DIRECT) {
        // No proxy: server and port take no input and are kept as they are.
        port = ProxyPortOf(portText);
        return FieldsFit(name, server);
    }
    if (server.empty())
        return Refuse(PleaseInput(TextId::g_String13_3), ProxyServer);
    if (portText.empty())
        return Refuse(PleaseInput(TextId::g_String13_4), ProxyPort);
    int32_t number = 0;
    // Text that is not an integer gets its own message here; a number that ProxyPortOf answers
    // with 0 is refused below with the permitted range.
    if (!plat::TryStrToInt(portText, number))
        return Refuse(Text(TextId::g_String13_6), ProxyPort);
    port = ProxyPortOf(portText);
    if (port == 0)
        return Refuse("<port> must be a number from 1 to 65535", ProxyPort);
    return FieldsFit(name, server);
}

// ProxyFieldFault answers with the name of the offending field, or an empty string when all four
// fit. That word picks both the widget to focus and the rule to show, as in "<server> must be at
// most 255 bytes, without blanks or control characters".
bool TProxyWin::FieldsFit(const std::string& name, const std::string& server) {
    // The user name is trimmed just as it is when stored, while the password is taken as typed,
    // since blanks at its ends may belong to it.
    const std::string fault =
        ProxyFieldFault(name, server, plat::Trim(S(AuthUserName->text())), S(AuthPassword->text()));
    if (fault.empty())
        return true;
    QWidget* field = fault == "name"     ? static_cast<QWidget*>(ProxyName)
                     : fault == "server" ? static_cast<QWidget*>(ProxyServer)
                     : fault == "user"   ? static_cast<QWidget*>(AuthUserName)
                                         : static_cast<QWidget*>(AuthPassword);
    const char* rule = fault == "server"
                           ? " must be at most 255 bytes, without blanks or control characters"
                           : " must be at most 255 bytes, without control characters";
    return Refuse("<" + fault + ">" + rule, field);
}

// Keeps at most one default per protocol by taking from the other entries each default that this
// entry holds. If it holds HTTP but not FTP, the others lose HttpDefault and keep their
// FtpDefault. The entry must already be stored, because its flags are read from the table.
void TProxyWin::ClearOtherDefaults(int32_t entry) {
    CoreLockGuard lock(g_TaskLock);
    const KVProxyInfo& held = g_ProxyInfo.At(entry);
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        if (n == entry)
            continue;
        KVProxyInfo& other = g_ProxyInfo.At(n);
        if (held.HttpDefault != 0)
            other.HttpDefault = 0;
        if (held.FtpDefault != 0)
            other.FtpDefault = 0;
        if (held.MmsDefault != 0)
            other.MmsDefault = 0;
        if (held.RtspDefault != 0)
            other.RtspDefault = 0;
    }
}

// Everything that can refuse the input runs before the first write. Past the store, the only
// message left is a notice about the password, and it does not undo anything.
void TProxyWin::ButtOKClick() {
    const std::string name = plat::Trim(S(ProxyName->text()));
    // The comparison is made on the lower-case name, so the reserved name is refused in any
    // mixture of cases.
    if (plat::LowerCase(name) == kReservedName) {
        Refuse("<KVIEBrowserProxy> is reserved by kestrovane, please use other name", ProxyName);
        return;
    }
    const std::string server = plat::Trim(S(ProxyServer->text()));
    int32_t port = 0;
    if (!FieldsAccepted(name, server, plat::Trim(S(ProxyPort->text())), port))
        return;

    KVProxyInfo entry;
    entry.Name = name;
    entry.Type = CheckedType();
    entry.Server = server;
    entry.Port = port;
    entry.Authorization = Authorization->isChecked() ? 1 : 0;
    // Without authorization the login is stored empty, even if text remains in the disabled
    // fields.
    entry.User = entry.Authorization == 1 ? plat::Trim(S(AuthUserName->text())) : "";
    entry.Password = entry.Authorization == 1 ? S(AuthPassword->text()) : "";
    entry.HttpDefault = HttpProxy->isChecked() ? 1 : 0;
    entry.FtpDefault = FtpProxy->isChecked() ? 1 : 0;
    entry.MmsDefault = MmsProxy->isChecked() ? 1 : 0;
    entry.RtspDefault = RtspProxy->isChecked() ? 1 : 0;
    entry.UsedInMultiProxy = UsedInMultiProxy->isChecked() ? 1 : 0;

    int32_t target = 0;
    const int32_t count = g_ProxyInfo.Count();
    if (ProxyWinMode == 0) {
        // The first entry of that name decides: a deleted one lends its
        // slot, a live one refuses the name.
        int32_t reuse = 0;
        for (int32_t n = 1; n <= count; ++n) {
            const KVProxyInfo& p = g_ProxyInfo.At(n);
            if (p.Name != name)
                continue;
            if (p.State != PROXY_STATE_DELETED) {
                Refuse(name + ":" + Text(TextId::g_String13_7), ProxyName);
                return;
            }
            reuse = n;
            break;
        }
        if (!FindProxyName(entry.Type, server, port).empty()) {
            Refuse("this server and port is exist", ProxyServer);
            return;
        }
        bool stored = false;
        if (reuse > 0) {
            // The slot is tested and overwritten under one hold of g_ProxyVerifyLock, so its
            // number cannot enter the verify queue in between. g_TaskLock is taken second; code
            // that needs both must keep this order, or two threads could block each other.
            std::lock_guard verify(g_ProxyVerifyLock);
            if (SlotFree(reuse)) {
                CoreLockGuard lock(g_TaskLock);
                // Replaces the whole record, so the deleted state and the other leftovers of the
                // old entry give way to the values of a fresh one.
                g_ProxyInfo.At(reuse) = entry;
                target = reuse;
                stored = true;
            }
        }
        // Reached with nothing stored when no deleted entry has the name or when its slot is still
        // held; the entry then goes into a new slot.
        if (!stored)
            target = g_ProxyInfo.Append(entry);
        if (target == 0)
            return;
        added_ = target;
    } else {
        if (ProxyWinEntry <= 0 || ProxyWinEntry > count)
            return;
        // The edited entry is left out of the comparison, otherwise saving it under an unchanged
        // name would be refused as a duplicate.
        for (int32_t n = 1; n <= count; ++n) {
            if (n != ProxyWinEntry && g_ProxyInfo.At(n).Name == name) {
                Refuse(name + ":" + Text(TextId::g_String13_7), ProxyName);
                return;
            }
        }
        target = ProxyWinEntry;
        CoreLockGuard lock(g_TaskLock);
        KVProxyInfo& p = g_ProxyInfo.At(target);
        // Copied field by field and not as a whole record, because State, VerifierNo and
        // InUseCount belong to the running entry and must survive the edit.
        p.Name = entry.Name;
        p.Type = entry.Type;
        p.Server = entry.Server;
        p.Port = entry.Port;
        p.Authorization = entry.Authorization;
        p.User = entry.User;
        p.Password = entry.Password;
        p.HttpDefault = entry.HttpDefault;
        p.FtpDefault = entry.FtpDefault;
        p.MmsDefault = entry.MmsDefault;
        p.RtspDefault = entry.RtspDefault;
        p.UsedInMultiProxy = entry.UsedInMultiProxy;
    }
    g_TaskDataChanged = 1;
    {
        // The default proxies are kept by name, so this also carries a rename: if an entry with
        // HTTP ticked changes from "a" to "b", g_DefaultHttpProxy becomes "b".
        CoreLockGuard lock(g_TaskLock);
        if (entry.HttpDefault != 0)
            g_DefaultHttpProxy = name;
        if (entry.FtpDefault != 0)
            g_DefaultFtpProxy = name;
        if (entry.MmsDefault != 0)
            g_DefaultMmsProxy = name;
        if (entry.RtspDefault != 0)
            g_DefaultRtspProxy = name;
    }
    // Each flag is 0 or 1, so the sum is 0 exactly when no default is ticked.
    const bool anyDefault =
        entry.HttpDefault + entry.FtpDefault + entry.MmsDefault + entry.RtspDefault != 0;
    // With no default ticked ClearOtherDefaults would change nothing, so a plain add skips both
    // calls; an edit makes them in every case.
    if (ProxyWinMode == 1 || anyDefault) {
        ClearOtherDefaults(target);
        ImportIEProxy();
    }
    if (!entry.Password.empty()) {
        // A trial run: the protected text is dropped and only the success flag is used, to warn
        // the user now. The entry is already in the table and stays there either way.
        bool ok = false;
        plat::ProtectSecret(entry.Password, &ok);
        if (!ok)
            Tell("The password cannot be stored protected; it is kept for this run only");
    }
    accept();
}

} // namespace kv::dialogs
