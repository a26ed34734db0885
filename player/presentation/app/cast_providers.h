#pragma once

// The wiring of casting: the LAN backend, the stored cast, the one cast
// session manager and what the cast controls derive from its session (the
// bar's state), receiver discovery that runs only while someone watches it,
// and the own-server collaborators the manager asks for per source.
#include "player/core/cast/cast_bar_state.h"
#include "player/core/cast/cast_discovery.h"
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

// The own-server collaborators of a source: none when it is not an own
// server. A server reached over the peer link gets its proxy target started
// for casting, and a release that stops it.
QCoro::Task<std::shared_ptr<TavroCastDeps>> tavroCastDepsFor(ProviderContainer* container, SourceId sourceId);

// The stored cast; none until the application installs its box.
extern const FutureProvider<std::shared_ptr<CastSessionStore>> castSessionStoreProvider;



// The application's casting: both receiver families, the LAN backend over
// DLNA discovery, the stored cast in the box `openBox` opens, the manager
// (publishing into castSessionProvider) and the files cast bridge.
using CastBoxOpener = std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)>;
std::vector<Override> castServices(CastBoxOpener openBox);

}  // namespace tavro
