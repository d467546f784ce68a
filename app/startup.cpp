/*
 * Runs the start-up steps in one fixed order and returns either a shown main window or an exit
 * code. Most results travel through process-wide variables: the folders, the settings and the
 * language name are set before the steps that read them. The single-instance key is claimed early,
 * so a second start ends before it touches settings or data. The later early returns give the key
 * back first. Questions to the user go through Dialogs() and Openers().
 */
#include "app/startup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/locale_language.h"
#include "app/single_instance.h"
#include "core/browser_proxy_import.h"
#include "core/data_file.h"
#include "core/pending_urls.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/registry.h"
#include "tools/net/proxy_browser_import.h"
#include "tools/net/proxy_verifier.h"
#include "ui/main/main_window.h"
#include "ui/main/search_threads.h"
#include "ui/openers/dialog_openers.h"

namespace kv::app {

// Defined here and not in the header, because the unique_ptr members need the complete window and
// SingleInstance types to destroy what they hold.
StartupResult::StartupResult() = default;
StartupResult::StartupResult(StartupResult&&) noexcept = default;
StartupResult& StartupResult::operator=(StartupResult&&) noexcept = default;
StartupResult::~StartupResult() = default;

namespace {

using qtp::Dialogs;
using qtp::MsgButtons;
using qtp::MsgIcon;
using qtp::MsgResult;

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both give "/tmp".
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// The installation folder from the machine store; empty when it is not
// recorded or is not an existing folder.
std::string InstallFolderFromStore() {
    const std::optional<std::string> dir = plat::RegReadString(
        plat::RegistryRoot::LocalMachine, "\\Software\\Kestrovane", "Install Dir");
    if (!dir || dir->empty() || !plat::DirectoryExists(*dir))
        return {};
    return plat::ExcludeTrailingPathDelimiter(*dir);
}

// The data-file-missing dialog; false when the user cancelled it.
bool DataFileDialogChoseFile() {
    ui::Openers().ShowDataFileMissWin();
    return g_DataFileDialogCancelled == 0;
}

bool LoadDataFileAtStart() {
    // The counts go to zero before the load, so none from earlier in the process carries over.
    g_TaskQuan = 0;
    g_QueuedTaskQuan = 0;
    bool loaded = false;
    try {
        loaded = LoadDataFile(g_DataFileName);
    } catch (...) {
        // An exception counts as a failed load and leads to the question below instead of ending
        // the program.
        loaded = false;
    }
    if (loaded)
        return true;
    // Any answer but Yes ends start-up; after Yes the result depends only on whether the file
    // dialog was cancelled.
    if (Dialogs().boxes.Show(Text(TextId::KV21String3), "", MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return false;
    return DataFileDialogChoseFile();
}

} // namespace

StartupResult RunStartup(const StartupOptions& options) {
    StartupResult result;
    const std::string programFolder =
        options.ProgramFolder.empty() ? plat::ProgramFolder() : options.ProgramFolder;

    // 1, 2: the system and the locale's language.
    g_OsKind = 0;
    const LocaleLanguage locale =
        LocaleLanguageOf(options.NativeLanguageName.value_or(SystemNativeLanguageName()));
    g_LocaleLanguage = locale.Code;

    // 3: another instance gets the command line's URL and the activation,
    // and this process ends.
    if (options.CheckSingleInstance) {
        result.Instance =
            SingleInstance::Claim(options.Arguments.empty() ? "" : options.Arguments.front());
        if (!result.Instance) {
            result.ExitCode = 0;
            return result;
        }
    }

    // 4 to 6: the folders.
    g_WindowsDir = plat::IncludeTrailingPathDelimiter(programFolder);
    g_TempDir = TemporaryFolder();
    g_InstallDir = InstallFolderFromStore();
    if (g_InstallDir.empty()) {
        // A fixed English text, since the language file is loaded only further down.
        std::fprintf(stderr, "%s\n", kInstallFailText);
        Dialogs().boxes.Show(kInstallFailText, "", MsgButtons::Ok, MsgIcon::Error);
        result.Instance.reset();
        result.ExitCode = 1;
        return result;
    }
    plat::SetInstallFolder(g_InstallDir);

    // 7, 8: the command line's URL; the process-wide lists start empty.
    ClearPendingUrls();
    if (!options.Arguments.empty())
        SetOnlyPendingUrl(options.Arguments.front());

    // 9: the settings and the language file's name.
    LoadSettings();
    // Must follow LoadSettings(), so that the locale's choice replaces the language name in place
    // by then, and must come before LoadLanguageFile(), which uses it.
    if (FirstUse == 0)
        g_LanguageName = locale.BaseName;

    // 10: proxies and the language.
    ResetProxyTable();
    InstallBrowserProxyImport();
    InstallProxyVerifierStop();
    ImportIEProxy();
    LoadLanguageFile(programFolder, g_LanguageName, {});

    // 11, 12: the data file.
    if (!IsTaskDataFile(g_DataFileName) && !DataFileDialogChoseFile()) {
        // ExitCode keeps its 0 here and below: a user who cancels ends the program without an
        // error.
        result.Instance.reset();
        return result;
    }
    if (!LoadDataFileAtStart()) {
        result.Instance.reset();
        return result;
    }

    // 13, 14: the application's title and the main window.
    QApplication::setApplicationName(QStringLiteral("Kestrovane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrovane"));
    ui::InstallSearchThreads();
    ui::MainWindowOptions windowOptions;
    windowOptions.UrlOnCommandLine = !options.Arguments.empty();
    windowOptions.ProgramFolder = programFolder;
    // main() turns off quitting on the last closed window, so its message loop needs this call to
    // end.
    windowOptions.OnClosed = [] { QCoreApplication::quit(); };
    result.Window = std::make_unique<ui::TSurnakelmain>(std::move(windowOptions));
    result.Window->ShowAtStart();
    return result;
}

} // namespace kv::app
