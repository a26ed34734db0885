#include "player/core/crash_reporting/guarded_application.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/crash_reporting/stack_trace.h"


namespace tavro {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (CrashReporter* reporter = installedCrashReporter())
            reporter->handlePlatformError(exceptionTypeName(std::current_exception()), QString::fromUtf8(e.what()),
                                          captureStackTrace());
    } catch (...) {
        if (CrashReporter* reporter = installedCrashReporter())
            reporter->handlePlatformError(QStringLiteral("unknown exception"), QStringLiteral("unknown exception"),
                                          captureStackTrace());
    }
    return false;
}

}  // namespace tavro
