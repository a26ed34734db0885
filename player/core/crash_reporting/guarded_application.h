#pragma once

#include <QGuiApplication>

namespace tavro {

class CrashReporter;

// The process's application object. An exception that escapes an event
// handler is caught here and handed to the crash reporter as an error that
// no other handler caught, instead of unwinding through Qt.
class GuardedApplication : public QGuiApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The reporter that the process-wide hooks use (set by CrashReporter::install).
CrashReporter* installedCrashReporter();

}  // namespace tavro
