/*
 * Carries out the cast controls' actions as coroutines that ask the user through a popup, act on
 * the session manager and report failures as toasts. A popup answers with a QVariant, and an
 * invalid one counts as closed without a choice. State is read from the ProviderContainer, which
 * is passed as a raw pointer and must outlive the coroutines. The context is a QPointer because
 * its item can vanish during an await, so it is tested again before a toast. Failures are kept as
 * exception pointers and sorted by type: cast failures get their own message, others their
 * description.
 */
#include "player/presentation/widgets/cast/cast_actions.h"

#include "player/core/cast/cast_session_manager.h"
#include "player/core/logging/log_line.h"
#include "player/core/navigation/navigator.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/toast/toaster.h"

#include <QDebug>
#include <QQuickItem>
#include <QUrl>

namespace tavro {

namespace {

// The name is joined to the resource folder of the Cast QML module, so it must be a plain file
// name in Latin-1.
QUrl castView(const char* file) { return QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Cast/") + QLatin1String(file)); }

// Awaits a popup of the cast controls; null when there is nowhere to show it.
QCoro::Task<QVariant> showCastPopup(QPointer<QObject> context, QUrl view, QVariantMap properties, QString name) {
    Navigator* navigator = castDialogNavigator(context.data());
    if (!navigator) {
        logLine(QStringLiteral("[cast_actions] No navigator to show ") + name + QStringLiteral(" in"));
        // Callers need no separate error path: the invalid value reads as an empty text, false or
        // no number, just like a closed popup.
        co_return QVariant();
    }
    co_return co_await navigator->showPopup(std::move(view), std::move(properties), std::move(name));
}

std::optional<QString> urlPortText(const QString& url) {
    const QUrl parsed(url);
    // QUrl::port() is -1 when the address names no port, even for a scheme with a well-known one,
    // so no default port is assumed here; 0 is refused as well.
    if (parsed.port() <= 0) return std::nullopt;
    return QString::number(parsed.port());
}

}  // namespace

Navigator* castDialogNavigator(QObject* context) {
    // A root navigator that is registered but not mounted cannot show anything, so the search goes
    // on from the context.
    if (Navigator* root = RootNavigatorKey::current(); root && root->isMounted()) return root;
    if (!context) return nullptr;
    // A scope without a navigator yields a null object, which the cast passes on as null.
    auto* navigator = qobject_cast<Navigator*>(InheritedScope::lookup(context, QStringLiteral("navigator")).value<QObject*>());
    return navigator && navigator->isMounted() ? navigator : nullptr;
}

QCoro::Task<std::optional<CastDevice>> showCastDevicePicker(ProviderContainer* container, QPointer<QObject> context,
                                                            CastPickOptions options) {
    // Happens before the popup is shown, so the dismissals are cleared even if the user closes the
    // picker or no navigator is found.
    container->notifier(ambientDismissalsProvider)->clear();
    const QVariant answer = co_await showCastPopup(context, castView("CastDevicePickerDialog.qml"),
                                                   {{QStringLiteral("offerPlayers"), options.offerPlayers}},
                                                   QStringLiteral("cast_picker"));
    // The picker answers the chosen device as its JSON text.
    const QString device = answer.toString();
    // Covers a closed picker and a missing navigator alike.
    if (device.isEmpty()) co_return std::nullopt;
    try {
        co_return CastDevice::fromJson(parseJson(device.toUtf8()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[cast_actions] The picker answered a device it could not describe: ") +
                QString::fromUtf8(e.what()));
        // An unreadable answer counts as no choice, so pickCastDevice leaves the running cast
        // untouched.
        co_return std::nullopt;
    }
}

std::optional<int> castMediaPort(ProviderContainer& container) {
    if (auto proxy = container.read(localProxyServiceProvider)) {
        if (const std::optional<QString> lan = proxy->lanBaseUrl()) {
            // A LAN address without a usable port does not end the search; the bridge is tried
            // next.
            if (const auto port = urlPortText(*lan)) return port->toInt();
        }
    }
    if (auto bridge = container.read(filesCastBridgeProvider)) {
        if (const std::optional<quint16> port = bridge->port()) return int(*port);
    }
    return std::nullopt;
}

void showCastToast(QObject* context, const QString& text, ToastKind kind, std::optional<std::chrono::milliseconds> duration,
                   std::optional<std::pair<QString, std::function<void()>>> action) {
    if (!context) return;
    // Passing true creates the attached object if the context has none yet, so any item can be
    // used as the starting point.
    auto* scope = qobject_cast<ToasterScope*>(qmlAttachedPropertiesObject<ToasterScope>(context, true));
    ToastController* toaster = scope ? scope->controller() : nullptr;
    if (!toaster) {
        logLine(QStringLiteral("[cast_actions] No toast layer for: ") + text);
        return;
    }
    std::optional<ToastAction> toastAction;
    if (action) toastAction = ToastAction{action->first, action->second};
    toaster->show(text, kind, {}, std::move(toastAction), duration);
}

void showCastErrorToast(QObject* context, const CastBackendException& error, bool peerTarget,
                        ProviderContainer& container) {
    const auto l10n = currentAppLocalizations();
    // The media port goes into the message call, so it is looked up at the moment of the failure.
    const QString message = castErrorMessage(*l10n, error, peerTarget, castMediaPort(container));
    if (!castErrorNeedsSettings(error)) {
        showCastToast(context, message, ToastKind::error);
        return;
    }
    // The action runs long after this call has returned, so it keeps a pointer to the container
    // and a guarded pointer to the context. The container has to outlive the toast; the context
    // may go.
    ProviderContainer* where = &container;
    const QPointer<QObject> guard(context);
    showCastToast(context, message, ToastKind::error, std::chrono::seconds(8),
                  std::pair<QString, std::function<void()>>{l10n->settingsTitle(), [where, guard] {
                      // A toast action is a plain callback and cannot await, so the coroutine is
                      // started on its own.
                      spawnGuarded(QStringLiteral("local network settings"), openLocalNetworkSettings(where, guard));
                  }});
}

namespace {

QString refusedControlText(const AppLocalizations& l10n, CastControl control, const QString& device) {
    switch (control) {
    case CastControl::play: return l10n.castErrorRefusedPlay(device);
    case CastControl::pause: return l10n.castErrorRefusedPause(device);
    case CastControl::seek: return l10n.castErrorRefusedSeek(device);
    case CastControl::subtitles: return l10n.castErrorRefusedSubtitles(device);
    }
    // Reached just for a value outside the enumerators, since the switch returns for each of the
    // four.
    return l10n.castErrorReceiverRefused();
}

}  // namespace

void showCastControlFailure(QObject* context, CastControl control, std::exception_ptr failure,
                            const CastDevice& device, ProviderContainer& container) {
    if (!context) return;
    const auto l10n = currentAppLocalizations();
    try {
        // Rethrowing is how the stored exception is sorted by type. The pointer must not be null,
        // as rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const CastBackendException& e) {
        // Handled before the general cast message because the refusal text names both the control
        // and the device, with a fallback for a device without a name.
        if (e.kind() == CastFailureKind::commandRefused) {
            const QString text =
                refusedControlText(*l10n, control, device.name.isEmpty() ? l10n->castDeviceFallbackName() : device.name);
            showCastToast(context, text, ToastKind::error);
            return;
        }
        showCastErrorToast(context, e, device.protocol == CastProtocolKind::tavro, container);
    } catch (...) {
        showCastToast(context, l10n->castErrorUnknown(describeException(failure)), ToastKind::error);
    }
}

QCoro::Task<void> openLocalNetworkSettings(ProviderContainer* container, QPointer<QObject> context) {
    bool opened = false;
    try {
        const LocalNetworkSettingsOpener open = container->read(localNetworkSettingsOpenerProvider);
        opened = co_await open();
    } catch (...) {
        logLine(QStringLiteral("[LocalNetworkSettings] Could not open settings: ") +
                describeException(std::current_exception()));
    }
    // A failed or throwing opener leaves `opened` false, so both lead to the manual instructions,
    // provided the context is still there.
    if (opened || !context) co_return;
    showCastToast(context, currentAppLocalizations()->castLocalNetworkSettingsManual(), ToastKind::info,
                  std::chrono::seconds(6));
}

namespace {

// Connects to a device; a cast failure becomes its toast, anything else goes
// to `unexpected` with its text. Nothing shows once the context is gone.
QCoro::Task<void> connectReporting(ProviderContainer* container, QPointer<QObject> context, CastDevice device,
                                   std::function<void(QObject*, const QString&)> unexpected) {
    std::exception_ptr failure;
    try {
        // Awaits the manager instead of reading its current state, so a connect requested while it
        // is still being set up waits for it.
        auto manager = co_await container->future(castSessionManagerProvider);
        // Thrown inside the try so that a null manager takes the same route as other unexpected
        // failures and ends in `unexpected`.
        if (!manager) throw std::runtime_error("casting is not available on this device");
        // The device is not moved from, because its protocol is needed for the message if
        // connecting fails.
        co_await manager->connectTo(device);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CastBackendException& e) {
        showCastErrorToast(context, e, device.protocol == CastProtocolKind::tavro, *container);
    } catch (...) {
        unexpected(context, describeException(failure));
    }
}

}  // namespace

QCoro::Task<void> connectToCastDevice(ProviderContainer* container, QPointer<QObject> context, CastDevice device) {
    co_await connectReporting(container, context, std::move(device), [](QObject* where, const QString& detail) {
        logLine(QStringLiteral("[cast_actions] Unexpected error connecting to device: ") + detail);
        showCastToast(where, currentAppLocalizations()->castConnectFailed(detail), ToastKind::error);
    });
}

QCoro::Task<void> connectToAmbientTarget(ProviderContainer* container, QPointer<QObject> context, AmbientTarget target,
                                         QString name) {
    // The target's id serves both as the device id and as the nodeId entry. The fixed tavro
    // protocol also makes connectReporting treat failures as those of a peer.
    CastDevice device{target.device.id, name, CastProtocolKind::tavro, std::nullopt, std::nullopt, std::nullopt,
                      {{QStringLiteral("nodeId"), target.device.id},
                       {QStringLiteral("nowPlayingTitle"), target.snapshot.title}}};
    // Holds its own copy of the name, so the log and the toast can say which target failed.
    auto reportFailure = [name](QObject* where, const QString& detail) {
        logLine(QStringLiteral("[cast_actions] Unexpected error opening ") + name + QStringLiteral(": ") + detail);
        showCastToast(where, currentAppLocalizations()->castBarOpenFailed(name, detail), ToastKind::error);
    };
    co_await connectReporting(container, context, std::move(device), std::move(reportFailure));
}

QCoro::Task<void> pickCastDevice(ProviderContainer* container, QPointer<QObject> context) {
    // Media cast now follows the device picked: a file source's item cannot
    // go to another player.
    CastPickOptions options;
    {
        const auto current = container->read(castSessionManagerProvider);
        // Just this implementation exposes a persisted session; with another one, or before the
        // manager is ready, the default options stay. The block ends before the picker opens, so
        // `current` is not held while the user decides.
        auto* running = current.isData() ? dynamic_cast<DefaultCastSessionManager*>(current.value().get()) : nullptr;
        if (running && running->persistedSession()) options = castPickOptionsFor(running->persistedSession()->content);
    }
    const std::optional<CastDevice> picked = co_await showCastDevicePicker(container, context, options);
    if (!picked || !context) co_return;
    const CastDevice device = *picked;
    // Read after the picker has closed, since the session may have changed while it was open.
    const std::optional<CastSession> session = container->read(castSessionProvider);
    // Capturing by reference works because each call is awaited within this coroutine, whose
    // locals stay alive meanwhile. The target is chosen before connecting, so the choice stands
    // even if the connection fails.
    auto chooseAndConnect = [&]() -> QCoro::Task<void> {
        container->notifier(castTargetProvider)->choose(device);
        co_await connectToCastDevice(container, context, device);
    };
    if (!session) {
        co_await chooseAndConnect();
        co_return;
    }
    // Picking the device already in use changes nothing, unless its connection was lost; then the
    // pick acts as a retry.
    if (session->device == device && session->connectionState != CastConnectionState::lost) co_return;
    // With no media there is nothing to carry over, so a plain connect is enough.
    if (!session->mediaInfo) {
        co_await chooseAndConnect();
        co_return;
    }
    // Media was cast elsewhere, or the cast was lost: it follows the device.
    const auto current = container->read(castSessionManagerProvider);
    // The raw pointer stays usable across the awaits below because `current` remains in scope and
    // holds the manager.
    auto* manager = current.isData() ? dynamic_cast<DefaultCastSessionManager*>(current.value().get()) : nullptr;
    if (!manager || !manager->persistedSession()) {
        // Without a stored session there is nothing to restart from, so the choice is recorded and
        // no connection is made.
        container->notifier(castTargetProvider)->choose(device);
        co_return;
    }
    std::exception_ptr failure;
    try {
        std::shared_ptr<CastSessionManager> held = co_await container->future(castSessionManagerProvider);
        // A live request can be moved as it is. Without one, the cast is rebuilt from the stored
        // session and starts at its saved position.
        if (manager->liveRequest()) {
            co_await held->retargetTo(device);
            co_return;
        }
        // A copy, so the request is built from values that later changes in the manager cannot
        // touch.
        const PersistedCastSession stored = *manager->persistedSession();
        CastLaunchRequest request{stored.content, stored.title, stored.position, {}, stored.duration, std::nullopt};
        co_await held->startCast(device, request);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CastBackendException& e) {
        showCastErrorToast(context, e, device.protocol == CastProtocolKind::tavro, *container);
    } catch (...) {
        const QString detail = describeException(failure);
        logLine(QStringLiteral("[cast_actions] Unexpected error starting cast: ") + detail);
        showCastToast(context, currentAppLocalizations()->castStartFailed(detail), ToastKind::error);
    }
}

QCoro::Task<bool> confirmCastStop(QPointer<QObject> context, QString deviceName) {
    const QVariant answer = co_await showCastPopup(context, castView("CastStopConfirmDialog.qml"),
                                                   {{QStringLiteral("deviceName"), deviceName}},
                                                   QStringLiteral("cast_stop_confirm"));
    // A closed dialog or a missing navigator gives an invalid value, which reads as false, so
    // playback goes on unless Stop was confirmed.
    co_return answer.toBool();
}

// Row order is a contract with showCastSubtitleSheet, which turns the answered row number back
// into a track: row 0 is off and row n is track n - 1.
QVariantList castSubtitleRows(const std::optional<CastSubtitleTrack>& selected,
                              const std::vector<CastSubtitleTrack>& tracks, const QString& offLabel) {
    QVariantList rows;
    rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("cast-subtitle-off")},
                        {QStringLiteral("title"), offLabel},
                        {QStringLiteral("subtitle"), QString()},
                        {QStringLiteral("off"), true},
                        {QStringLiteral("selected"), !selected.has_value()}};
    // Tracks are compared by id alone. If the selected id is not in the list, no row is marked,
    // not even the off row.
    for (const CastSubtitleTrack& t : tracks)
        rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("cast-subtitle-track-") + t.id},
                            {QStringLiteral("title"), t.label},
                            {QStringLiteral("subtitle"), t.language},
                            {QStringLiteral("off"), false},
                            {QStringLiteral("selected"), selected && selected->id == t.id}};
    return rows;
}

QCoro::Task<CastSubtitleSelection> showCastSubtitleSheet(QPointer<QObject> context,
                                                         std::optional<CastSubtitleTrack> selected,
                                                         std::vector<CastSubtitleTrack> tracks) {
    const QVariantList rows = castSubtitleRows(selected, tracks, currentAppLocalizations()->commonOff());
    const QVariant answer = co_await showCastPopup(context, castView("CastSubtitleSheet.qml"),
                                                   {{QStringLiteral("rows"), rows}}, QStringLiteral("cast_subtitles"));
    bool ok = false;
    const int index = answer.toInt(&ok);
    // The upper bound is inclusive because the off row comes first: with 3 tracks, 0 to 3 are
    // valid and 3 picks tracks[2]. An answer that is no number must be caught here, as it converts
    // to 0 and would otherwise turn subtitles off.
    if (!answer.isValid() || !ok || index < 0 || index > int(tracks.size())) co_return CastSubtitleCancelled{};
    if (index == 0) co_return CastSubtitleOff{};
    co_return CastSubtitlePicked{tracks[std::size_t(index - 1)]};
}

QCoro::Task<void> showCastControlsSheet(QPointer<QObject> context) {
    // The popup's answer is dropped; the await just makes the caller wait until the sheet closes.
    co_await showCastPopup(context, castView("CastControlsSheet.qml"), {}, QStringLiteral("cast_controls"));
}

// This opener answers false at once, so openLocalNetworkSettings goes on to show the manual
// instructions.
const Provider<LocalNetworkSettingsOpener> localNetworkSettingsOpenerProvider{
    "localNetworkSettingsOpenerProvider",
    [](Ref) { return LocalNetworkSettingsOpener([]() -> QCoro::Task<bool> { co_return false; }); }};

}  // namespace tavro
