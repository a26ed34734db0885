/*
 * Turns SIGTERM and SIGINT into an ordinary close of the window by way of a pipe. The handler
 * writes the signal's number to the pipe, and a notifier on the read end brings the work back into
 * the Qt event loop, where window calls are allowed. The pipe and the notifier are set up before
 * the handlers, so a signal never reaches the handler while the descriptors are still -1.
 */
#include "player/runner/platform/linux/termination_signal.h"

#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavro::host {

namespace {

int wakeFds[2] = {-1, -1};

// Only async-signal-safe work here: the signal's number into the pipe.
void onTermination(int signal) {
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void closeWindowOnTerminationSignal(QWindow* window) {
    if (!window || wakeFds[0] >= 0) return;
    // O_NONBLOCK ends the read loop below once the pipe is empty instead of blocking the event
    // loop, and keeps a full pipe from blocking the handler.
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << QStringLiteral("[Host] No pipe for the termination signals; they end the process at once");
        return;
    }
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, window);
    QPointer<QWindow> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char drained[16];
        ssize_t count = 0;
        int last = 0;
        // Signals that arrived together are drained in one go: they cause one close, and the last
        // byte names the signal in the log.
        for (ssize_t n; (n = ::read(wakeFds[0], drained, sizeof drained)) > 0;) {
            count += n;
            last = drained[n - 1];
        }
        if (count == 0 || !target) return;
        qInfo().noquote() << QStringLiteral("[Host] %1 received: closing the window")
                                 .arg(last == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
        target->close();
    });
    struct sigaction action {};
    action.sa_handler = onTermination;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace tavro::host
