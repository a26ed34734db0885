/*
 * Relays one player's signals through an object whose lifetime bounds the connections, so an owner
 * stops listening by destroying it. Error texts are filtered on the way, by matching known
 * messages.
 */
#include "player/core/playback/stats/player_signals.h"

namespace tavro {

bool audioOutputUnavailable(const QString& errorText) {
    return errorText.toLower().contains(QLatin1String("audio device -> no sound"));
}

bool hardwareDecoderUnavailable(const QString& errorText) {
    // Trimmed because the prefixes below must stand at the very start; lowercased because the
    // literals are lower case.
    const QString text = errorText.trimmed().toLower();
    if (text.startsWith(QLatin1String("avhwdevicecontext:")) || text.startsWith(QLatin1String("libva:"))) return true;
    // These names count anywhere in the text. "Failed to initialize a decoder" has none of them
    // and passes on as an error.
    for (const char* name : {"vaapi", "vdpau", "cuda", "nvdec", "hwdec"})
        if (text.contains(QLatin1String(name))) return true;
    return false;
}

std::unique_ptr<PlayerSignals> PlayerSignals::of(VideoPlayer& player) {
    std::unique_ptr<PlayerSignals> signals(new PlayerSignals);
    PlayerSignals* s = signals.get();
    // A snapshot taken once; later changes arrive only through the signals.
    s->startPosition_ = player.state().position;
    s->startBuffer_ = player.state().buffer;
    connect(&player, &VideoPlayer::positionChanged, s, &PlayerSignals::position);
    connect(&player, &VideoPlayer::bufferChanged, s, &PlayerSignals::buffer);
    connect(&player, &VideoPlayer::bufferingChanged, s, &PlayerSignals::buffering);
    connect(&player, &VideoPlayer::playingChanged, s, &PlayerSignals::playing);
    connect(&player, &VideoPlayer::trackChanged, s, [s] { Q_EMIT s->track(); });
    connect(&player, &VideoPlayer::error, s, [s](const QString& text) {
        if (!audioOutputUnavailable(text) && !hardwareDecoderUnavailable(text)) Q_EMIT s->errors(text);
    });
    return signals;
}

}  // namespace tavro
