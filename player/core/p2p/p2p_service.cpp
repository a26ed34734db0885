/*
 * Supplies what the peer service does when no host stands behind it, and turns its statusChanged
 * signal into provider state. The status notifier copies each status it receives, while
 * watchNodeIdOf rebuilds its reader only when the node id differs. Both tie their signal
 * connection to the ref's disposal, and both accept a null service.
 */
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/p2p_status.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

// ---- P2pService defaults ----------------------------------------------------

QCoro::Task<void> P2pService::dial(QString) {
    // The co_return after the throw is never reached, but it makes the function a coroutine: the
    // exception is kept in the task and surfaces where the caller awaits it, not at the call
    // itself. The defaults below work the same way.
    throw std::runtime_error("P2P host not initialized");
    co_return;
}
QCoro::Task<void> P2pService::ensureConnected(QString) {
    throw std::runtime_error("P2P host initialization failed");
    co_return;
}
QCoro::Task<BridgeHlsResponse> P2pService::sendHlsRequest(P2pRangeRequest) {
    throw std::runtime_error("P2P host initialization failed");
    co_return BridgeHlsResponse{};
}
QCoro::Task<std::shared_ptr<P2pRangeStream>> P2pService::openRangeStream(P2pRangeRequest) {
    throw std::runtime_error("P2P host initialization failed");
    co_return std::shared_ptr<P2pRangeStream>();
}
QCoro::Task<Json> P2pService::sendPairingRequest(QString, QString, QString, QString) {
    throw std::runtime_error("P2P host initialization failed");
    co_return Json();
}
QCoro::Task<BridgePeerSyncResponse> P2pService::sendPeerSync(QString, BridgePeerSyncRequest) {
    throw std::runtime_error("P2P host not initialized");
    co_return BridgePeerSyncResponse{};
}
QCoro::Task<BridgePeerFilesResponse> P2pService::sendPeerFiles(QString, BridgePeerFilesRequest) {
    throw std::runtime_error("P2P host not initialized");
    co_return BridgePeerFilesResponse{};
}

// ---- status notifier --------------------------------------------------------

P2pConnectionType p2pConnectionTypeFromText(const QString& text) {
    // The comparison is case-sensitive, so "Relay" gives none.
    if (text == QLatin1String("direct")) return P2pConnectionType::direct;
    if (text == QLatin1String("relay")) return P2pConnectionType::relay;
    if (text == QLatin1String("mixed")) return P2pConnectionType::mixed;
    return P2pConnectionType::none;
}

P2pStatus P2pStatusNotifier::build() {
    std::shared_ptr<P2pService> service = ref().watch(p2pServiceProvider);
    if (!service) return {};
    // A weak pointer, so that the connection held by the service does not keep the notifier alive;
    // the slot drops a status that arrives once the notifier is gone or unmounted.
    std::weak_ptr<NotifierBase> weak = shared_from_this();
    auto connection = QObject::connect(service.get(), &P2pService::statusChanged, [weak](const P2pStatus& status) {
        auto self = std::static_pointer_cast<P2pStatusNotifier>(weak.lock());
        if (!self || !self->mounted()) return;
        logLine(QStringLiteral("[P2pStatusNotifier] Received status update: peerConnectionType=") +
               toName(status.peerConnectionType));
        self->publish(status);
    });
    ref().onDispose([connection] { QObject::disconnect(connection); });
    const P2pStatus status = service->status();
    logLine(QStringLiteral("[P2pStatusNotifier] Initial status: peerConnectionType=") + toName(status.peerConnectionType));
    return status;
}

QCoro::Task<void> P2pStatusNotifier::reinitializeWithRelayUrl(std::optional<QString> relayUrl) {
    if (!mounted()) co_return;
    // Keeps the notifier alive while the start-up is suspended. It may be unmounted by then, hence
    // the second mounted() check before publishing.
    auto self = shared<P2pStatusNotifier>();
    try {
        std::shared_ptr<P2pService> service = ref().read(p2pServiceProvider);
        if (!service) co_return;
        // The reset must come first, because initialize() heeds a relay list only in the call that
        // starts the host; a host already running would keep its old relays.
        service->reset();
        std::optional<QStringList> relays;
        if (relayUrl) relays = QStringList{*relayUrl};
        co_await service->initialize(relays);
        if (self->mounted()) self->publish(service->status());
    } catch (...) {
        logLine(QStringLiteral("[P2pStatusNotifier] Failed to reinitialize: ") + describeException(std::current_exception()));
    }
}

std::optional<QString> watchNodeIdOf(Ref ref, const std::shared_ptr<P2pService>& service) {
    if (!service) return std::nullopt;
    // The id at this moment is captured as the baseline: a change from none to "abc" invalidates
    // the reader, while a status that leaves the id at "abc" does not. The slot holds a raw
    // pointer, since a shared one would let the service's own connection keep it alive; with the
    // service as context object, the connection ends when the service is destroyed.
    const QMetaObject::Connection status = QObject::connect(
        service.get(), &P2pService::statusChanged, service.get(), [ref, was = service->nodeId(), service = service.get()] {
            if (service->nodeId() != was && ref.mounted()) ref.invalidateSelf();
        });
    ref.onDispose([status] { QObject::disconnect(status); });
    return service->nodeId();
}

// Yields a null pointer, with which the notifier above reports a default status.
const Provider<std::shared_ptr<P2pService>> p2pServiceProvider{
    "p2pServiceProvider", [](Ref) { return std::shared_ptr<P2pService>(); }};

const NotifierProvider<P2pStatusNotifier> p2pStatusNotifierProvider{"p2pStatusNotifierProvider"};

}  // namespace tavro
