#pragma once

// What the cast bar shows, from the running cast session, the chosen target,
// whether an own server is configured and whether this device plays, and
// the bar's play/pause.
#include "player/core/cast/cast_session.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace tavro {

// Same id and the same name shown.
inline bool sameShownDevice(const CastDevice& a, const CastDevice& b) { return a == b && a.name == b.name; }

// Connected with media loaded.
struct CastBarPlaying {
    CastSession session;
    friend bool operator==(const CastBarPlaying&, const CastBarPlaying&) = default;
};
// Connected, nothing loaded.
struct CastBarIdle {
    CastDevice device;
    friend bool operator==(const CastBarIdle& a, const CastBarIdle& b) {
        return sameShownDevice(a.device, b.device);
    }
};
// The connection was lost while media was loaded.
struct CastBarStale {
    CastSession session;
    friend bool operator==(const CastBarStale&, const CastBarStale&) = default;
};
struct CastBarConnecting {
    CastDevice device;
    friend bool operator==(const CastBarConnecting& a, const CastBarConnecting& b) {
        return sameShownDevice(a.device, b.device);
    }
};
// Lost with nothing loaded, or a target chosen but not connected.
struct CastBarOffline {
    CastDevice device;
    friend bool operator==(const CastBarOffline& a, const CastBarOffline& b) {
        return sameShownDevice(a.device, b.device);
    }
};
using CastBarState = std::variant<CastBarPlaying, CastBarIdle, CastBarStale, CastBarConnecting, CastBarOffline>;

struct CastBarInputs {
    // A receiver family is on, or the peer backend runs.
    bool castingAvailable = false;
    // An own-server account is configured.
    bool hasOwnServer = false;
    std::optional<CastSession> session;
    std::optional<CastDevice> target;
    bool localPlaybackActive = false;
};

// What the cast bar shows. A running session shows whether or not an own
// server is configured (the bar is the only way to stop a cast away from the
// player); a chosen target without a session only with one, and not while
// this device plays locally.
std::optional<CastBarState> castBarStateFor(const CastBarInputs& inputs);

// Play or pause as the bar's button means it: pause while playing, else
// play; nothing while a peer target is syncing.
QCoro::Task<void> toggleCastPlayback(std::shared_ptr<CastSessionManager> manager, CastSession session);

// The bar's state from the providers it watches.
std::optional<CastBarState> watchCastBarState(Ref ref);

inline const Provider<std::optional<CastBarState>> castBarStateProvider{"castBarStateProvider", &watchCastBarState,
                                                                         {.autoDispose = true}};

}  // namespace tavro
