/*
 * Starts four branches side by side, waits for all of them, and turns what went wrong into one
 * outcome. Each branch catches its step's failures and records what matters in a common Shared
 * object, so awaiting a branch does not throw for a failed step. runStartup then reads the
 * recorded errors in a fixed order (input, native core, lock, refused write) and goes on to the
 * migration and the sidebar store when none is set. The timeline and the timers must outlive the
 * run.
 */
#include "player/core/startup/run_startup.h"

#include "player/core/crash_reporting/stack_trace.h"
#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/boxes/box_exception.h"

#include <QDebug>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavro {

namespace {

// The stores begin as in-memory ones and stay so when the step that would replace them throws, so
// start-up can go on without the persistent ones.
struct Shared {
    std::shared_ptr<FetchLog> fetchLog = std::make_shared<InMemoryFetchLog>();
    std::shared_ptr<SourceCache> sourceCache = std::make_shared<InMemorySourceCache>();
    std::exception_ptr lockError;
    std::exception_ptr unwritableError;
    std::exception_ptr nativeError;
    QString nativeTrace;
    std::exception_ptr inputError;
};

// Runs a step; a failure is logged (and remembered when it is lock
// contention or a refused write), never passed on.
template <typename F>
QCoro::Task<void> guarded(std::shared_ptr<Shared> shared, QString label, F step) {
    try {
        // The step was taken by value and lives in this coroutine's frame, so one that suspends
        // can still read its captures when it resumes.
        co_await step();
    } catch (...) {
        const auto error = std::current_exception();
        logLine(QStringLiteral("[Startup] ") + label + QStringLiteral(" failed: ") + describeException(error));
        logLine(QStringLiteral("Stack trace: ") + captureStackTrace());
        // The first error of a kind is kept, later ones are just logged. One error cannot set both
        // fields: it yields a single code, and EWOULDBLOCK is not among the refusal codes.
        if (!shared->lockError && isLockContentionError(error)) shared->lockError = error;
        if (!shared->unwritableError && isUnwritableStoreError(error)) shared->unwritableError = error;
    }
}

QCoro::Task<void> nativeBranch(std::shared_ptr<Shared> shared, StartupSteps steps, StartupTimeline* timeline,
                               TimerFactory* timers) {
    try {
        co_await withTimeout(steps.nativeCore(), std::chrono::duration_cast<std::chrono::milliseconds>(kNativeCoreLimit),
                             *timers);
        logLine(QStringLiteral("[Startup] Native core bridge initialised"));
    } catch (...) {
        shared->nativeError = std::current_exception();
        shared->nativeTrace = captureStackTrace();
        logLine(QStringLiteral("[Startup] Native core bridge failed to initialise: ") +
                describeException(shared->nativeError));
    }
    // Reached after a failure or a timeout too, so the mark then shows when the attempt ended.
    timeline->mark(QStringLiteral("native_init"));
}

QCoro::Task<void> inputBranch(std::shared_ptr<Shared> shared, StartupSteps steps, StartupTimeline* timeline) {
    try {
        co_await steps.inputCapabilities();
        timeline->mark(QStringLiteral("input_caps"));
    } catch (...) {
        // Held back so that runStartup awaits the other branches before it rethrows this.
        shared->inputError = std::current_exception();
    }
}

// The store step goes first because it sets up the root. It is guarded like the two after it, so
// its failure does not keep them from being tried.
QCoro::Task<void> storeGroup(std::shared_ptr<Shared> shared, StartupSteps steps, StartupTimeline* timeline) {
    co_await guarded(shared, QStringLiteral("GraphQL cache"), steps.store);
    const auto openFetchLog = [shared, steps]() -> QCoro::Task<void> { shared->fetchLog = co_await steps.fetchLog(); };
    co_await guarded(shared, QStringLiteral("Fetch log"), openFetchLog);
    const auto openSourceCache = [shared, steps]() -> QCoro::Task<void> {
        shared->sourceCache = co_await steps.sourceCache();
    };
    co_await guarded(shared, QStringLiteral("Source cache"), openSourceCache);
    timeline->mark(QStringLiteral("boxes"));
}

QCoro::Task<void> downloadBranch(std::shared_ptr<Shared> shared, StartupSteps steps, StartupTimeline* timeline) {
    co_await guarded(shared, QStringLiteral("Download database"), steps.downloadDatabase);
    timeline->mark(QStringLiteral("download_db"));
}

}  // namespace

namespace {

// What an exception tells about the operating system; code 0 and an empty path mean it tells
// nothing.
struct OsFailure {
    int code = 0;
    QString path;
};

OsFailure osFailureOf(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const BoxException& e) {
        // Contention whatever code the box carries: a locked box with code 0 still gives
        // EWOULDBLOCK.
        if (e.kind() == BoxErrorKind::locked) return {EWOULDBLOCK, e.path()};
        return {e.osError(), e.path()};
    } catch (const std::filesystem::filesystem_error& e) {
        // filesystem_error derives from system_error, so its handler has to stand first or the
        // path would be lost.
        return {e.code().value(), QString::fromStdString(e.path1().string())};
    } catch (const std::system_error& e) {
        return {e.code().value(), {}};
    } catch (...) {
        return {};
    }
}

}  // namespace

bool isLockContentionError(std::exception_ptr error) { return osFailureOf(error).code == EWOULDBLOCK; }

bool isUnwritableStoreError(std::exception_ptr error) {
    const int code = osFailureOf(error).code;
    return code == EACCES || code == EPERM || code == EROFS;
}

// A path that is not a folder gives its parent, whether or not the file exists:
// "/data/tavro_fetch_log.lock" gives "/data".
QString unwritableFolderOf(std::exception_ptr error) {
    const QString path = osFailureOf(error).path;
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

QCoro::Task<StartupOutcome> runStartup(StartupSteps steps, StartupTimeline& timeline, TimerFactory& timers) {
    auto shared = std::make_shared<Shared>();
    // All four start before any is awaited.
    QCoro::Task<void> native = nativeBranch(shared, steps, &timeline, &timers);
    QCoro::Task<void> input = inputBranch(shared, steps, &timeline);
    QCoro::Task<void> store = storeGroup(shared, steps, &timeline);
    QCoro::Task<void> downloads = downloadBranch(shared, steps, &timeline);
    co_await std::move(native);
    co_await std::move(input);
    co_await std::move(store);
    co_await std::move(downloads);

    if (shared->inputError) std::rethrow_exception(shared->inputError);
    if (shared->nativeError) co_return StartupNativeCoreFailed{shared->nativeError, shared->nativeTrace};
    if (shared->lockError) co_return StartupAlreadyRunning{shared->lockError};
    if (shared->unwritableError)
        co_return StartupStoreUnwritable{shared->unwritableError, unwritableFolderOf(shared->unwritableError)};

    const auto cache = shared->sourceCache;
    const auto migrate = [steps, cache]() { return steps.legacyMigration(cache); };
    // The outcome checks are behind, so a lock or a refused write met here is logged and does not
    // change the outcome.
    co_await guarded(shared, QStringLiteral("Legacy Tavro migration"), migrate);
    timeline.mark(QStringLiteral("legacy_migration"));

    // Not guarded: without a sidebar store there is no StartupReady, so a failure leaves the task
    // as an exception.
    auto sidebar = co_await steps.sidebarLayoutStore();
    timeline.mark(QStringLiteral("sidebar"));
    timeline.mark(QStringLiteral("init_done"));
    co_return StartupReady{shared->fetchLog, shared->sourceCache, std::move(sidebar)};
}

}  // namespace tavro
