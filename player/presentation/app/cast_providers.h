#pragma once

// The wiring of casting: the LAN backend, the stored cast, the one cast
// session manager and what the cast controls derive from its session (the
// bar's state), receiver discovery that runs only while someone watches it,
// and the own-server collaborators the manager asks for per source.
#include "player/core/cast/cast_session_manager.h"
#include "player/core/cast/cast_session.h"
#include "player/foundation/state/provider.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class Box;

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

// The own-server collaborators of a source: none when it is not an own
// server. A server reached over the peer link gets its proxy target started
// for casting, and a release that stops it.
QCoro::Task<std::shared_ptr<TavroCastDeps>> tavroCastDepsFor(ProviderContainer* container, SourceId sourceId);

// The LAN backend (Chromecast and DLNA receivers); none until the
// application installs it.
inline const Provider<std::shared_ptr<CastBackend>> castBackendProvider{
    "castBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

// The stored cast; none until the application installs its box.
inline const FutureProvider<std::shared_ptr<CastSessionStore>> castSessionStoreProvider{
    "castSessionStoreProvider", [](Ref) -> QCoro::Task<std::shared_ptr<CastSessionStore>> {
        co_return std::shared_ptr<CastSessionStore>();
    }};

// The bar's state from the providers it watches.
std::optional<CastBarState> watchCastBarState(Ref ref);
// Discovery over the LAN backend while the provider is watched.
void runCastDiscovery(Ref ref, StreamEmitter<QList<CastDevice>> emit);

inline const Provider<std::optional<CastBarState>> castBarStateProvider{"castBarStateProvider", &watchCastBarState,
                                                                         {.autoDispose = true}};

// The receivers found while someone watches; a refused discovery arrives as
// an error (CastBackendException, discoveryDenied).
inline const StreamProvider<QList<CastDevice>> castDiscoveryProvider{"castDiscoveryProvider", &runCastDiscovery,
                                                                     {.autoDispose = true}};

// The application's casting: both receiver families, the LAN backend over
// DLNA discovery, the stored cast in the box `openBox` opens, the manager
// (publishing into castSessionProvider) and the files cast bridge.
using CastBoxOpener = std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)>;
std::vector<Override> castServices(CastBoxOpener openBox);

}  // namespace tavro
