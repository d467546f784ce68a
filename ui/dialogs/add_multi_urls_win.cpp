/*
 * Turns the lines of a text box into the shared pending-URL list and tells the main window to pick
 * it up. ShowModal empties the box and keeps the clipboard watch off while exec runs. OK replaces
 * the old pending list with the lines that pass both checks, and posts the message only after the
 * list is filled, since the message itself carries no URLs.
 */
#include "ui/dialogs/add_multi_urls_win.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

#include "core/pending_urls.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/qt/form_language.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/add_task_win_texts.h"
#include "ui/dialogs/add_task_win_widgets.h"

namespace kv::dialogs {

namespace {
constexpr const char* kFormName = "AddMultiURLsWin";
}

TAddMultiURLsWin::TAddMultiURLsWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, AddMultiURLsWinTexts());
    setWindowTitle(QStringLiteral("Input URls"));
    auto* root = new QVBoxLayout(this);
    MultiURLs = new QPlainTextEdit;
    MultiURLs->setObjectName(QStringLiteral("MultiURLs"));
    MultiURLs->setLineWrapMode(QPlainTextEdit::NoWrap);
    root->addWidget(MultiURLs, 1);
    std::tie(ButtOK, ButtClose) = AddButtonRow(root, "ButtOK", "OK", "ButtClose", "Close");
    resize(520, 340);
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtClose, &QPushButton::clicked, this, &QDialog::reject);
}

int TAddMultiURLsWin::ShowModal() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    MultiURLs->clear();
    const int result = exec();
    g_WatchClipboard = 1;
    return result;
}

void TAddMultiURLsWin::ButtOKClick() {
    // The old list goes even when no new line passes; in that case it stays empty and no message
    // is posted.
    ClearPendingUrls();
    const QStringList lines = MultiURLs->toPlainText().split(QLatin1Char('\n'));
    for (const QString& text : lines) {
        const std::string line = text.toStdString();
        // Lines that fail are skipped silently, blank ones included. The control-character test
        // sees the trimmed line, but AddPendingUrl gets the line as typed.
        if (HasFetchedScheme(line) && !UrlHasControlChars(plat::Trim(line)))
            AddPendingUrl(NotifyWinInfo{line, "", "", ""});
    }
    accept();
    if (!g_PendingUrls.empty())
        GetWindowServices().PostMainMessage(WM_ADD_PENDING_URLS, 0, 0);
}

TAddMultiURLsWin& AddMultiURLsWin() {
    // The pointer turns null when the owning main window is destroyed, and the next call builds a
    // new dialog.
    static QPointer<TAddMultiURLsWin> instance;
    if (instance.isNull())
        instance = new TAddMultiURLsWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

void OpenInputUrlsDialog() {
    AddMultiURLsWin().ShowModal();
}

} // namespace kv::dialogs
