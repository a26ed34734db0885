#pragma once

// What the peer host reports about itself, as the views that show how a
// source is reached read it. The peer link fills `p2pStatusNotifierProvider`;
// until it runs, the host reads as not started and unconnected.
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>
#include <QDebug>

#include <exception>
#include <functional>
#include <optional>

namespace tavro {

enum class P2pConnectionType { direct, relay, mixed, none };

struct P2pStatus {
    bool initialised = false;      // the peer host is running
    bool relayConnected = false;
    P2pConnectionType peerConnectionType = P2pConnectionType::none;
    friend bool operator==(const P2pStatus&, const P2pStatus&) = default;
};

// Restarts the peer host with one relay (none: the default relays) and
// answers its new status. The peer link installs it; without a peer host the
// status stays as it is.
using PeerHostRestart = std::function<QCoro::Task<P2pStatus>(std::optional<QString> relayUrl)>;
inline const Provider<PeerHostRestart> peerHostRestartProvider{"peerHostRestartProvider",
                                                               [](Ref) { return PeerHostRestart(); }};

class P2pStatusNotifier : public Notifier<P2pStatus> {
public:
    P2pStatus build() override { return {}; }
    void publish(P2pStatus status) { setState(status); }

    // Never fails: a failed restart is logged and the status kept.
    QCoro::Task<void> reinitializeWithRelayUrl(std::optional<QString> relayUrl) {
        if (!mounted()) co_return;
        auto self = shared<P2pStatusNotifier>();
        const PeerHostRestart restart = ref().read(peerHostRestartProvider);
        if (!restart) co_return;
        std::optional<P2pStatus> next;
        try {
            next = co_await restart(relayUrl);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[P2pStatusNotifier] Failed to reinitialize: ") + QString::fromUtf8(e.what());
        }
        if (next && self->mounted()) self->publish(*next);
    }
};

inline const NotifierProvider<P2pStatusNotifier> p2pStatusNotifierProvider{"p2pStatusNotifierProvider"};

}  // namespace tavro
