#pragma once

// What the peer host reports about itself, as the views that show how a
// source is reached read it. `p2pStatusNotifierProvider` follows the peer
// service; a build without one reads as not started and unconnected.
#include "player/domain/enum_names.h"
#include "player/foundation/state/notifier.h"

#include <QString>

#include <optional>

namespace tavro {

enum class P2pConnectionType { none, direct, relay, mixed };
TAVRO_ENUM_NAMES(P2pConnectionType, "none", "direct", "relay", "mixed");

// "direct", "relay" and "mixed" as the host writes them; anything else is none.
P2pConnectionType p2pConnectionTypeFromText(const QString& text);

struct P2pStatus {
    bool initialized = false;  // the peer host is running
    bool relayConnected = false;
    int connectedPeerCount = 0;
    std::optional<QString> nodeAddr;  // this node's endpoint address (JSON)
    std::optional<QString> nodeId;
    std::optional<QString> relayUrl;  // the relay named by the node address, else the first configured
    P2pConnectionType peerConnectionType = P2pConnectionType::none;
    friend bool operator==(const P2pStatus&, const P2pStatus&) = default;
};

class P2pStatusNotifier : public Notifier<P2pStatus> {
public:
    P2pStatus build() override;
    void publish(P2pStatus status) { setState(std::move(status)); }

    // Restarts the peer host with one relay (none: the relay list is resolved
    // again) and takes its new status. Never fails: a failure is logged.
    QCoro::Task<void> reinitializeWithRelayUrl(std::optional<QString> relayUrl);
};

extern const NotifierProvider<P2pStatusNotifier> p2pStatusNotifierProvider;

}  // namespace tavro
