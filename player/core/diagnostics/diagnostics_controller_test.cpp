// Consent as the diagnostics screen changes it: stored, applied to the crash
// reporter and the log uploader, one update at a time; the upload position
// moves to the end of the log only when log sharing turns on from off.
#include "player/core/diagnostics/diagnostics_controller.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/logging/log_uploader_provider.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// A log store that only counts how often the upload position is moved.
class CursorStore : public LogStore {
public:
    int cursorMoves = 0;
    void add(const LogRecord&) override {}
    QCoro::Task<void> flush() override { co_return; }
    QCoro::Task<LogBatch> read(std::optional<LogCursor>, std::int64_t, std::optional<std::int64_t>) override {
        // An empty batch means the uploader finds nothing to send, so the throwing post function
        // is not needed.
        co_return LogBatch{};
    }
    QCoro::Task<std::optional<LogCursor>> loadCursor() override { co_return std::nullopt; }
    // The position itself is dropped; the tests only compare the count.
    QCoro::Task<void> saveCursor(LogCursor) override {
        ++cursorMoves;
        co_return;
    }
    // A fixed end position, so that an uploader asked to start from now has something to save.
    QCoro::Task<LogCursor> endCursor() override { co_return LogCursor{QStringLiteral("a.log"), 42}; }
    void setFlushedBytesListener(std::function<void(std::int64_t)>) override {}
};

// Stands in for the network: any attempt to post becomes an error. The co_return behind the throw
// is never reached, but it makes the lambda a coroutine, so the error surfaces when the task is
// awaited and not at the call.
RelayPost neverPost() {
    return [](QUrl, RelayHeaders, QByteArray, std::chrono::milliseconds) -> QCoro::Task<RelayAnswer> {
        throw std::logic_error("no relay in this test");
        co_return RelayAnswer{};
    };
}

// Wires a real controller to a real uploader and settings, with only storage, clock and network
// replaced. Member order matters: the uploader takes pointers and references to members declared
// above it, and the container comes last so that it is destroyed before the reporter and uploader
// it points to.
struct ControllerFixture {
    explicit ControllerFixture(bool enabledReporter = true, std::shared_ptr<SecureStorage> platform = nullptr) {
        // The member initializers have already run, so without an argument the platform is the
        // in-memory store.
        if (platform) storagePlatform = platform;
        reporter = enabledReporter
                       ? std::make_unique<CrashReporter>(
                             neverPost(), QUrl(), true, []() -> QCoro::Task<CrashAppContext> { co_return CrashAppContext{}; },
                             []() -> QCoro::Task<bool> { co_return false; }, clock, clock)
                       : CrashReporter::inert();
        // Built after the reporter exists, because the override takes its raw pointer; ownership
        // stays with the fixture.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            crashReporterProvider.overrideWithValue(reporter.get()),
            diagnosticsSettingsProvider.overrideWithValue(
                std::make_shared<DiagnosticsSettings>(NativeAuthStorage(storagePlatform))),
            logUploaderProvider.overrideWithValue(withUploader ? &uploader : nullptr)});
    }
    // Drives the provider until its build has ended, and afterwards gives the current state, so
    // the tests use it both to start and to check.
    DiagnosticsState settled() { return runTask(container->future(diagnosticsProvider)); }
    std::shared_ptr<DiagnosticsController> controller() { return container->notifier(diagnosticsProvider); }
    // Looks only into the fixture's own in-memory store, so it shows nothing of a platform passed
    // to the constructor. A missing key gives a null string.
    QString stored(const char* key) { return memory->values().contains(QString::fromLatin1(key)) ? memory->values().at(QString::fromLatin1(key)) : QString(); }

    FakeClock clock;
    std::shared_ptr<InMemorySecureStorage> memory = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<SecureStorage> storagePlatform = memory;
    CursorStore store;
    LogUploader uploader{neverPost(), QUrl(), &store, QStringLiteral("0aff0007"),
                         []() -> QCoro::Task<LogUploadMeta> { co_return LogUploadMeta{}; }, clock, clock};
    bool withUploader = true;
    std::unique_ptr<CrashReporter> reporter;
    std::unique_ptr<ProviderContainer> container;
};

TEST(DiagnosticsControllerTest, AnInertReporterMeansOffAndNothingIsRead) {
    auto failing = std::make_shared<FailingSecureStorage>();
    ControllerFixture f(false, failing);
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, false}));
    // The storage fails when used, but the count is the stronger proof: the build left before
    // asking it for anything.
    EXPECT_EQ(failing->callCount(), 0);
    EXPECT_FALSE(f.uploader.isActive());
}

TEST(DiagnosticsControllerTest, UpdatesRunInOrderAndOnlyTurningLogsOnMovesTheUploadPosition) {
    ControllerFixture f;
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, false}));

    // Two quick toggles, neither awaited before the other starts.
    auto logsOn = f.controller()->setLogs(true);
    // Started while the first task is still unawaited. Had it taken its base state at the call, it
    // would save logs as off again and undo the first toggle.
    auto crashesOn = f.controller()->setCrashes(true);
    runTask(std::move(logsOn));
    runTask(std::move(crashesOn));
    EXPECT_EQ(f.settled(), (DiagnosticsState{true, true}));
    EXPECT_EQ(f.stored(DiagnosticsSettings::crashesKey), QStringLiteral("true"));
    EXPECT_EQ(f.stored(DiagnosticsSettings::logsKey), QStringLiteral("true"));
    EXPECT_TRUE(f.uploader.isActive());
    // One move for two updates: the crash toggle applies the log consent again, but with logs
    // already on before it.
    EXPECT_EQ(f.store.cursorMoves, 1);

    // Logs on again: it was on, so the position stays.
    runTask(f.controller()->setLogs(true));
    // The save and the apply both run again here; only the previous state keeps the count at 1.
    EXPECT_EQ(f.store.cursorMoves, 1);

    runTask(f.controller()->setLogs(false));
    EXPECT_FALSE(f.uploader.isActive());
    runTask(f.controller()->setLogs(true));
    // Off and on again is a new start, so the position moves a second time and log lines written
    // in between are left out.
    EXPECT_EQ(f.store.cursorMoves, 2);
}

TEST(DiagnosticsControllerTest, StoredConsentIsAppliedFromWhereItWas) {
    ControllerFixture f;
    // Must be stored before the first settled(), which is what makes the controller load its
    // consent.
    runTask(f.memory->write(QString::fromLatin1(DiagnosticsSettings::logsKey), QStringLiteral("true")));
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, true}));
    EXPECT_TRUE(f.uploader.isActive());
    // Logs were on in the store, so the build resumes at the old position without moving it.
    EXPECT_EQ(f.store.cursorMoves, 0);
}

// Reads what it holds; refuses every write once `refuse` is set.
class RefusingStorage : public InMemorySecureStorage {
public:
    // Switched on only after the build, so the test isolates the failing save from loading.
    bool refuse = false;
    QCoro::Task<void> write(QString key, QString value) override {
        if (refuse) throw std::runtime_error("keyring locked");
        co_await InMemorySecureStorage::write(std::move(key), std::move(value));
    }
};

TEST(DiagnosticsControllerTest, AFailedSaveFailsItsCallAndChangesNothing) {
    auto storage = std::make_shared<RefusingStorage>();
    ControllerFixture f(true, storage);
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, false}));
    storage->refuse = true;
    // The refusal has to reach the caller of this very update and not get lost in the queue.
    EXPECT_ANY_THROW(runTask(f.controller()->setLogs(true)));
    // The state is published only after a successful save, so it still reads off/off and the
    // uploader was never started.
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, false}));
    EXPECT_FALSE(f.uploader.isActive());
    // The queue goes on after a failed update: the next one runs (and, the
    // store still refusing, fails on its own).
    EXPECT_THROW(runTask(f.controller()->setCrashes(true)), DiagnosticsSaveError);
    EXPECT_EQ(f.settled(), (DiagnosticsState{false, false}));
}

TEST(DiagnosticsControllerTest, NoUploaderMeansReportsAreUnavailable) {
    ControllerFixture f;
    f.withUploader = false;
    // The overrides were fixed when the fixture built its container, so a new one without an
    // uploader replaces it.
    f.container = std::make_unique<ProviderContainer>(std::vector<Override>{
        crashReporterProvider.overrideWithValue(f.reporter.get()),
        diagnosticsSettingsProvider.overrideWithValue(std::make_shared<DiagnosticsSettings>(NativeAuthStorage(f.memory))),
        logUploaderProvider.overrideWithValue(static_cast<LogUploader*>(nullptr))});
    f.settled();
    try {
        runTask(f.controller()->sendReport(QStringLiteral("it froze")));
        // Reached only if sendReport returned normally; without it a missing exception would let
        // the test pass.
        FAIL() << "sent without an uploader";
    } catch (const LogUploadException& e) {
        // The type alone is not enough, as other upload failures share it; the reason has to
        // match.
        EXPECT_EQ(e.failure(), LogUploadFailure::unavailable);
    }
}

}  // namespace
}  // namespace tavro
