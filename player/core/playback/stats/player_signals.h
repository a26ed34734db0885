#pragma once

// The engine signals that the playback health monitor and the statistics
// collector follow, taken from one player. Each of them builds its own.
#include "player/core/player/engine/video_player.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace tavro {

// The engine's message when it has no audio output; not a playback fault.
bool audioOutputUnavailable(const QString& errorText);
// The engine's message when a hardware decoder it tries is missing on this
// machine (CUDA, VA-API, VDPAU); it decodes in software instead, so this is
// no playback fault either.
bool hardwareDecoderUnavailable(const QString& errorText);

class PlayerSignals : public QObject {
    Q_OBJECT
public:
    // Follows `player` until either is destroyed.
    static std::unique_ptr<PlayerSignals> of(VideoPlayer& player);

    // The position and buffer the player had reported as these signals began
    // to follow it: a paused player reports nothing new until it moves.
    std::chrono::milliseconds startPosition() const { return startPosition_; }
    std::chrono::milliseconds startBuffer() const { return startBuffer_; }

Q_SIGNALS:
    // The engine's own position (before any correction of its timeline).
    void position(std::chrono::milliseconds position);
    // The position up to which data is buffered.
    void buffer(std::chrono::milliseconds buffer);
    void buffering(bool buffering);
    void playing(bool playing);
    // Errors, except a missing audio output or hardware decoder.
    void errors(const QString& text);
    // The engine's selected tracks changed.
    void track();

private:
    PlayerSignals() = default;
    std::chrono::milliseconds startPosition_{0};
    std::chrono::milliseconds startBuffer_{0};
};

}  // namespace tavro
