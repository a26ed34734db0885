#pragma once

// What the cast bar shows, from the running cast session, the chosen target,
// whether an own server is configured and whether this device plays, and
// the bar's play/pause.
#include "player/core/cast/cast_session.h"
#include "player/core/remote/ambient_targets.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <map>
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
// Another device of the user plays something; `name` is the device's name.
struct CastBarAmbient {
    AmbientTarget target;
    QString name;
    friend bool operator==(const CastBarAmbient&, const CastBarAmbient&) = default;
};
using CastBarState =
    std::variant<CastBarPlaying, CastBarIdle, CastBarStale, CastBarConnecting, CastBarOffline, CastBarAmbient>;

struct CastBarInputs {
    // A receiver family is on, or the peer backend runs.
    bool castingAvailable = false;
    // An own-server account is configured.
    bool hasOwnServer = false;
    std::optional<CastSession> session;
    std::optional<CastDevice> target;
    bool localPlaybackActive = false;
    // The other devices seen playing, the offers waved away, this device's
    // node id (none while unknown) and the devices' names by node id.
    AmbientTargetList ambientPlaying;
    QSet<AmbientDismissal> dismissed;
    std::optional<QString> ownNodeId;
    std::map<QString, QString> deviceNames;
};

// What the cast bar shows. A running session shows whether or not an own
// server is configured (the bar is the only way to stop a cast away from the
// player); a chosen target without a session only with one, and not while
// this device plays locally.
// With neither, another device's play is offered unless waved away.
std::optional<CastBarState> castBarStateFor(const CastBarInputs& inputs);
// Whether an offer the bar could make was waved away (the cast button's dot).
bool castBarAmbientHiddenFor(const CastBarInputs& inputs);

// Play or pause as the bar's button means it: pause while playing, else
// play; nothing while a peer target is syncing.
QCoro::Task<void> toggleCastPlayback(std::shared_ptr<CastSessionManager> manager, CastSession session);

// The bar's state from the providers it watches.
std::optional<CastBarState> watchCastBarState(Ref ref);

extern const Provider<std::optional<CastBarState>> castBarStateProvider;

// The other devices playing, swept now and every 30 s while watched; the
// held targets are released when nobody watches any more. Empty without
// ambient targets.
void watchAmbientPlaying(Ref ref, StreamEmitter<AmbientTargetList> emit);
extern const StreamProvider<AmbientTargetList> ambientPlayingProvider;
inline constexpr std::chrono::seconds kAmbientSweepEvery{30};

// The user's devices' names by node id.
QCoro::Task<std::map<QString, QString>> buildRemoteDeviceNames(Ref ref);
extern const FutureProvider<std::map<QString, QString>> remoteDeviceNamesProvider;

bool watchCastBarAmbientHidden(Ref ref);
extern const Provider<bool> castBarAmbientHiddenProvider;

}  // namespace tavro
