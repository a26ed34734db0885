/*
 * Gives the player's base class its behaviour without an engine and its one way of changing state.
 * Reading, setting and commands fail with an `EngineError`, while observing succeeds and stays
 * silent, so an implementation overrides them only when it has an engine. The publish methods
 * compare a new value with `state_`, store it and then signal, which keeps repetitions from
 * reaching listeners.
 */
#include "player/core/player/engine/video_player.h"

namespace tavro {

QCoro::Task<QString> VideoPlayer::getProperty(QString name) {
    // The error carries code 0, so `isUnavailable()` is false and `readEngineProperty` passes it
    // on instead of answering none.
    throw EngineError(QStringLiteral("no engine to read ") + name);
    // Never reached, but a `co_return` makes this a coroutine: the exception is kept in the task
    // and rethrown where it is awaited, not thrown at the call.
    co_return QString();
}

QCoro::Task<void> VideoPlayer::setProperty(QString name, QString) {
    throw EngineError(QStringLiteral("no engine to set ") + name);
    co_return;
}

QCoro::Task<void> VideoPlayer::command(QStringList arguments) {
    throw EngineError(QStringLiteral("no engine for ") + arguments.value(0));
    co_return;
}

std::unique_ptr<PropertyObservation> VideoPlayer::observeProperty(QString, PropertyCallback) {
    // The callback is dropped and never called; the caller still gets a handle that is not null.
    return std::make_unique<PropertyObservation>();
}

QCoro::Task<std::optional<QString>> readEngineProperty(VideoPlayer& player, QString name) {
    try {
        co_return co_await player.getProperty(name);
    } catch (const EngineError& e) {
        if (!e.isUnavailable()) throw;
    }
    co_return std::nullopt;
}

namespace {

// Stores `value` and signals, unless nothing changed.
template <typename T, typename Signal>
void update(VideoPlayer* player, T& field, const T& value, Signal signal) {
    if (field == value) return;
    // Stored before the signal, so a slot that reads `state()` already sees the new value.
    field = value;
    Q_EMIT(player->*signal)(value);
}

}  // namespace

void VideoPlayer::publishPlaying(bool playing) { update(this, state_.playing, playing, &VideoPlayer::playingChanged); }

void VideoPlayer::publishCompleted(bool completed) {
    update(this, state_.completed, completed, &VideoPlayer::completedChanged);
}

void VideoPlayer::publishBuffering(bool buffering) {
    update(this, state_.buffering, buffering, &VideoPlayer::bufferingChanged);
}

void VideoPlayer::publishPosition(std::chrono::milliseconds position) {
    update(this, state_.position, position, &VideoPlayer::positionChanged);
}

void VideoPlayer::publishDuration(std::chrono::milliseconds duration) {
    update(this, state_.duration, duration, &VideoPlayer::durationChanged);
}

void VideoPlayer::publishBuffer(std::chrono::milliseconds buffer) {
    update(this, state_.buffer, buffer, &VideoPlayer::bufferChanged);
}

void VideoPlayer::publishVolume(double volume) { update(this, state_.volume, volume, &VideoPlayer::volumeChanged); }

void VideoPlayer::publishTracks(const EngineTracks& tracks) {
    update(this, state_.tracks, tracks, &VideoPlayer::tracksChanged);
}

void VideoPlayer::publishTrack(const EngineCurrentTracks& track) {
    update(this, state_.track, track, &VideoPlayer::trackChanged);
}

void VideoPlayer::publishSubtitle(const QStringList& lines) {
    update(this, state_.subtitle, lines, &VideoPlayer::subtitleChanged);
}

void VideoPlayer::publishVideoParams(const VideoParams& params) {
    if (state_.videoParams == params) return;
    state_.videoParams = params;
    Q_EMIT videoParamsChanged(params);
    // The picture's size: the display size when the engine knows it.
    const std::optional<int> width = params.dw ? params.dw : params.w;
    // Width and height fall back separately: with dw 1024, w 720, h 576 and no dh, the size is
    // 1024 by 576.
    const std::optional<int> height = params.dh ? params.dh : params.h;
    // Parameters can change while the size stays the same; then only `videoParamsChanged` is sent.
    if (width == state_.width && height == state_.height) return;
    state_.width = width;
    state_.height = height;
    Q_EMIT videoSizeChanged(width, height);
}

}  // namespace tavro
