/*
 * Lets the user edit three texts of one row in a modal dialog that is created once and reused.
 * ShowModal fills the edits, runs the dialog and copies the texts back only when it was accepted.
 * Acceptance goes through Button1Click, which keeps the dialog open until the URL passes its
 * checks.
 */
#include "ui/dialogs/multi_url_update_win.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

#include "core/task_creation.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

TMultiUrlDownloadUpdateWin::TMultiUrlDownloadUpdateWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MultiUrlDownloadUpdateWin"));
    setWindowTitle(QStringLiteral("Update"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Builds one labelled row and returns its edit. The widgets have no parent until the form
    // joins `root`, whose dialog then owns them.
    auto field = [&](const char* labelName, const char* caption, const char* name) {
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setObjectName(QString::fromLatin1(labelName));
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(label, edit);
        return edit;
    };
    Url = field("LabelUrl", "URL:", "Url");
    LocalFile = field("LabelLocalFile", "Local File:", "LocalFile");
    Memo = field("LabelMemo", "Memo:", "Memo");
    root->addLayout(form);
    std::tie(Button1, Button2) = AddButtonRow(root, "Button1", "OK", "Button2", "Cancel");
    resize(480, 140);
    // OK is not wired to accept directly, so the URL check can't be skipped; Cancel needs no
    // check.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// On Cancel `texts` stays untouched and the result is false. The edits are overwritten on each
// call, so nothing typed for an earlier row remains.
bool TMultiUrlDownloadUpdateWin::ShowModal(MultiUrlRowTexts& texts) {
    Url->setText(QString::fromStdString(texts.Url));
    Memo->setText(QString::fromStdString(texts.Memo));
    LocalFile->setText(QString::fromStdString(texts.LocalFile));
    if (exec() != QDialog::Accepted)
        return false;
    texts.Url = plat::Trim(Url->text().toStdString());
    texts.Memo = plat::Trim(Memo->text().toStdString());
    texts.LocalFile = plat::Trim(LocalFile->text().toStdString());
    return true;
}

void TMultiUrlDownloadUpdateWin::Button1Click() {
    const std::string url = plat::Trim(Url->text().toStdString());
    std::string refusal;
    // The scheme is tested first, so a URL failing both tests gets the scheme message. The text is
    // trimmed as in ShowModal, so the checked URL is the one handed back.
    if (!HasFetchedScheme(url))
        refusal = Text(TextId::g_String2_2);
    else if (UrlHasControlChars(url))
        refusal = kControlCharsMessage;
    if (!refusal.empty()) {
        ShowPlainMessage(refusal);
        Url->setFocus();
        // Returning without accept leaves exec running, and the user can correct the URL.
        return;
    }
    accept();
}

// The main window given as parent may delete the dialog. The QPointer then turns null and the next
// call makes a new one, where a plain static pointer would dangle.
TMultiUrlDownloadUpdateWin& MultiUrlUpdateWin() {
    static QPointer<TMultiUrlDownloadUpdateWin> instance;
    if (instance.isNull())
        instance = new TMultiUrlDownloadUpdateWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
