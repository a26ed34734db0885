#include "player/core/sources/reconnect/connectivity_changes.h"

#include "player/foundation/async/spawn.h"

#include <QNetworkInformation>

namespace tavro {

namespace {

const QString kUnavailable = QStringLiteral("[Sources] Connectivity events unavailable: ");

}  // namespace

// Loads the process's network information service once. On Linux Qt offers
// the NetworkManager backend (over the system bus) and the GLib backend
// (GNetworkMonitor); the default is NetworkManager, the GLib backend is the
// fallback where NetworkManager is not running.
QNetworkInformation* platformNetworkInformation() {
    static QNetworkInformation* const service = [] {
        if (QNetworkInformation::loadDefaultBackend() ||
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            return QNetworkInformation::instance();
        }
        qWarning().noquote() << kUnavailable + QStringLiteral("no network information backend could be loaded");
        return static_cast<QNetworkInformation*>(nullptr);
    }();
    return service;
}

std::shared_ptr<ConnectivityChanges> platformConnectivityChanges() {
    auto changes = std::make_shared<ConnectivityChanges>();
    auto* service = platformNetworkInformation();
    if (!service) return changes;
    auto* stream = changes.get();
    // Any of these may mean a different network: reachability, the transport
    // medium, and the captive-portal flag, which turns off once the user has
    // signed in to the portal. What each backend reports is in the module's
    // architecture notes.
    QObject::connect(service, &QNetworkInformation::reachabilityChanged, stream, &ConnectivityChanges::changed);
    QObject::connect(service, &QNetworkInformation::transportMediumChanged, stream, &ConnectivityChanges::changed);
    QObject::connect(service, &QNetworkInformation::isBehindCaptivePortalChanged, stream, &ConnectivityChanges::changed);
    return changes;
}

void subscribeNetworkChangeRefresh(const Ref& ref) {
    try {
        const auto bus = ref.watch(connectionRefreshBusProvider);
        const auto changes = ref.read(connectivityChangesProvider);
        if (!changes) throw std::runtime_error("no connectivity stream");
        auto* target = bus.get();
        const auto onChange = QObject::connect(changes.get(), &ConnectivityChanges::changed, target,
                                               [target] { target->ping(ConnectionRefreshReason::network); });
        const auto onError = QObject::connect(changes.get(), &ConnectivityChanges::failed, target,
                                              [](const QString& error) { qWarning().noquote() << kUnavailable + error; });
        // The stream lives as long as the subscription.
        ref.onDispose([changes, onChange, onError] {
            QObject::disconnect(onChange);
            QObject::disconnect(onError);
        });
    } catch (...) {
        qWarning().noquote() << kUnavailable + describeException(std::current_exception());
    }
}

const Provider<std::shared_ptr<ConnectivityChanges>> connectivityChangesProvider{
    "connectivityChangesProvider", [](Ref) { return platformConnectivityChanges(); }};

const Provider<std::monostate> networkChangeRefreshProvider{"networkChangeRefreshProvider", [](Ref ref) {
    subscribeNetworkChangeRefresh(ref);
    return std::monostate{};
}};

}  // namespace tavro
