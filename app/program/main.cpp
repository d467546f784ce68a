// The program: start-up, then Qt's message loop until the exit sequence
// closes the main window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/exit_signals.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "platform/qt/system_dialog_texts.h"
#include "platform/qt/ui_queue_pump.h"
#include "streaming/rm/streaming_sessions.h"
#include "ui/main/main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const kv::qtp::SystemDialogTexts dialogTexts;
    kv::qtp::InstallUiQueuePump();
    // The connection threads run the real protocol sessions: HTTP, FTP and
    // both stream recorders.
    kv::RealRecordingSessions sessions;
    kv::SetConnectionSessions(&sessions);

    kv::app::StartupOptions options;
    for (int i = 1; i < argc; ++i)
        options.Arguments.emplace_back(argv[i]);
    kv::app::StartupResult started = kv::app::RunStartup(options);
    if (!started.Window)
        return started.ExitCode;

    kv::app::ExitSignals exitSignals(*started.Window);
    QApplication::exec();
    // The single-instance socket goes, so the next start need not take it over.
    started.Instance.reset();
    // Connection threads (recordings, downloads slow to stop) may still run
    // and use the tables: the process ends here without tearing them down.
    std::fflush(nullptr);
    std::_Exit(0);
}
