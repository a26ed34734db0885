#pragma once

// What the peer host reports about itself, as the views that show how a
// source is reached read it. The peer link fills `p2pStatusNotifierProvider`;
// until it runs, the host reads as not started and unconnected.
#include "player/foundation/state/notifier.h"

namespace tavro {

enum class P2pConnectionType { direct, relay, mixed, none };

struct P2pStatus {
    bool initialised = false;      // the peer host is running
    bool relayConnected = false;
    P2pConnectionType peerConnectionType = P2pConnectionType::none;
    friend bool operator==(const P2pStatus&, const P2pStatus&) = default;
};

class P2pStatusNotifier : public Notifier<P2pStatus> {
public:
    P2pStatus build() override { return {}; }
    void publish(P2pStatus status) { setState(status); }
};

inline const NotifierProvider<P2pStatusNotifier> p2pStatusNotifierProvider{"p2pStatusNotifierProvider"};

}  // namespace tavro
