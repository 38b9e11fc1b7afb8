/*
 * Off Windows, turns termination signals into a normal window close with a self-pipe. The handler
 * writes one byte to a socket pair, and a socket notifier on the event loop reads it and closes
 * the window.
 */
#include "quit_signals.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
void closeWindowOnQuitSignals(QWidget*) {}
#else

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: hand the signal to the event loop.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void closeWindowOnQuitSignals(QWidget* window) {
    // A second call returns early because the pair is already open. If socketpair fails, no
    // handlers are installed.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [notifier, target] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        // The notifier stays disabled after the first signal, so later signals cause no second
        // close.
        notifier->setEnabled(false);
        if (target) target->close();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the handler resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}
#endif
