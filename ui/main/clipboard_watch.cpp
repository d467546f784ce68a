/*
 * Narrows each clipboard change down to text from another program that begins with a known URL
 * scheme, then brings the window forward and opens the add-task dialog with the trimmed text.
 */
#include "ui/main/clipboard_watch.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/settings.h"
#include "core/startup_values.h"
#include "platform/text.h"
#include "ui/main/main_window.h"
#include "ui/main/outside_urls.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {
// Texts of this many characters or fewer are never taken as URLs.
constexpr qsizetype kShortestIgnoredLength = 6;
} // namespace

void ClipboardChanged(TSurnakelmain& window) {
    if (g_WatchClipboard != 1 || MonitorClip != 1)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The application's own copies raise dataChanged too, so ownership is tested as well as the
    // switches.
    if (clipboard->ownsClipboard())
        return;
    const QString text = clipboard->text();
    // Six characters are still refused; seven go on to the scheme test.
    if (text.size() <= kShortestIgnoredLength || !BeginsWithKnownScheme(text.toStdString()))
        return;
    window.RestoreFromTray();
    Openers().ShowAddTaskForCopiedUrl(plat::Trim(text.toStdString()));
}

void InstallClipboardWatch(TSurnakelmain& window) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &window,
                     [&window] { ClipboardChanged(window); });
}

} // namespace kv::ui
