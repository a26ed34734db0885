/*
 * Feeds the QML cast controls with finished view data and turns the user's taps into cast
 * commands. State flows inwards from the observed providers: a change calls back into a model,
 * which rebuilds its view, or lets QML read it afresh, and signals. Bar commands flow outwards
 * from trigger() and release() into coroutines that wait for the session manager, call it, and
 * leave the new state to come back through the providers. Those models get their ProviderContainer
 * in classBegin() or attach(), and until then actions do nothing. The bar layer needs no
 * container: it works from properties and navigators set on it.
 */
#include "player/presentation/widgets/cast/cast_view_models.h"

#include "player/core/cast/cast_discovery.h"
#include "player/core/cast/cast_session_manager.h"
#include "player/core/cast/tavro_cast_backend.h"
#include "player/core/logging/log_line.h"
#include "player/core/navigation/navigator.h"
#include "player/core/remote/load_content_navigation.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/remote/remote_control.h"
#include "player/core/router/push_route_safely.h"
#include "player/domain/source_navigation.h"
#include "player/formatters/app_formatters.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/toast/toast_controller.h"

#include <QDebug>
#include <QQuickWindow>

// Qt's type registration for the module defines this function in the global namespace, so it has
// to be declared outside tavro.
void qml_register_types_Tavro_Cast();

namespace tavro {

// The static local runs the registration on the first call only; later calls find it initialised
// and do nothing.
void registerCastQmlTypes() {
    static const bool registered = [] {
        qml_register_types_Tavro_Cast();
        return true;
    }();
    (void)registered;
}

// ---- the bar's controller

CastBarModel::~CastBarModel() { *alive_ = false; }

// The item is held in a QPointer, so it may be destroyed before the model; actions then find a
// null context.
void CastBarModel::setContext(QQuickItem* context) {
    if (context_ == context) return;
    context_ = context;
    Q_EMIT contextChanged();
}

// QML calls this before it assigns the declared properties, so the container is in place by the
// time bindings and actions need it.
void CastBarModel::classBegin() { attach(ProviderScope::require(this)); }

void CastBarModel::attach(ProviderContainer& container) {
    // The view holds translated texts, so a new locale rebuilds it from the current state. This
    // does not go through onState(), so previous_ and a drag in progress stay as they are.
    retranslateOnLocaleChange(this, [this] {
        view_ = castBarViewFor(state(), *currentAppLocalizations());
    });
    container_ = &container;
    state_.observe(container, castBarStateProvider, this, &CastBarModel::onState);
}

// Rebuilds the view on each state the provider reports. The old state is taken out of previous_
// before it is overwritten, because the closing test needs both sides of the change.
void CastBarModel::onState() {
    const std::optional<CastBarState> next = state();
    const std::optional<CastBarState> previous = previous_;
    previous_ = next;
    view_ = castBarViewFor(next, *currentAppLocalizations());
    // A drag in progress is dropped while the peer target is syncing.
    if (view_.syncing) drag_.reset();
    // Told before ended(), so whoever handles the closing already reads the new view. The first
    // state can't end anything, since previous is still empty then.
    Q_EMIT viewChanged();
    if (previous && castControlsSheetCloses(previous, next)) Q_EMIT ended();
}

// Only the playing and stale states carry a session. For the others the result is empty, which is
// what blocks the transport actions in trigger() and a seek in release().
std::optional<CastSession> CastBarModel::session() const {
    const std::optional<CastBarState> s = state();
    if (!s) return std::nullopt;
    if (const auto* playing = std::get_if<CastBarPlaying>(&*s)) return playing->session;
    if (const auto* stale = std::get_if<CastBarStale>(&*s)) return stale->session;
    return std::nullopt;
}

void CastBarModel::toastError(const QString& text) {
    if (context_) showCastToast(context_, text, ToastKind::error);
}

// The order of the tests below is the rule for what is allowed when: ambient offers first, then
// the actions that work without a session or during syncing, and last the transport, which needs a
// session and a settled peer. An action name that matches nothing is ignored.
void CastBarModel::trigger(const QString& action) {
    if (!container_) return;
    const std::optional<CastBarState> s = state();
    if (!s) return;
    const std::optional<CastSession> current = session();
    // The device comes from the session if there is one, otherwise from the connecting, idle or
    // offline state. This is what lets reconnectDevice work while no session exists.
    const auto device = [&]() -> std::optional<CastDevice> {
        if (current) return current->device;
        if (const auto* c = std::get_if<CastBarConnecting>(&*s)) return c->device;
        if (const auto* i = std::get_if<CastBarIdle>(&*s)) return i->device;
        if (const auto* o = std::get_if<CastBarOffline>(&*s)) return o->device;
        return std::nullopt;
    }();
    const QString what = QStringLiteral("cast bar ") + action;
    // An ambient target is only an offer, not a cast of ours, so nothing but opening or dismissing
    // it applies. The return keeps actions such as stop from reaching the session manager in this
    // state.
    if (const auto* ambient = std::get_if<CastBarAmbient>(&*s)) {
        if (action == QLatin1String("openAmbient"))
            spawnGuarded(what, connectToAmbientTarget(container_, QPointer<QObject>(context_.data()), ambient->target,
                                                      ambient->name));
        else if (action == QLatin1String("dismissAmbient"))
            container_->notifier(ambientDismissalsProvider)->dismiss(ambient->target);
        return;
    }
    if (action == QLatin1String("stop")) {
        spawnGuarded(what, stopCasting());
    } else if (action == QLatin1String("confirmStop")) {
        spawnGuarded(what, confirmAndStop());
    } else if (action == QLatin1String("detach")) {
        spawnGuarded(what, detach());
    } else if (action == QLatin1String("reconnectStored")) {
        spawnGuarded(what, reconnectStored());
    } else if (action == QLatin1String("reconnectDevice") && device) {
        // Without a device this test fails and control falls to the next branch, which returns, as
        // there is no session either.
        spawnGuarded(what, reconnectDevice(*device));
    } else if (!current || view_.syncing) {
        return;  // the transport waits while a peer target is syncing
    } else if (action == QLatin1String("subtitles")) {
        spawnGuarded(what, pickSubtitle(*current));
    } else if (action == QLatin1String("pull")) {
        spawnGuarded(what, pull(*current));
    } else if (action == QLatin1String("playPause")) {
        spawnGuarded(what, togglePlayback(*current));
    } else if (action == QLatin1String("back10") || action == QLatin1String("forward10")) {
        // Without media info there is neither a position nor a duration to reckon from, so the
        // step is dropped.
        if (!current->mediaInfo) return;
        const auto step = std::chrono::seconds(action == QLatin1String("back10") ? -10 : 10);
        // An unknown position counts as 0. From 65 s, back10 asks for 55 s; from 4 s it asks for
        // -6 s, and from an unknown position forward10 asks for 10 s. The sum goes through
        // clampSeekTarget() with the duration before it is sent.
        const auto position = current->mediaInfo->position.value_or(std::chrono::microseconds(0));
        spawnGuarded(what, seekTo(clampSeekTarget(position + step, current->mediaInfo->duration)));
    }
}

// Moves only the local thumb; nothing is sent to the receiver until release(). A pointer beyond
// the track is held at its end, so 1.2 becomes 1.0, and dragFraction stays within 0..1 during a
// drag, with -1 left to mean none.
void CastBarModel::drag(double fraction) {
    if (view_.syncing || !view_.scrubberEnabled) return;
    drag_ = std::clamp(fraction, 0.0, 1.0);
    Q_EMIT viewChanged();
}

void CastBarModel::release(double fraction) {
    // The drag ends first, whether or not a seek follows. Otherwise a release without a session,
    // or during syncing, would leave the thumb stuck at the dragged place.
    drag_.reset();
    Q_EMIT viewChanged();
    const std::optional<CastSession> current = session();
    if (!current || !current->mediaInfo || view_.syncing) return;
    if (const auto target = seekTargetForFraction(current->mediaInfo->duration, fraction))
        spawnGuarded(QStringLiteral("cast bar seek"), seekTo(*target));
}

QCoro::Task<void> CastBarModel::stopCasting() {
    // The model can be destroyed during an await, so the coroutine watches itself through a
    // QPointer and keeps the container in a local. After an await, members are touched only once
    // self has been tested.
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (manager) co_await manager->stopCast();
        if (!self) co_return;
        // Reached only when the stop did not throw, so a failed stop keeps the chosen target. It
        // also runs when there was no manager to stop.
        container->notifier(castTargetProvider)->choose(std::nullopt);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is logged even if the bar is gone by now; only the toast needs the living model.
    const QString detail = describeException(failure);
    logLine(QStringLiteral("[CastMiniController] Unexpected error stopping cast: ") + detail);
    if (self) self->toastError(currentAppLocalizations()->castBarStopFailed(detail));
}

QCoro::Task<void> CastBarModel::confirmAndStop() {
    const QPointer<CastBarModel> self(this);
    const std::optional<CastSession> current = session();
    // With no session there is no device name to ask about, so the action ends without a dialog.
    if (!current) co_return;
    const bool stop = co_await confirmCastStop(QPointer<QObject>(context_.data()), current->device.name);
    // Tested before the answer is acted on, because stopCasting() is a member call and the dialog
    // may have outlived the bar.
    if (!self || !stop) co_return;
    co_await stopCasting();
}

// Follows the path of stopCasting() with the manager's detach() in place of stopCast(): the target
// is cleared only on success, and a failure is logged in any case.
QCoro::Task<void> CastBarModel::detach() {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (manager) co_await manager->detach();
        if (!self) co_return;
        container->notifier(castTargetProvider)->choose(std::nullopt);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString detail = describeException(failure);
    logLine(QStringLiteral("[CastMiniController] Unexpected error disconnecting: ") + detail);
    if (self) self->toastError(currentAppLocalizations()->castBarDisconnectFailed(detail));
}

QCoro::Task<void> CastBarModel::reconnectStored() {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    // Read before the first await, as the target may have changed by the time an error is shown.
    // It serves only to word the toast for a peer player or another receiver.
    const std::optional<CastDevice> target = container->read(castTargetProvider);
    const bool peer = target && target->protocol == CastProtocolKind::tavro;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (manager) co_await manager->reconnectStoredSession();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    try {
        // The kept exception is thrown again just to sort it by type: backend errors have their
        // own toast, anything else is logged and shown with its raw detail.
        std::rethrow_exception(failure);
    } catch (const CastBackendException& e) {
        showCastErrorToast(self->context_, e, peer, *container);
    } catch (...) {
        const QString detail = describeException(failure);
        logLine(QStringLiteral("[CastMiniController] Unexpected error reconnecting cast: ") + detail);
        self->toastError(currentAppLocalizations()->castBarReconnectFailed(detail));
    }
}

// The device is taken by value so that it lives in the coroutine's frame; the caller's copy is a
// local of trigger(), which returns while this still waits.
QCoro::Task<void> CastBarModel::reconnectDevice(CastDevice device) {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (manager) co_await manager->connectTo(device);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CastBackendException& e) {
        showCastErrorToast(self->context_, e, device.protocol == CastProtocolKind::tavro, *container);
    } catch (...) {
        const QString detail = describeException(failure);
        logLine(QStringLiteral("[CastMiniController] Unexpected error reconnecting: ") + detail);
        self->toastError(currentAppLocalizations()->castConnectFailed(detail));
    }
}

QCoro::Task<void> CastBarModel::pickSubtitle(CastSession session) {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    // The sheet opens before the manager is awaited, so cancelling it costs no session work. Model
    // and manager are then tested again, since each await is a chance for the bar to go.
    const CastSubtitleSelection answer =
        co_await showCastSubtitleSheet(QPointer<QObject>(context_.data()), session.selectedSubtitle, session.subtitles);
    if (!self || std::holds_alternative<CastSubtitleCancelled>(answer)) co_return;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (!self || !manager) co_return;
        // A picked answer carries its track. The remaining answer, neither picked nor cancelled,
        // is passed on as an empty selection.
        if (const auto* picked = std::get_if<CastSubtitlePicked>(&answer))
            co_await manager->selectSubtitle(picked->track);
        else
            co_await manager->selectSubtitle(std::nullopt);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) self->showControlFailure(CastControl::subtitles, failure, session.device);
}

namespace {

// Whether the root navigator shows the player of the intent's item on top.
bool playerOnTopOf(const std::shared_ptr<AppRouter>& router, const LoadContentIntent& intent) {
    const std::optional<ItemRef> item = loadContentItemRef(intent);
    // A missing router, root navigator or page all end as a null top, and the answer is then
    // false.
    NavRoute* top = router && router->rootNavigator() ? router->rootNavigator()->topPage() : nullptr;
    if (!item || !top) return false;
    const QString player = sourcePlayerLocation(*item, std::nullopt, QString());
    // Only the path is compared, so the query is cut off: "a?b=1" matches a page at "a". Without a
    // query indexOf() gives -1, and left(-1) returns the whole string.
    return top->matchedLocation() == player.left(player.indexOf(u'?'));
}

}  // namespace

QCoro::Task<void> CastBarModel::pull(CastSession session) {
    // Pulling ends the cast, and the bar goes with it: what the rest needs is
    // taken now, and its messages show over the pages rather than on the bar.
    ProviderContainer* container = container_;
    // From the first await on, no member is used, only these locals and the session copy. That is
    // why there is no self test here, and a later edit that reads a member after an await would
    // need one.
    Navigator* root = castDialogNavigator(context_.data());
    // The root view outlasts the bar, so toasts go there; the context item is only the fallback.
    const QPointer<QObject> toastAt = root && root->view() ? static_cast<QObject*>(root->view()) : context_.data();
    const double width = context_ && context_->window() ? context_->window()->width() : 0;
    const LoadContentNavigator navigate = container->read(loadContentNavigatorProvider);
    const auto toastError = [toastAt](const QString& text) {
        if (toastAt) showCastToast(toastAt, text, ToastKind::error);
    };
    std::exception_ptr failure;
    try {
        std::vector<SourceId> sources = sourceIdsOfCastDevice(session.device);
        // The servers were looked up when the device was found, which may
        // have been before it signed in to them: then they are asked now.
        if (sources.empty()) {
            MergedRoster roster = container->read(mergedRosterProvider);
            // The node id from the metadata is the key for the lookup, with the device's own id
            // standing in when it is absent.
            sources = co_await roster.instancesOf(session.device.metadata.value(QStringLiteral("nodeId"), session.device.id));
        }
        // With several servers the first in the list is used; with none, the intent is built
        // without one, and the check of instanceSourceId below decides whether it can be opened.
        const std::optional<SourceId> via = sources.empty() ? std::nullopt : std::optional<SourceId>(sources.front());
        auto manager = co_await container->future(castSessionManagerProvider);
        if (!manager) co_return;
        const std::optional<PulledSession> pulled = co_await manager->pullToLocal();
        const std::optional<LoadContentIntent> intent =
            pulled ? loadContentIntentForPulledSession(*pulled, via) : std::nullopt;
        const auto l10n = currentAppLocalizations();
        if (!intent) {
            toastError(l10n->castBarNothingToPull());
            co_return;
        }
        // The target is cleared only now that something usable was pulled. When nothing was, the
        // return above leaves the choice as it was.
        container->notifier(castTargetProvider)->choose(std::nullopt);
        if (!intent->instanceSourceId) {
            toastError(l10n->castBarServerUnknown());
            co_return;
        }
        // The player the film was cast from plays on by itself from where the
        // other player got to once the cast has ended; opening it again would
        // start it twice.
        if (playerOnTopOf(container->read(appRouterProvider), *intent)) co_return;
        // The router is read when the push happens, not when the lambda is made, because
        // navigate() may wait in between. A toast appears only if the formatter has a message for
        // the outcome.
        auto push = [container, toastAt](const QString& location) {
            std::shared_ptr<AppRouter> router = container->read(appRouterProvider);
            if (!router) return;
            const PushOutcome outcome = pushRouteSafely(*router, location);
            const auto texts = currentAppLocalizations();
            if (const auto message = AppFormatters(*texts).pushOutcomeMessage(outcome); message && toastAt)
                showCastToast(toastAt, *message, ToastKind::info);
        };
        co_await navigate(*intent, push, width);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Any throw lands here, also one from opening the player after the target was cleared, and
    // gives the same message.
    const QString detail = describeException(failure);
    logLine(QStringLiteral("[CastMiniController] Unexpected error pulling session: ") + detail);
    toastError(currentAppLocalizations()->castBarPullFailed(detail));
}

QCoro::Task<void> CastBarModel::seekTo(std::chrono::microseconds target) {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    // Kept from before the await so that a failure names the device the seek was meant for.
    // Without a session at this point, a failure is not reported.
    const std::optional<CastSession> current = session();
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (!self || !manager) co_return;
        co_await manager->seek(target);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && current) self->showControlFailure(CastControl::seek, failure, current->device);
}

QCoro::Task<void> CastBarModel::togglePlayback(CastSession session) {
    const QPointer<CastBarModel> self(this);
    ProviderContainer* container = container_;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        if (!self || !manager) co_return;
        co_await toggleCastPlayback(manager, session);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The session copy still tells the state at the time of the press, so the failed control can
    // be named: if it was playing, the press meant pause, otherwise play.
    if (self)
        self->showControlFailure(session.playbackState == CastPlaybackState::playing ? CastControl::pause : CastControl::play,
                                 failure, session.device);
}

// A control the receiver did not carry out is shown, not only logged.
void CastBarModel::showControlFailure(CastControl control, std::exception_ptr failure, const CastDevice& device) {
    // Indexed by the value of CastControl, so the names must stand in the enum's order, and a new
    // control needs an entry here or the lookup reads past the end.
    static const char* const names[] = {"play", "pause", "seek", "subtitles"};
    logLine(QStringLiteral("[CastMiniController] ") + QLatin1String(names[int(control)]) + QStringLiteral(" failed: ") +
            describeException(failure));
    if (container_) showCastControlFailure(context_, control, failure, device, *container_);
}

// ---- the device picker

namespace {

// The type and kind of an exception_ptr can only be seen by throwing it again. A refusal counts
// only where kLocalNetworkPermission is false; elsewhere it is shown as an ordinary error. The
// pointer must not be null, which the caller ensures by testing hasError() first.
bool isDiscoveryRefusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& e) {
        return e.kind() == CastFailureKind::discoveryDenied && !kLocalNetworkPermission;
    } catch (...) {
    }
    return false;
}

}  // namespace

// Comes before QML sets the properties, so an offerPlayers given in QML arrives afterwards through
// its setter, which calls update() again.
void CastDevicePickerModel::classBegin() { attach(ProviderScope::require(this)); }

void CastDevicePickerModel::attach(ProviderContainer& container) {
    retranslateOnLocaleChange(this, [this] {
        update();
    });
    // Container and timer factory are set before anything is observed: update() returns without
    // the first and uses the second to start the search clock.
    container_ = &container;
    timers_ = container.read(timerFactoryProvider);
    capabilities_.observe(container, castCapabilitiesProvider, this, &CastDevicePickerModel::update);
    display_.observe(container, castDisplayDeviceProvider, this, &CastDevicePickerModel::update);
    connection_.observe(container, castConnectionProvider, this, &CastDevicePickerModel::update);
    sources_.observe(container, sourcesProvider, this, &CastDevicePickerModel::update);
    // Discovery runs while this model watches it.
    devices_.observe(container, castDiscoveryProvider, this, &CastDevicePickerModel::update);
}

void CastDevicePickerModel::update() {
    // Until discovery has reported, callbacks from the other providers stop here; their values are
    // read together below once it has.
    if (!container_ || !devices_.hasValue()) return;
    const AsyncValue<QList<CastDevice>> found = devices_.value();
    CastPickerInputs in;
    if (found.hasValue()) {
        const QList<CastDevice>& devices = found.value();
        bool news = false;
        // Each new device gets the number of the list it first came in, and the number moves on
        // only if the list brought news. With A and B first, both get 0; if A and C follow, A
        // keeps 0 and C gets 1. Entries are not erased, so a device that drops out and returns
        // gets its old place.
        for (const CastDevice& d : devices)
            if (foundInList_.try_emplace(d.id, lists_).second) news = true;
        if (news) ++lists_;
        listed_ = devices;
        in.devices = devices;
    }
    // An error kept while a new attempt is loading is not shown; it counts only once the attempt
    // is over.
    if (found.hasError() && !found.isLoading()) {
        if (isDiscoveryRefusal(found.error())) {
            // The devices of the other families stay listed.
            chromecastRefused_ = true;
            // A refusal may come without a list of its own, so the last one received stands in.
            if (!in.devices && listed_) in.devices = listed_;
        } else {
            in.error = found.error();
        }
    }
    in.chromecastRefused = chromecastRefused_;
    in.offerPlayers = offerPlayers_;
    in.foundInList = foundInList_;
    const bool empty = !in.devices || in.devices->isEmpty();
    // The search gives up after 10 s of an empty first list; a list that
    // arrives stops the clock, keeping what it decided.
    if (empty && !timerStarted_ && !in.error && !chromecastRefused_) {
        timerStarted_ = true;
        const QPointer<CastDevicePickerModel> self(this);
        // The timer is owned by timer_, so dropping that stops the clock. The callback still tests
        // self before it records the timeout and rebuilds the view.
        timer_ = timers_->singleShot(kSearchTimeout, [self] {
            if (!self) return;
            self->timedOut_ = true;
            self->update();
        });
    } else if (!empty && timer_) {
        timer_.reset();
    }
    in.timedOut = timedOut_;
    in.capabilities = capabilities_.valueOr({});
    if (const auto device = display_.valueOr(std::nullopt)) in.currentDeviceId = device->id;
    const CastConnection connection = connection_.valueOr(CastConnection::none);
    // Connecting does not count as connected yet; idle on a device does.
    in.connected = connection == CastConnection::connectedIdle || connection == CastConnection::casting;
    // Only servers of the tavro kind are named, keyed by source id.
    for (const Source& source : sources_.valueOr({}))
        if (source.account.kind == SourceKind::tavro) in.ownServerNames[source.id().value] = source.server.name;
    view_ = castPickerViewFor(in, *currentAppLocalizations());
    Q_EMIT changed();
}

void CastDevicePickerModel::openSettings() {
    if (!container_) return;
    spawnGuarded(QStringLiteral("local network settings"),
                 openLocalNetworkSettings(container_, QPointer<QObject>(context_.data())));
}

// ---- the cast button

void CastButtonModel::classBegin() {
    // No callback is needed because this model caches no text: visuals() builds it on each read.
    retranslateOnLocaleChange(this);
    container_ = &ProviderScope::require(this);
    // The providers are wired straight to changed(), and the getters read the observed values, so
    // there is no copy that could fall behind.
    capabilities_.observe(*container_, castCapabilitiesProvider, this, &CastButtonModel::changed);
    connection_.observe(*container_, castConnectionProvider, this, &CastButtonModel::changed);
    display_.observe(*container_, castDisplayDeviceProvider, this, &CastButtonModel::changed);
    ambientHidden_.observe(*container_, castBarAmbientHiddenProvider, this, &CastButtonModel::changed);
}

CastVisuals CastButtonModel::visuals() const {
    const auto device = display_.valueOr(std::nullopt);
    // Without a display device the name is empty, and without a known connection the state counts
    // as none, so the button can be drawn before the providers have answered.
    return castVisualsFor(*currentAppLocalizations(), connection_.valueOr(CastConnection::none),
                          device ? device->name : QString());
}

void CastButtonModel::pick(QQuickItem* context) {
    if (!container_) return;
    // The task gets the container and a guarded item, not the model, so it does not depend on the
    // button staying alive while the picker is open.
    spawnGuarded(QStringLiteral("cast button"), pickCastDevice(container_, QPointer<QObject>(context)));
}

// ---- the bar layer

CastBarLayerModel::CastBarLayerModel(QObject* parent) : QObject(parent) {
    // The inputs are MEMBER properties without setters, so their notify signals are the only news
    // of a change. Forwarding them makes QML read `layout` again; an input added later must join
    // this list.
    for (const auto input : {&CastBarLayerModel::dockHeightChanged, &CastBarLayerModel::castBarHeightChanged,
                             &CastBarLayerModel::sidebarWidthChanged, &CastBarLayerModel::drawerOpenChanged,
                             &CastBarLayerModel::nativeBarChanged, &CastBarLayerModel::bottomPaddingChanged,
                             &CastBarLayerModel::keyboardInsetChanged})
        connect(this, input, this, &CastBarLayerModel::changed);
}

// Shared by both navigator setters, each passing its own pointer and connection, so that replacing
// one navigator leaves the other's connection alone.
void CastBarLayerModel::follow(QPointer<Navigator>& slot, QMetaObject::Connection& connection,
                               Navigator* navigator) {
    // Setting the same navigator again must not connect a second time.
    if (navigator == slot) return;
    // Without this the replaced navigator would go on triggering recompute(). On the first call
    // the connection is still empty, and disconnecting it does nothing.
    QObject::disconnect(connection);
    slot = navigator;
    if (navigator) connection = connect(navigator, &Navigator::routesChanged, this, &CastBarLayerModel::recompute);
    // Sent because the navigator property itself changed, even if the popup state did not.
    // recompute() follows at once, as the new navigator may already show a popup.
    Q_EMIT changed();
    recompute();
}

void CastBarLayerModel::setNavigator(Navigator* navigator) { follow(navigator_, routes_, navigator); }

void CastBarLayerModel::setShellNavigator(Navigator* navigator) { follow(shellNavigator_, shellRoutes_, navigator); }

void CastBarLayerModel::recompute() {
    bool open = false;
    for (const Navigator* navigator : {navigator_.data(), shellNavigator_.data()}) {
        if (!navigator) continue;
        for (const NavRoute* route : navigator->routes()) open = open || route->isPopup();
    }
    // Route changes that leave the answer as it was stay silent. A second dialog over the first
    // keeps it true, so the layout is not worked out again.
    if (open == popupOpen_) return;
    popupOpen_ = open;
    Q_EMIT changed();
}

QVariantMap CastBarLayerModel::layout() const {
    CastBarLayoutInputs in;
    in.dockHeight = dockHeight_;
    in.castBarHeight = castBarHeight_;
    in.sidebarWidth = sidebarWidth_;
    in.drawerOpen = drawerOpen_;
    in.popupOpen = popupOpen_;
    in.nativeBar = nativeBar_;
    in.bottomPadding = bottomPadding_;
    // One bottom padding is reported to this model, and it fills both padding inputs of the
    // layout.
    in.bottomViewPadding = bottomPadding_;
    in.keyboardInset = keyboardInset_;
    return castBarLayoutFor(in).toVariant();
}

}  // namespace tavro
