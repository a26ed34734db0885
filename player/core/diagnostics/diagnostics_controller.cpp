/*
 * Loads the stored diagnostics consent, applies it to the crash reporter and the log uploader, and
 * carries out later changes. The build and the changes share a completer and a stored error: a
 * change waits until the build has ended and fails with the build's error if there was one.
 * Changes pass through a serial queue, where each one saves first, then publishes the new state,
 * then applies it.
 */
#include "player/core/diagnostics/diagnostics_controller.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/logging/log_uploader_provider.h"

namespace tavro {

QCoro::Task<DiagnosticsState> DiagnosticsController::build() {
    // Keeps the controller alive while the coroutine is suspended, as its members are used after
    // the awaits.
    auto self = shared<DiagnosticsController>();
    CrashReporter* reporter = ref().read(crashReporterProvider);
    // Where crash reports cannot be sent, nothing is read or applied.
    if (!reporter || !reporter->enabled()) {
        // Every way out of the build has to complete this, or a queued change would wait for it
        // forever.
        built_.complete();
        co_return DiagnosticsState{};
    }
    try {
        std::shared_ptr<DiagnosticsSettings> settings = ref().read(diagnosticsSettingsProvider);
        const DiagnosticsState stored = co_await settings->load();
        // False leaves the upload position alone: consent that was already stored is continued,
        // not newly given.
        co_await apply(stored, false);
        built_.complete();
        co_return stored;
    } catch (...) {
        // Set before completing, so that a change woken by the completion already sees the error.
        buildError_ = std::current_exception();
        built_.complete();
        throw;
    }
}

// The crash consent is applied even where there is no uploader. `fromNow` matters only when logs
// are on, since switching them off ignores it.
QCoro::Task<void> DiagnosticsController::apply(DiagnosticsState state, bool fromNow) {
    if (CrashReporter* reporter = ref().read(crashReporterProvider)) reporter->applyConsent(state.crashes);
    LogUploader* uploader = ref().read(logUploaderProvider);
    if (!uploader) co_return;
    if (state.logs) co_await uploader->activate(fromNow);
    else co_await uploader->deactivate();
}

QCoro::Task<void> DiagnosticsController::setCrashes(bool on) { return change(on, std::nullopt); }

QCoro::Task<void> DiagnosticsController::setLogs(bool on) { return change(std::nullopt, on); }

QCoro::Task<void> DiagnosticsController::change(std::optional<bool> crashes, std::optional<bool> logs) {
    auto self = shared<DiagnosticsController>();
    std::shared_ptr<SerialChain> queue = queue_;
    // The captures live in this closure and not in the coroutine it starts, so it is held in a
    // local while the queue's run is awaited.
    auto update = [self, crashes, logs]() -> QCoro::Task<void> {
        auto wait = self->built_.wait();
        co_await wait;
        if (self->buildError_) std::rethrow_exception(self->buildError_);
        if (!self->mounted()) co_return;
        // Read when the update's turn comes, not when the switch was flipped. Two quick toggles
        // from off/off thus build on each other: the first stores logs on, the second starts from
        // that and ends with both on.
        const DiagnosticsState previous = self->state().hasValue() ? self->state().value() : DiagnosticsState{};
        const DiagnosticsState next = previous.copyWith(crashes, logs);
        std::shared_ptr<DiagnosticsSettings> settings = self->ref().read(diagnosticsSettingsProvider);
        // A throw here skips the lines below, so neither the visible state nor the two consumers
        // change.
        co_await settings->save(next);
        if (!self->mounted()) co_return;
        self->setData(next);
        // Only a step from logs off to logs on passes true; changing crashes while logs are on
        // passes false and keeps the position.
        co_await self->apply(next, !previous.logs);
    };
    co_await queue->run(update);
}

QCoro::Task<QString> DiagnosticsController::sendReport(QString note) {
    LogUploader* uploader = ref().read(logUploaderProvider);
    if (!uploader) throw LogUploadException(LogUploadFailure::unavailable);
    // An empty note is sent as no note at all.
    std::optional<QString> text = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    co_return co_await uploader->sendReport(text);
}

const Provider<CrashReporter*> crashReporterProvider{"crashReporterProvider",
                                                     [](Ref) { return static_cast<CrashReporter*>(nullptr); }};

const Provider<std::shared_ptr<DiagnosticsSettings>> diagnosticsSettingsProvider{
    "diagnosticsSettingsProvider", [](Ref) { return std::make_shared<DiagnosticsSettings>(); }};

const AsyncNotifierProvider<DiagnosticsController> diagnosticsProvider{"diagnosticsProvider"};

}  // namespace tavro
