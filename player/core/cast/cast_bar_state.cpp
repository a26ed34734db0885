/*
 * Works out what the cast bar shows by collecting provider values into CastBarInputs and handing
 * them to functions that decide from those inputs alone. A session comes first, then a chosen
 * target, then an offer to take up what another device plays. The list of playing devices comes
 * from a periodic sweep that lives only as long as its provider is watched. The bar's state and
 * the hidden-offer flag read their inputs through the same helper, so both apply the same
 * conditions.
 */
#include "player/core/cast/cast_bar_state.h"

#include "player/core/media_session/local_playback.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

namespace {

std::optional<CastBarState> stateOfSession(const CastSession& session) {
    switch (session.connectionState) {
    case CastConnectionState::connecting:
        return CastBarConnecting{session.device};
    case CastConnectionState::lost:
        if (session.mediaInfo) return CastBarStale{session};
        return CastBarOffline{session.device};
    case CastConnectionState::connected:
        break;
    }
    // Only the connected case gets here; the other states have returned from the switch.
    if (session.mediaInfo) return CastBarPlaying{session};
    return CastBarIdle{session.device};
}

// The other devices playing, this one left out (its node id in any case;
// none left out while it is unknown).
AmbientTargetList otherPlayers(const CastBarInputs& inputs) {
    AmbientTargetList others;
    for (const AmbientTarget& t : inputs.ambientPlaying) {
        // Ids are compared without regard to case, so "AB12" and "ab12" count as this same device
        // and it is not offered its own playback.
        if (inputs.ownNodeId && t.device.id.compare(*inputs.ownNodeId, Qt::CaseInsensitive) == 0) continue;
        others.push_back(t);
    }
    return others;
}

// Whether the bar may offer another device's play: no session, no target,
// no local playback, and an own server configured.
bool ambientMayShow(const CastBarInputs& inputs) {
    return inputs.castingAvailable && inputs.hasOwnServer && !inputs.session && !inputs.target &&
           !inputs.localPlaybackActive;
}

// Fills what the ambient choice reads; false when no offer may show.
bool readAmbientInputs(Ref ref, CastBarInputs& inputs) {
    inputs.castingAvailable = ref.watch(castCapabilitiesProvider).allowsCasting();
    if (!inputs.castingAvailable) return false;
    inputs.hasOwnServer = ref.watch(hasTavroProvider);
    inputs.session = ref.watch(castSessionProvider);
    inputs.target = ref.watch(castTargetProvider);
    inputs.localPlaybackActive = ref.watch(localPlaybackActiveProvider);
    // The ambient providers are watched only where an offer may show, so
    // sweeping stops with a cast, a chosen target or local playback.
    if (!ambientMayShow(inputs)) return false;
    inputs.dismissed = ref.watch(ambientDismissalsProvider);
    const AsyncValue<AmbientTargetList> playing = ref.watch(ambientPlayingProvider);
    // While the sweep's stream has no value the list stays empty, so nothing is offered.
    if (const auto* list = playing.valueOrNull()) inputs.ambientPlaying = *list;
    inputs.ownNodeId = ref.watch(p2pStatusNotifierProvider.select([](const P2pStatus& s) { return s.nodeId; }));
    return true;
}

}  // namespace

std::optional<CastBarState> castBarStateFor(const CastBarInputs& inputs) {
    if (!inputs.castingAvailable) return std::nullopt;
    if (inputs.session) return stateOfSession(*inputs.session);
    if (!inputs.hasOwnServer || inputs.localPlaybackActive) return std::nullopt;
    // Reached only without a session, so the chosen target is not connected and shows as offline.
    if (inputs.target) return CastBarOffline{*inputs.target};
    // The first player not waved away wins. With two players and the first dismissed, the second
    // is offered; with both dismissed the bar stays empty.
    for (const AmbientTarget& t : otherPlayers(inputs)) {
        if (inputs.dismissed.contains(AmbientDismissal::of(t))) continue;
        const auto name = inputs.deviceNames.find(t.device.id);
        // The node id stands in for the name until the names have loaded, or when the roster does
        // not list the device.
        return CastBarAmbient{t, name != inputs.deviceNames.end() ? name->second : t.device.id};
    }
    return std::nullopt;
}

bool castBarAmbientHiddenFor(const CastBarInputs& inputs) {
    if (!ambientMayShow(inputs)) return false;
    const AmbientTargetList others = otherPlayers(inputs);
    // One dismissed player is enough: with two playing and one waved away this is true, even
    // though the bar still offers the other.
    return std::any_of(others.begin(), others.end(),
                       [&](const AmbientTarget& t) { return inputs.dismissed.contains(AmbientDismissal::of(t)); });
}

std::optional<CastBarState> watchCastBarState(Ref ref) {
    CastBarInputs inputs;
    if (readAmbientInputs(ref, inputs)) {
        // Watched only where an offer may show, so the roster is not asked for names the bar would
        // not use.
        const AsyncValue<std::map<QString, QString>> names = ref.watch(remoteDeviceNamesProvider);
        if (const auto* map = names.valueOrNull()) inputs.deviceNames = *map;
    }
    return castBarStateFor(inputs);
}

bool watchCastBarAmbientHidden(Ref ref) {
    CastBarInputs inputs;
    if (!readAmbientInputs(ref, inputs)) return false;
    return castBarAmbientHiddenFor(inputs);
}

void watchAmbientPlaying(Ref ref, StreamEmitter<AmbientTargetList> emit) {
    // The cast gives null for no targets and also for another implementation, and both lead to the
    // empty list.
    auto targets = std::dynamic_pointer_cast<PeerAmbientTargets>(ref.watch(ambientTargetsProvider));
    if (!targets) {
        emit.data({});
        return;
    }
    spawnGuarded(QStringLiteral("ambient sweep"), targets->sweep());
    // The callback holds the targets weakly, so the timer alone does not keep them alive, and a
    // tick after they are gone does nothing.
    std::shared_ptr<Timer> timer = ref.watch(timerFactoryProvider)->periodic(kAmbientSweepEvery, [weak = std::weak_ptr(targets)] {
        if (auto t = weak.lock()) spawnGuarded(QStringLiteral("ambient sweep"), t->sweep());
    });
    const QMetaObject::Connection changes =
        QObject::connect(targets.get(), &PeerAmbientTargets::playing, targets.get(),
                         [emit](const AmbientTargetList& held) { emit.data(held); });
    // The timer and the connection end before release(), so no new sweep starts from here and
    // nothing release() may signal reaches the emitter of a disposed provider.
    ref.onDispose([timer, changes, weak = std::weak_ptr(targets)] {
        timer->cancel();
        QObject::disconnect(changes);
        if (auto t = weak.lock()) t->release();
    });
    // Sent after the connection is made, so a watcher gets the targets already held without
    // waiting for the first sweep to finish.
    emit.data(targets->held());
}

QCoro::Task<std::map<QString, QString>> buildRemoteDeviceNames(Ref ref) {
    MergedRoster roster = ref.watch(mergedRosterProvider);
    std::map<QString, QString> names;
    // The roster provider is watched before this first suspension. If two entries share a node id,
    // the later one's name is kept.
    for (const RemoteDeviceEntry& entry : co_await roster.entries()) names[entry.nodeId] = entry.deviceName;
    co_return names;
}

// The session is a copy taken when the button was pressed, so the choice follows the state the
// user saw, even if it changes while the command runs.
QCoro::Task<void> toggleCastPlayback(std::shared_ptr<CastSessionManager> manager, CastSession session) {
    if (session.isSyncing) co_return;
    if (session.playbackState == CastPlaybackState::playing)
        co_await manager->pause();
    else
        co_await manager->play();
}

const Provider<std::optional<CastBarState>> castBarStateProvider{"castBarStateProvider", &watchCastBarState,
                                                                  {.autoDispose = true}};

const StreamProvider<AmbientTargetList> ambientPlayingProvider{"ambientPlayingProvider", &watchAmbientPlaying,
                                                                {.autoDispose = true}};

const FutureProvider<std::map<QString, QString>> remoteDeviceNamesProvider{"remoteDeviceNamesProvider",
                                                                           &buildRemoteDeviceNames};

const Provider<bool> castBarAmbientHiddenProvider{"castBarAmbientHiddenProvider", &watchCastBarAmbientHidden,
                                                   {.autoDispose = true}};

}  // namespace tavro
