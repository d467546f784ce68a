/*
 * Both ways out end in DownButExitClick(false) on the window. The constructor makes the pipe, then
 * its notifier, and installs the handler last, so the handler has a pipe to write to. The
 * destructor puts the default signal actions back before Watch and its notifier go; the pipe stays
 * open for a later object.
 */
#include "app/exit_signals.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "ui/main/main_window.h"

namespace kv::app {

namespace {

int g_SignalPipe[2] = {-1, -1};

extern "C" void OnExitSignal(int) {
    const char byte = 1;
    // The result is dropped: if the pipe is full, the bytes already in it wake the loop.
    [[maybe_unused]] const ssize_t written = write(g_SignalPipe[1], &byte, 1);
}

} // namespace

struct ExitSignals::Watch {
    std::unique_ptr<QSocketNotifier> Notifier;
    QMetaObject::Connection LogOut;
};

ExitSignals::ExitSignals(ui::TSurnakelmain& window) : watch_(std::make_unique<Watch>()) {
    if (g_SignalPipe[0] < 0 && pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_SignalPipe[0] = g_SignalPipe[1] = -1;
    if (g_SignalPipe[0] >= 0) {
        watch_->Notifier =
            std::make_unique<QSocketNotifier>(g_SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(watch_->Notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char bytes[16];
            // Empties the pipe, or the notifier would fire again; signals that piled up give one
            // exit. O_NONBLOCK makes the last read return -1 instead of blocking.
            while (read(g_SignalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.DownButExitClick(false);
        });
        struct sigaction action {};
        action.sa_handler = OnExitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        watch_->LogOut = QObject::connect(app, &QGuiApplication::commitDataRequest, &window,
                                          [&window] { window.DownButExitClick(false); });
    }
}

ExitSignals::~ExitSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    // Made between the application and the window, this connection would outlive Watch.
    QObject::disconnect(watch_->LogOut);
}

} // namespace kv::app
