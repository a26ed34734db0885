#include "player/core/cast/cast_bar_state.h"

#include "player/core/media_session/local_playback.h"
#include "player/core/sources/source_selection.h"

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
    if (session.mediaInfo) return CastBarPlaying{session};
    return CastBarIdle{session.device};
}

}  // namespace

std::optional<CastBarState> castBarStateFor(const CastBarInputs& inputs) {
    if (!inputs.castingAvailable) return std::nullopt;
    if (inputs.session) return stateOfSession(*inputs.session);
    if (!inputs.hasOwnServer || inputs.localPlaybackActive) return std::nullopt;
    if (inputs.target) return CastBarOffline{*inputs.target};
    return std::nullopt;
}

std::optional<CastBarState> watchCastBarState(Ref ref) {
    CastBarInputs inputs;
    inputs.castingAvailable = ref.watch(castCapabilitiesProvider).allowsCasting();
    if (!inputs.castingAvailable) return std::nullopt;
    inputs.hasOwnServer = ref.watch(hasTavroProvider);
    inputs.session = ref.watch(castSessionProvider);
    inputs.target = ref.watch(castTargetProvider);
    inputs.localPlaybackActive = ref.watch(localPlaybackActiveProvider);
    return castBarStateFor(inputs);
}

QCoro::Task<void> toggleCastPlayback(std::shared_ptr<CastSessionManager> manager, CastSession session) {
    if (session.isSyncing) co_return;
    if (session.playbackState == CastPlaybackState::playing)
        co_await manager->pause();
    else
        co_await manager->play();
}

}  // namespace tavro
