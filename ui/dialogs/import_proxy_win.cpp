/*
 * Feeds the lines of a text file to a ProxyListImport and reports how many were added and how many
 * failed. FormShow applies the language and brings the window back to its short form at each
 * opening. ButtImportClick checks the path, settles the type through ProxyTypeListExit, reads the
 * file and calls RefillProxyList. With no failed line the dialog then closes; otherwise it grows
 * to show the last failed line in the memo.
 */
#include "ui/dialogs/import_proxy_win.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "core/proxy_list_lines.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {
namespace {

constexpr const char* kFormName = "ImportProxyWin";
// These fill the combo box and are also what ProxyTypeListExit compares with. They must stay in
// upper case, because the typed text is upper-cased before the comparison.
constexpr const char* kTypeItems[] = {"HTTP", "SOCKS4", "SOCKS5", "FTP", "MMS", "RTSP"};
// The label shows the count after every this many lines, and at the end.
constexpr int32_t kLinesBetweenCounts = 1024;

// Ties text-table entries to controls by name, so each name here has to match the one given to
// Named in the constructor, the spelling LabelPeoxyType included.
std::vector<i18nqt::Assignment> ImportProxyWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::g_String5_5)),
        Caption("LabelImportFile", Key(TextId::ALC001)),
        Caption("LabelPeoxyType", Key(TextId::KGC001)),
        Caption("ButtImport", Key(TextId::ABC025)),
        Caption("ButtClose", Key(TextId::KV117String37)),
    };
}

void Tell(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

} // namespace

TImportProxyWin::TImportProxyWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, ImportProxyWinTexts());
    setWindowTitle(QStringLiteral("import proxy server list"));

    LabelImportFile = Named(new QLabel(QStringLiteral("File")), "LabelImportFile");
    ImportProxyFile = Named(new QLineEdit, "ImportProxyFile");
    LabelImportFile->setBuddy(ImportProxyFile);
    ImportProxyFileBrowse = Named(new QToolButton, "ImportProxyFileBrowse");
    ImportProxyFileBrowse->setText(QStringLiteral("..."));
    LabelPeoxyType = Named(new QLabel(QStringLiteral("Proxy Type")), "LabelPeoxyType");
    ProxyTypeList = Named(new QComboBox, "ProxyTypeList");
    ProxyTypeList->setEditable(true);
    // Without NoInsert, pressing Enter in the editable box would add the typed text to the list of
    // types.
    ProxyTypeList->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kTypeItems)
        ProxyTypeList->addItem(QString::fromLatin1(item));
    // Adding the first item to an empty combo box selects it, so the choice is taken back here and
    // the dialog starts with no type.
    ProxyTypeList->setCurrentIndex(-1);
    ProxyTypeList->setEditText(QString());
    LabelPeoxyType->setBuddy(ProxyTypeList);
    ImportProxyLog = Named(new QLabel, "ImportProxyLog");
    ButtImport = Named(new QPushButton(QStringLiteral("Import")), "ButtImport");
    ButtImport->setDefault(true);
    ButtClose = Named(new QPushButton(QStringLiteral("Close")), "ButtClose");
    // Push buttons in a dialog are auto-default and take over Enter once they have the focus; with
    // this off, Close does not become the default button.
    ButtClose->setAutoDefault(false);
    ImportMemo = Named(new QPlainTextEdit, "ImportMemo");
    ImportMemo->setReadOnly(true);

    auto* fields = new QGridLayout;
    fields->addWidget(LabelImportFile, 0, 0);
    auto* file = new QHBoxLayout;
    file->setSpacing(2);
    file->addWidget(ImportProxyFile, 1);
    file->addWidget(ImportProxyFileBrowse);
    fields->addLayout(file, 0, 1);
    fields->addWidget(LabelPeoxyType, 1, 0);
    fields->addWidget(ProxyTypeList, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ImportProxyLog, 1);
    buttons->addWidget(ButtImport);
    buttons->addWidget(ButtClose);
    auto* root = new QVBoxLayout(this);
    root->addLayout(fields);
    root->addLayout(buttons);
    root->addWidget(ImportMemo, 1);
    setMinimumWidth(460);
    SetTall(false);

    connect(ImportProxyFileBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    connect(ButtImport, &QPushButton::clicked, this, [this] { ButtImportClick(); });
    connect(ButtClose, &QPushButton::clicked, this, &QDialog::reject);
    // QComboBox has no signal for losing the focus, so eventFilter watches for the event.
    ProxyTypeList->installEventFilter(this);
}

TImportProxyWin::~TImportProxyWin() = default;

void TImportProxyWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// The event is only observed: the base class result is returned, so the combo box still handles
// its own focus change.
bool TImportProxyWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ProxyTypeList && event->type() == QEvent::FocusOut)
        ProxyTypeListExit();
    return QDialog::eventFilter(watched, event);
}

// Equal minimum and maximum fix the height at 150 or 392 while the width stays free for the user
// to change.
void TImportProxyWin::SetTall(bool tall) {
    ImportMemo->setVisible(tall);
    const int height = tall ? kTallHeight : kShortHeight;
    setMinimumHeight(height);
    setMaximumHeight(height);
    resize(width(), height);
}

void TImportProxyWin::FormShow() {
    i18nqt::ApplyLanguageToForm(kFormName);
    SetTall(false);
}

// An empty text is accepted as no type. Case does not matter: "socks5" becomes "SOCKS5" for the
// comparison, matches and stays as typed, while "sock" matches nothing and is cleared.
void TImportProxyWin::ProxyTypeListExit() {
    const std::string text = plat::UpperCase(ProxyTypeList->currentText().toStdString());
    if (text.empty())
        return;
    for (const char* item : kTypeItems)
        if (text == item)
            return;
    ProxyTypeList->setCurrentIndex(-1);
    ProxyTypeList->setEditText(QString());
}

void TImportProxyWin::Browse() {
    const std::optional<std::string> chosen = qtp::Dialogs().files.OpenFile(
        "", "", "Kestrovane Data File(*.kvt)|*.kvt|" + Text(TextId::g_String5_6) + "|*.*");
    if (chosen && !chosen->empty())
        ImportProxyFile->setText(QString::fromStdString(*chosen));
}

void TImportProxyWin::ButtImportClick() {
    const std::string file = ImportProxyFile->text().toStdString();
    if (plat::Trim(file).empty()) {
        Tell(Text(TextId::KV21String12));
        ImportProxyFile->setFocus();
        return;
    }
    // A directory gets past this test on purpose of the condition; it is then treated as
    // unreadable below, and the closing message says so.
    if (!plat::FileExists(file) && !plat::DirectoryExists(file)) {
        Tell(Text(TextId::KV117String18));
        ImportProxyFile->setFocus();
        return;
    }
    ImportMemo->clear();
    // Enter can start the import while the combo box still has the focus, so its text is checked
    // here as well as on leaving.
    ProxyTypeListExit();
    ProxyListImport import(plat::Trim(ProxyTypeList->currentText().toStdString()));
    const std::string counted = Text(TextId::ABC025) + ": ";
    bool readable = !plat::DirectoryExists(file);
    if (readable) {
        std::ifstream in(plat::ToPosixPath(file), std::ios::binary);
        readable = static_cast<bool>(in);
        // A list line is seldom shorter than this many bytes.
        constexpr int64_t kShortLine = 16;
        import.Reserve(
            static_cast<size_t>(std::max<int64_t>(0, plat::FileSizeOf(file)) / kShortLine));
        std::string line;
        int32_t added = 0;
        while (readable && std::getline(in, line)) {
            // The counter moves only for lines that were added, since && stops at the first false
            // operand. The label text changes at 1024, 2048, 3072 and so on.
            if (import.AddLine(line) == ProxyLineOutcome::Added &&
                ++added % kLinesBetweenCounts == 0)
                ImportProxyLog->setText(QString::fromStdString(counted + std::to_string(added)));
        }
        // Reaching the end of the file also ends the loop, but sets only the end and fail bits.
        // bad() singles out a real read error; lines added before it still count.
        if (in.bad())
            readable = false;
    }
    std::string label = counted + std::to_string(import.Added());
    if (import.Failed() > 0) {
        label += ", failed: " + std::to_string(import.Failed());
        ImportMemo->setPlainText(QString::fromStdString("failed: " + import.LastFailedLine()));
    }
    ImportProxyLog->setText(QString::fromStdString(label));
    // Calling an empty std::function throws, so an unset callback is skipped. The refill also runs
    // after a partial failure, because other lines may have been added.
    if (RefillProxyList)
        RefillProxyList();
    // The message depends only on whether the file could be read; failed lines are reported by the
    // label and the memo.
    Tell(Text(readable ? TextId::g_String5_7 : TextId::g_String1_103));
    if (import.Failed() == 0) {
        accept();
        return;
    }
    SetTall(true);
}

} // namespace kv::dialogs
