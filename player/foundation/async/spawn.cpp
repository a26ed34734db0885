/*
 * Turns a coroutine's failure into one warning line and one call to a process-wide reporter.
 * reportAsyncFailure logs before it forwards, so the warning is written whatever the reporter
 * does, and forwardAsyncFailure keeps the reporter's own exceptions in.
 */
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <stdexcept>

namespace tavro {
namespace {

AsyncErrorReporter& reporterSlot() {
    // Built on first use, so a caller running during static initialisation still finds it
    // constructed.
    static AsyncErrorReporter reporter;
    return reporter;
}

}  // namespace

void setAsyncErrorReporter(AsyncErrorReporter reporter) { reporterSlot() = std::move(reporter); }

QString describeException(std::exception_ptr error) {
    if (!error) return QStringLiteral("no error");
    try {
        // An exception_ptr cannot be inspected directly; rethrowing lets the catch clauses pick by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

namespace detail {

void reportAsyncFailure(const QString& what, std::exception_ptr error) {
    qWarning().noquote() << QStringLiteral("[Async] %1 failed: %2").arg(what, describeException(error));
    forwardAsyncFailure(what, std::move(error));
}

}  // namespace detail

void forwardAsyncFailure(const QString& what, std::exception_ptr error) {
    // Copy first: the reporter may replace itself while it runs.
    const AsyncErrorReporter reporter = reporterSlot();
    if (!reporter) return;
    try {
        reporter(what, error);
    } catch (...) {
        // Letting this out would throw from inside spawnGuarded's catch handler.
        qWarning().noquote() << QStringLiteral("[Async] The error reporter failed: %1")
                                    .arg(describeException(std::current_exception()));
    }
}

}  // namespace tavro
