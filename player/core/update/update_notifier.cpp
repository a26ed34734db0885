/*
 * Keeps the app's update state in step with one backend. build() returns a default state and
 * queues init(), which publishes the installed version, creates and starts the backend and
 * subscribes to its findings. Later operations hold shared pointers to the notifier and the
 * backend across their waits, publish through change(), and check mounted() before touching the
 * state again. A request that ends waiting for install permission arms a lifecycle listener; the
 * next resume checks the permission and either repeats the request or reports the denial.
 */
#include "player/core/update/update_notifier.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/platform/host_channels.h"
#include "player/core/update/host_update_backend.h"
#include "player/foundation/async/spawn.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>


namespace tavro {

// Yields a reader instead of the text, so the version is looked up only when init() calls it.
const Provider<InstalledVersionReader> installedVersionReaderProvider{
    "installedVersionReaderProvider", [](Ref) -> InstalledVersionReader {
        return []() -> QCoro::Task<QString> { co_return QCoreApplication::applicationVersion(); };
    }};

const Provider<UpdateBackendFactory> updateBackendFactoryProvider{
    "updateBackendFactoryProvider", [](Ref ref) -> UpdateBackendFactory {
        ChannelEnd* end = ref.read(hostChannelEndProvider);
        // The version argument is ignored here. The captured channel end is a raw pointer and must
        // stay valid until the coroutine has finished with it.
        return [end](QString) -> QCoro::Task<std::unique_ptr<UpdateBackend>> {
            co_return co_await createUpdateBackend(*end);
        };
    }};

const Provider<InstallPermissionCheck> installPermissionCheckProvider{
    "installPermissionCheckProvider", [](Ref ref) -> InstallPermissionCheck {
        ChannelEnd* end = ref.read(hostChannelEndProvider);
        return [end]() -> QCoro::Task<bool> { co_return co_await AndroidInstaller::canInstall(*end); };
    }};

const NotifierProvider<UpdateNotifier> updateProvider{"updateProvider"};

QCoro::Task<bool> AndroidInstaller::canInstall(ChannelEnd& end) {
    MethodChannel channel(QStringLiteral("player/installer"), end);
    const QString method = QStringLiteral("canInstall");
    const MethodResult result = co_await channel.invokeMethod(method);
    // An error, a missing handler and a success that yields no boolean all come out as false.
    const auto* success = std::get_if<MethodSuccess>(&result);
    co_return success && success->value.toBool().value_or(false);
}

UpdateNotifier::~UpdateNotifier() { dispose(); }

UpdateState UpdateNotifier::build() {
    // Should build() run again on this object, the flag keeps it from queueing a second init() and
    // with it a second backend.
    if (!started_) {
        started_ = true;
        // Holds the notifier weakly, so the registered callback does not keep it alive.
        ref().onDispose([weak = std::weak_ptr<UpdateNotifier>(shared<UpdateNotifier>())] {
            if (auto self = weak.lock()) self->dispose();
        });
        // Starts once the first state is out.
        QTimer::singleShot(0, [weak = std::weak_ptr<UpdateNotifier>(shared<UpdateNotifier>())] {
            // The container may be gone before the timer fires, so both the object and its mounted
            // state are checked here.
            if (auto self = weak.lock(); self && self->mounted()) spawnGuarded(QStringLiteral("update start"), self->init());
        });
    }
    return UpdateState{};
}

void UpdateNotifier::dispose() {
    // Disconnecting a default or already broken connection only returns false, so this line may
    // run more than once.
    QObject::disconnect(lifecycle_);
    // dispose() is reached from both the onDispose hook and the destructor. Taking the backend out
    // first means the second call finds null and does not dispose it twice.
    if (std::shared_ptr<UpdateBackend> backend = std::exchange(backend_, nullptr))
        spawnGuarded(QStringLiteral("update backend disposal"), [backend]() -> QCoro::Task<void> { co_await backend->dispose(); });
}

QCoro::Task<void> UpdateNotifier::init() {
    auto self = shared<UpdateNotifier>();
    try {
        // Both functions stay as locals of this coroutine. A lambda coroutine reads its captures
        // from the closure, which must therefore live until the awaited task ends.
        const InstalledVersionReader readVersion = ref().read(installedVersionReaderProvider);
        const UpdateBackendFactory makeBackend = ref().read(updateBackendFactoryProvider);
        const QString version = co_await readVersion();
        if (!self->mounted()) co_return;
        // Published before the backend is created, so the version still shows when the factory
        // returns null.
        change({.currentVersion = version});

        std::shared_ptr<UpdateBackend> backend = co_await makeBackend(version);
        if (!backend) co_return;
        // If the notifier went away during the wait, dispose() saw a null backend_, so this new
        // backend has to be disposed here or nobody would do it.
        if (!self->mounted()) {
            co_await backend->dispose();
            co_return;
        }
        // Stored before start() so that a dispose() during that wait can find the backend.
        backend_ = backend;
        co_await backend->start();
        // dispose() empties backend_, so the comparison also catches a teardown that happened
        // while start() was running.
        if (!self->mounted() || backend_ != backend) co_return;
        change({.manualCheck = backend->manualCheck(),
                .availableTracks = backend->availableTracks(),
                .currentTrack = backend->currentTrack()});
        // The notifier owns the backend; a strong reference inside a callback the backend keeps
        // would form a cycle.
        backend->onAvailability([weak = std::weak_ptr<UpdateNotifier>(self)](std::optional<AvailableUpdate> update) {
            auto me = weak.lock();
            if (!me || !me->mounted()) return;
            // An omitted field in a change means "keep", so an absent update has to be passed on
            // as clearUpdate instead.
            if (update) me->change({.availableUpdate = std::optional<AvailableUpdate>(*update)});
            else me->change({.clearUpdate = true});
        });
        // Runs after the callback is registered, so what the check finds can reach the state. It
        // does not set isChecking, and a failure goes to the log below, not to the error field.
        if (checksAtStartUp(backend->manualCheck())) co_await backend->check();
    } catch (...) {
        qInfo().noquote() << QStringLiteral("[UpdateNotifier] Init error: ") + describeException(std::current_exception());
    }
}

// Asks the backend itself which behaviour applies, not the copy in the state, so a backend that
// changes its answer is followed at once.
QCoro::Task<void> UpdateNotifier::checkForUpdate() {
    if (!backend_ || !mounted()) co_return;
    switch (backend_->manualCheck()) {
    case ManualCheckBehaviour::unavailable: co_await refresh(); break;
    case ManualCheckBehaviour::checksAndInstalls:
    // For these two kinds the check is part of the update request, so isApplying and not
    // isChecking marks it as running.
    case ManualCheckBehaviour::installsWithoutAsking: co_await requestUpdate(); break;
    case ManualCheckBehaviour::delegatesToHost: {
        // The host shows its own dialog; nothing here changes.
        std::shared_ptr<UpdateBackend> backend = backend_;
        // Not used by name afterwards; it keeps the notifier alive until the host has answered.
        auto self = shared<UpdateNotifier>();
        try {
            // Passes no progress callback and drops the outcome, so even a failed one leaves the
            // state as it was.
            co_await backend->requestUpdate({});
        } catch (...) {
            qInfo().noquote() << QStringLiteral("[UpdateNotifier] Check failed: ") + describeException(std::current_exception());
        }
        break;
    }
    }
}

QCoro::Task<void> UpdateNotifier::refresh() {
    // A second check returns at once while one is running.
    if (!backend_ || !mounted() || state().isChecking) co_return;
    auto self = shared<UpdateNotifier>();
    // Keeps the backend alive through the wait even if dispose() lets go of backend_.
    std::shared_ptr<UpdateBackend> backend = backend_;
    change({.isChecking = true, .clearNotice = true, .clearError = true});
    // The failure is carried out of the try block so that one mounted() check covers both endings.
    std::optional<QString> failure;
    try {
        co_await backend->check();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self->mounted()) co_return;
    if (failure)
        change({.isChecking = false, .error = UpdateProblem{UpdateIssue::checkFailed, failure, std::nullopt}});
    else
        change({.isChecking = false});
}

QCoro::Task<void> UpdateNotifier::requestUpdate() {
    if (!backend_ || !mounted() || state().isApplying) co_return;
    auto self = shared<UpdateNotifier>();
    std::shared_ptr<UpdateBackend> backend = backend_;
    // A new request replaces one still waiting for permission; dropping the listener keeps a
    // resume from starting it again.
    setInstallPending(false);
    // Resets the progress, because the end of a request leaves the last reported value in place.
    change({.isApplying = true, .downloadProgress = 0.0, .clearNotice = true, .clearError = true});
    std::optional<UpdateOutcome> outcome;
    try {
        UpdateBackend::Progress progress = [weak = std::weak_ptr<UpdateNotifier>(self)](double value) {
            if (auto me = weak.lock(); me && me->mounted()) me->change({.downloadProgress = value});
        };
        outcome = co_await backend->requestUpdate(progress);
    } catch (...) {
        // A backend that throws instead of answering still ends the request.
        outcome = UpdateFailed{UpdateProblem{UpdateIssue::failed, describeException(std::current_exception()), std::nullopt}};
    }
    if (!self->mounted()) co_return;
    applyOutcome(*outcome);
}

// Every handled outcome ends isApplying, or later requests would be turned away. A failed or
// unsupported request keeps the available update, while the other outcomes clear it.
void UpdateNotifier::applyOutcome(const UpdateOutcome& outcome) {
    if (std::holds_alternative<UpdateDeferred>(outcome)) {
        change({.isApplying = false, .notice = UpdateNotice::handedOff, .clearUpdate = true});
    } else if (const auto* failed = std::get_if<UpdateFailed>(&outcome)) {
        change({.isApplying = false, .error = failed->problem});
    } else if (const auto* unsupported = std::get_if<UpdateUnsupported>(&outcome)) {
        setInstallPending(unsupported->installPending);
        change({.isApplying = false, .error = unsupported->problem});
    } else if (std::holds_alternative<UpdateUpToDate>(outcome)) {
        change({.isApplying = false, .notice = UpdateNotice::upToDate, .clearUpdate = true});
    } else if (const auto* installed = std::get_if<UpdateInstalled>(&outcome)) {
        change({.isApplying = false, .restartRequired = installed->restartRequired, .clearUpdate = true});
    }
}

QCoro::Task<void> UpdateNotifier::selectTrack(UpdateTrack track) {
    if (!backend_ || !mounted()) co_return;
    auto self = shared<UpdateNotifier>();
    std::shared_ptr<UpdateBackend> backend = backend_;
    TrackSwitchOutcome outcome = co_await backend->selectTrack(track);
    if (!self->mounted()) co_return;
    if (std::holds_alternative<TrackSwitchApplied>(outcome)) {
        // Takes the track from the backend, not from the argument, so the state shows what was
        // really kept.
        change({.currentTrack = backend->currentTrack(),
                .clearNotice = true,
                .clearError = true,
                .clearTrackNotice = true,
                .clearTrackUrl = true});
    } else if (const auto* deferred = std::get_if<TrackSwitchDeferred>(&outcome)) {
        change({.trackNotice = deferred->instructions, .trackUrl = deferred->url});
    } else if (const auto* notPublished = std::get_if<TrackSwitchNotPublished>(&outcome)) {
        // Naming the track problem together with clearError lets it survive the rule in copyWith
        // that drops an earlier one.
        change({.trackNotPublished = TrackNotPublished{notPublished->track}, .clearError = true});
    } else if (const auto* unsupported = std::get_if<TrackSwitchUnsupported>(&outcome)) {
        change({.error = unsupported->problem});
    }
}

QCoro::Task<void> UpdateNotifier::restart() {
    if (!backend_ || !mounted() || !backend_->canRelaunch()) co_return;
    auto self = shared<UpdateNotifier>();
    std::shared_ptr<UpdateBackend> backend = backend_;
    try {
        co_await backend->relaunch();
    } catch (...) {
        qInfo().noquote() << QStringLiteral("[UpdateNotifier] Restart failed: ") + describeException(std::current_exception());
        // Swaps the restart prompt for a notice asking the user to reopen the app, since the
        // relaunch did not work.
        if (self->mounted()) change({.restartRequired = false, .notice = UpdateNotice::reopenToFinish});
    }
}

void UpdateNotifier::setInstallPending(bool pending) {
    // Returning on an unchanged value keeps a second pending outcome from connecting the listener
    // twice.
    if (pending == installPending_) return;
    installPending_ = pending;
    QObject::disconnect(lifecycle_);
    if (!pending || !mounted()) return;
    std::shared_ptr<AppLifecycleSource> source = ref().read(appLifecycleSourceProvider);
    // The source is also the context object, so the connection ends with it; the notifier is not
    // the receiver and is held weakly.
    lifecycle_ = QObject::connect(source.get(), &AppLifecycleSource::changed, source.get(),
                                  [weak = std::weak_ptr<UpdateNotifier>(shared<UpdateNotifier>())](AppLifecycleState s) {
                                      if (s != AppLifecycleState::resumed) return;
                                      if (auto me = weak.lock(); me && me->mounted()) spawnGuarded(QStringLiteral("update resume"), me->onResumed());
                                  });
}

QCoro::Task<void> UpdateNotifier::onResumed() {
    if (!installPending_ || state().isApplying) co_return;
    auto self = shared<UpdateNotifier>();
    const InstallPermissionCheck canInstall = ref().read(installPermissionCheckProvider);
    const bool allowed = co_await canInstall();
    // Checked again because two resumes can both pass the first guard while the permission check
    // runs. The first to finish clears the flag, so the other stops here and the request is not
    // repeated twice.
    if (!self->mounted() || !installPending_) co_return;
    // Cleared before acting, so one denial ends the waiting. A repeated request can arm it again
    // through its own outcome.
    setInstallPending(false);
    if (allowed) co_await requestUpdate();
    else change({.error = UpdateProblem{UpdateIssue::installPermissionStillDenied, std::nullopt, std::nullopt}});
}

}  // namespace tavro
