// The player screen as the local target of remote control: the snapshot of
// its playback, and the intents of paired devices carried out on it.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/remote/remote_control.h"
#include "player/presentation/screens/player/up_next/up_next_controller.h"

namespace tavro {

namespace {

// The screen seen through the remote target's operations; it lets go of the
// screen when the screen goes.
class ScreenRemoteTarget final : public RemotePlaybackTarget {
public:
    // A weak pointer avoids a cycle: the screen holds this target in remoteTarget_, so a strong
    // pointer back would keep both alive for good. Each operation locks it anew and does nothing
    // once the screen is gone.
    explicit ScreenRemoteTarget(std::weak_ptr<PlayerScreenState> screen) : screen_(std::move(screen)) {}

    // With the screen gone the answer is a default snapshot, which does not carry the given
    // sequence.
    BridgePlaybackSnapshot describe(quint64 sequence) override {
        auto screen = screen_.lock();
        return screen ? screen->describe(sequence) : BridgePlaybackSnapshot{};
    }
    QCoro::Task<void> play() override {
        if (auto player = playerOf()) co_await player->play();
    }
    QCoro::Task<void> pause() override {
        if (auto player = playerOf()) co_await player->pause();
    }
    // The engine has no stop of its own: stopping pauses at the position.
    QCoro::Task<void> stop() override {
        if (auto player = playerOf()) co_await player->pause();
    }
    QCoro::Task<void> seekToReal(std::chrono::microseconds target) override {
        // The locked pointer lives in the coroutine's frame until the seek has finished, so the
        // screen cannot be destroyed while it is suspended here.
        if (auto screen = screen_.lock()) co_await screen->seekToReal(target);
    }
    QCoro::Task<void> setVolume(double volume) override {
        // The remote's volume is converted to the engine's scale first. setMuted skips the
        // conversion because its 0.0 and 100.0 are engine values already.
        const double engineVolume = remoteControlVolumeToPlayerVolume(volume);
        if (auto player = playerOf()) co_await player->setVolume(engineVolume);
    }
    QCoro::Task<void> setMuted(bool muted) override {
        const double engineVolume = muted ? 0.0 : 100.0;
        if (auto player = playerOf()) co_await player->setVolume(engineVolume);
    }
    QCoro::Task<void> selectTrack(TrackKind kind, std::optional<QString> id) override {
        if (auto screen = screen_.lock()) co_await screen->selectTrack(kind, id);
    }
    QCoro::Task<void> stepEpisode(EpisodeStep step) override {
        auto screen = screen_.lock();
        if (!screen) co_return;
        // Anything other than a step back plays the next episode.
        if (step == EpisodeStep::previous)
            co_await screen->upNext().playPrevious();
        else
            co_await screen->upNext().playNext();
    }

private:
    // Looks the player up for each intent instead of keeping it, since the screen can change
    // players. A missing or disposed player comes back as null, which turns play, pause, stop and
    // the volume intents into no-ops.
    VideoPlayerPtr playerOf() const {
        auto screen = screen_.lock();
        VideoPlayerPtr player = screen ? screen->player() : nullptr;
        return player && !player->isDisposed() ? player : nullptr;
    }

    std::weak_ptr<PlayerScreenState> screen_;
};

}  // namespace

// Gathers the screen's state into a plain description that describePlayback turns into the
// snapshot. It works without a player too: title, tracks and selections come from the screen's own
// fields.
BridgePlaybackSnapshot PlayerScreenState::describe(quint64 sequence) const {
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    PlaybackDescription playback;
    playback.showsError = hasError();
    playback.isLoading = isLoading_;
    playback.hasPlayer = static_cast<bool>(player_);
    playback.isEpisode = params_.isEpisode();
    playback.itemId = params_.itemId;
    playback.showId = showId_;
    playback.title = title().isEmpty() ? l10n->playerUntitled() : title();
    if (player_) {
        const PlayerState& state = player_->state();
        playback.buffering = state.buffering;
        playback.completed = state.completed;
        playback.playing = state.playing;
        playback.realPosition = realPosition();
        playback.realDuration = realMediaDuration();
        playback.engineVolume = state.volume;
    } else if (timeline_.totalDuration) {
        // With no player yet, a duration known to the timeline is still reported, while position,
        // volume and the playing flags keep their defaults.
        playback.realDuration = *timeline_.totalDuration;
    }
    // A track the formatter cannot name is listed under its id, so no entry goes without a label.
    for (const AudioTrack& track : audioTracks_)
        playback.audioTracks << BridgeTrackInfo{track.id, formatters.audioTrackName(track).value_or(track.id),
                                                track.language};
    for (const SubtitleTrack& track : subtitleTracks_) {
        // Subtitles borrow the audio naming by way of a temporary AudioTrack. A missing language
        // becomes an empty string for the naming only; the entry itself still carries the original
        // optional.
        AudioTrack named;
        named.id = track.trackId;
        named.language = track.language.value_or(QString());
        named.title = track.title;
        playback.subtitleTracks << BridgeTrackInfo{track.trackId,
                                                   formatters.audioTrackName(named).value_or(track.trackId),
                                                   track.language};
    }
    if (selectedAudio_) playback.selectedAudio = selectedAudio_->id;
    if (selectedSubtitle_) playback.selectedSubtitle = selectedSubtitle_->trackId;
    playback.hasNext = hasNext();
    playback.hasPrevious = hasPrevious();
    return describePlayback(playback, sequence);
}

void PlayerScreenState::attachRemoteTarget() {
    // weak_from_this needs a screen already owned by a shared_ptr. Called from the constructor it
    // would give an empty pointer, and each operation of the target would do nothing.
    remoteTarget_ = std::make_shared<ScreenRemoteTarget>(weak_from_this());
    if (auto controller = container_.read(remoteTargetControllerProvider)) controller->attachPlayer(remoteTarget_.get());
}

void PlayerScreenState::detachRemoteTarget() {
    if (!remoteTarget_) return;
    // The controller was handed a raw pointer, so it must be detached while the target still
    // exists. The target is not released here.
    if (auto controller = container_.read(remoteTargetControllerProvider)) controller->detachPlayer(remoteTarget_.get());
}

void PlayerScreenState::notifyRemote() {
    // Changes outside the mounted life of the screen are not announced.
    if (!mounted_) return;
    if (auto controller = container_.read(remoteTargetControllerProvider)) controller->notifyChanged();
}

}  // namespace tavro
