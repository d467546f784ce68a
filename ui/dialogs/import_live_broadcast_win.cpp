/*
 * Lets the user pick a broadcast pack, and a group name if wanted, and runs ImportBroadcastPack on
 * it with a progress bar. A show that the program itself causes goes through FormShow, which
 * resets the fields and sets g_WatchClipboard to 0; the matching hide sets it back to 1.
 * ButtImportClick checks the fields, turns Import and Cancel off for the length of the import,
 * then refills the broadcast tree and closes the dialog. A failed import leaves the dialog open
 * and hands its message to RefuseField.
 */
#include "ui/dialogs/import_live_broadcast_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <fstream>
#include <tuple>

#include "core/startup_values.h"
#include "live/broadcast_entry_edits.h"
#include "live/broadcast_pack.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "ImportLiveBroadcastinfomationWin";
constexpr const char* kNotAPack = "The file is not live broadcast data packet.";
constexpr const char* kNoFile = "select the file to import";
constexpr const char* kNoGroup = "please input new group";

// Whether the file's first 50 bytes can be read and begin with the magic.
bool LooksLikePack(const std::string& path) {
    // A path that cannot be opened leaves the stream failed, so the read below also answers for
    // missing files.
    std::ifstream in(plat::ToPosixPath(path), std::ios::binary);
    char head[kPackHeaderSize];
    if (!in.read(head, sizeof head))
        return false;
    // The length is given because head has no terminating zero.
    return std::string_view(head, 4) == "LBDA";
}

} // namespace

// The QPointer turns null if the dialog is ever deleted, and the next call then makes a new one
// instead of returning a dangling reference.
TImportLiveBroadcastinfomationWin& ImportLiveBroadcastinfomationWin() {
    static QPointer<TImportLiveBroadcastinfomationWin> dialog;
    if (dialog.isNull())
        dialog = new TImportLiveBroadcastinfomationWin;
    return *dialog;
}

// CustomizeWindowHint drops the default title-bar buttons and WindowTitleHint brings back just the
// title, so no close box can end the dialog in the middle of an import.
TImportLiveBroadcastinfomationWin::TImportLiveBroadcastinfomationWin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    setWindowTitle(QStringLiteral("Import Live Broadcast infomation"));
    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    ImportFileName = Named(new QLineEdit, "ImportFileName");
    ButtSelectFile = Named(new QPushButton(QStringLiteral("Select ...")), "ButtSelectFile");
    CheckNewGroup = Named(
        new QCheckBox(QStringLiteral("Import Live Broadcast Infomation to the new group below")),
        "CheckNewGroup");
    NewGroup = Named(new QLineEdit, "NewGroup");
    ImportProgressBar = Named(new QProgressBar, "ImportProgressBar");
    ImportProgressBar->setRange(0, 100);
    grid->addWidget(ImportFileName, 0, 0);
    grid->addWidget(ButtSelectFile, 0, 1);
    grid->addWidget(CheckNewGroup, 1, 0, 1, 2);
    grid->addWidget(NewGroup, 2, 0, 1, 2);
    grid->addWidget(ImportProgressBar, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    root->addLayout(grid);
    root->addStretch(1);
    std::tie(ButtImport, ButtCancel) =
        AddButtonRow(root, "ButtImport", "Import", "ButtCancel", "Cancel");
    ButtImport->setDefault(true);
    resize(440, sizeHint().height());
    connect(ButtSelectFile, &QPushButton::clicked, this, [this] { ButtSelectFileClick(); });
    connect(CheckNewGroup, &QCheckBox::clicked, this, [this] { CheckNewGroupClick(); });
    connect(ButtImport, &QPushButton::clicked, this, [this] { ButtImportClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. Running FormShow for those would wipe what the user has typed.
void TImportLiveBroadcastinfomationWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TImportLiveBroadcastinfomationWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

void TImportLiveBroadcastinfomationWin::keyPressEvent(QKeyEvent* event) {
    // Only the dialog's own buttons close it.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

// The one dialog object is used again for each import, so the fields of the previous run have to
// be cleared here.
void TImportLiveBroadcastinfomationWin::FormShow() {
    g_WatchClipboard = 0;
    ImportProgressBar->setValue(0);
    ImportFileName->clear();
    NewGroup->clear();
    CheckNewGroup->setChecked(false);
    // setChecked does not emit clicked, so the enabled state of NewGroup is brought into line by
    // hand.
    CheckNewGroupClick();
    SetButtonsEnabled(true);
}

void TImportLiveBroadcastinfomationWin::CheckNewGroupClick() {
    NewGroup->setEnabled(CheckNewGroup->isChecked());
}

void TImportLiveBroadcastinfomationWin::SetButtonsEnabled(bool on) {
    ButtImport->setEnabled(on);
    ButtCancel->setEnabled(on);
}

void TImportLiveBroadcastinfomationWin::ButtSelectFileClick() {
    const std::optional<std::string> path = qtp::Dialogs().files.OpenFile(
        "", "", "Live Broadcast data packet (*.lbd)|*.lbd|All files|*.*");
    if (!path)
        return;
    // A path typed straight into the field does not pass this test; for it the result of
    // ImportBroadcastPack decides.
    if (!LooksLikePack(*path))
        return RefuseField(kNotAPack, nullptr);
    ImportFileName->setText(QString::fromStdString(plat::Trim(*path)));
}

void TImportLiveBroadcastinfomationWin::ButtImportClick() {
    const std::string file = plat::Trim(ImportFileName->text().toStdString());
    if (file.empty())
        return RefuseField(kNoFile, ImportFileName);
    const std::string group = plat::Trim(NewGroup->text().toStdString());
    if (CheckNewGroup->isChecked() && group.empty())
        return RefuseField(kNoGroup, NewGroup);
    SetButtonsEnabled(false);
    // The import runs on this thread, so the callback handles pending events to let the bar
    // repaint. User input is held back until the normal event loop runs again, which keeps clicks
    // and keys from reaching the dialog halfway through.
    const BroadcastPackImport result = ImportBroadcastPack(file, group, [this](int32_t percent) {
        ImportProgressBar->setValue(percent);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    if (!result.Imported) {
        SetButtonsEnabled(true);
        return RefuseField(result.Error.empty() ? kNotAPack : result.Error, nullptr);
    }
    ImportProgressBar->setValue(100);
    BroadcastTree& tree = DialogBroadcastTree();
    FillBroadcastTree(tree);
    // front() on an empty list is undefined, hence the test; the first root is opened before
    // BroadcastTreeChanged announces the tree.
    if (!tree.Roots().empty())
        tree.Roots().front()->Expanded = true;
    BroadcastTreeChanged();
    SetButtonsEnabled(true);
    // Closing hides the dialog, and hideEvent then sets g_WatchClipboard back to 1.
    accept();
}

} // namespace kv::dialogs
