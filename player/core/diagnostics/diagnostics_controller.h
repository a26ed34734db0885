#pragma once

// The user's diagnostics consent as the diagnostics screen and the send-logs
// dialog drive it: loaded once, applied at once to the crash reporter and the
// log uploader, changed one update at a time.
#include "player/core/diagnostics/diagnostics_settings.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/notifier.h"

#include <memory>

namespace tavro {

class CrashReporter;
class LogUploader;

// The crash reporter start-up made (the production one, or the inert one
// where crash reports cannot be sent); none before start-up sets it.
extern const Provider<CrashReporter*> crashReporterProvider;
extern const Provider<std::shared_ptr<DiagnosticsSettings>> diagnosticsSettingsProvider;

class DiagnosticsController : public AsyncNotifier<DiagnosticsState> {
public:
    QCoro::Task<DiagnosticsState> build() override;

    // Store the changed consent and apply it; fail when storing failed (the
    // consent then stays as it was).
    QCoro::Task<void> setCrashes(bool on);
    QCoro::Task<void> setLogs(bool on);
    // Sends the current log files as a report with the note; the relay's
    // report code. Fails with LogUploadException(unavailable) without an
    // uploader.
    QCoro::Task<QString> sendReport(QString note);

private:
    QCoro::Task<void> change(std::optional<bool> crashes, std::optional<bool> logs);
    QCoro::Task<void> apply(DiagnosticsState state, bool fromNow);

    std::shared_ptr<SerialChain> queue_ = std::make_shared<SerialChain>();
    // Completed once the build has ended; `buildError_` when it failed.
    Completer built_;
    std::exception_ptr buildError_;
};

extern const AsyncNotifierProvider<DiagnosticsController> diagnosticsProvider;

}  // namespace tavro
