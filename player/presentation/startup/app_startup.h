#pragma once

// The program's start: the desktop window, then the start-up steps with the
// splash showing, then the outcome on the gate. On ready the application's
// provider container is made, with the start-up results at its root, and
// attached to the engine before the application root is built.
#include "player/presentation/app/startup_gate.h"

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;

namespace tavro {

class LogUploader;
class ProviderContainer;

struct StartupServices {
    CrashReporter* reporter = nullptr;
    // Completes once the log files have been tried (opened or not).
    std::function<QCoro::Task<void>()> logStore;
    // The log uploader once the log files are open; null without them.
    std::function<LogUploader*()> uploader;
};

QCoro::Task<void> startApp(QQmlEngine* engine, StartupGate* gate, StartupServices services);

// The container made on ready; null before.
ProviderContainer* applicationContainer();

}  // namespace tavro
