/*
 * Relays a replaceable engine player's signals to the chrome and passes its commands back as
 * spawned tasks, and hands a progress reporter callbacks on one fixed player. ChromePlayer's
 * signals carry no values: its getters read the current player directly, so each relayed signal
 * only tells bindings to read again.
 */
#include "player/presentation/screens/player/screen/engine_feeds.h"

#include "player/foundation/async/spawn.h"

namespace tavro {

void ChromePlayer::setPlayer(VideoPlayerPtr player) {
    if (player == player_) return;
    // A replaced player may live on elsewhere; still connected, its signals would keep waking the
    // chrome.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    player_ = std::move(player);
    if (VideoPlayer* p = player_.get()) {
        connections_.push_back(connect(p, &VideoPlayer::playingChanged, this, &ChromePlayer::playingChanged));
        connections_.push_back(connect(p, &VideoPlayer::bufferingChanged, this, &ChromePlayer::bufferingChanged));
        connections_.push_back(connect(p, &VideoPlayer::positionChanged, this, &ChromePlayer::positionChanged));
        connections_.push_back(connect(p, &VideoPlayer::durationChanged, this, &ChromePlayer::durationChanged));
        connections_.push_back(connect(p, &VideoPlayer::bufferChanged, this, &ChromePlayer::bufferChanged));
        connections_.push_back(connect(p, &VideoPlayer::volumeChanged, this, &ChromePlayer::volumeChanged));
    }
    // Sent after the swap so that getters already read the new player, and sent for null too:
    // position then falls back to 0 and volume to 100.
    Q_EMIT playingChanged();
    Q_EMIT bufferingChanged();
    Q_EMIT positionChanged();
    Q_EMIT durationChanged();
    Q_EMIT bufferChanged();
    Q_EMIT volumeChanged();
}

void ChromePlayer::play() {
    // Without a player, or with a disposed one, the call does nothing.
    if (auto player = player_; player && !player->isDisposed())
        spawnGuarded(QStringLiteral("play"), [player]() -> QCoro::Task<void> { co_await player->play(); });
}

void ChromePlayer::pause() {
    if (auto player = player_; player && !player->isDisposed())
        spawnGuarded(QStringLiteral("pause"), [player]() -> QCoro::Task<void> { co_await player->pause(); });
}

void ChromePlayer::setVolume(qreal volume) {
    if (auto player = player_; player && !player->isDisposed())
        spawnGuarded(QStringLiteral("volume"),
                     [player, volume]() -> QCoro::Task<void> { co_await player->setVolume(volume); });
}

// The listener hears later changes only, not the current state. The player is also the
// connection's context, so destroying it ends the subscription.
std::function<void()> EngineProgressSubject::onPlayingChanged(std::function<void(bool)> listener) {
    auto connection = QObject::connect(player_.get(), &VideoPlayer::playingChanged, player_.get(),
                                       [listener = std::move(listener)](bool playing) { listener(playing); });
    // Holds just the connection handle, so it may outlive this subject, and a second call is
    // harmless.
    return [connection] { QObject::disconnect(connection); };
}

std::function<void()> EngineProgressSubject::onPosition(std::function<void(std::chrono::milliseconds)> listener) {
    auto connection =
        QObject::connect(player_.get(), &VideoPlayer::positionChanged, player_.get(),
                         [listener = std::move(listener)](std::chrono::milliseconds position) { listener(position); });
    return [connection] { QObject::disconnect(connection); };
}

}  // namespace tavro
