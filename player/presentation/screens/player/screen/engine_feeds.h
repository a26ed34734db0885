#pragma once

// Two views of the screen's current engine player: what the chrome reads
// (playing, position, duration, buffer in milliseconds of player time,
// buffering, volume; play, pause, setVolume), and what a progress reporter
// reads. Both follow the player they are given and read as stopped without
// one.
#include "player/core/player/engine/video_player.h"
#include "player/core/player/progress_reporter.h"

#include <QObject>
#include <QPointer>

namespace tavro {

class ChromePlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(qreal position READ position NOTIFY positionChanged)
    Q_PROPERTY(qreal duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(qreal buffer READ buffer NOTIFY bufferChanged)
    Q_PROPERTY(qreal volume READ volume NOTIFY volumeChanged)

public:
    explicit ChromePlayer(QObject* parent = nullptr) : QObject(parent) {}

    void setPlayer(VideoPlayerPtr player);

    bool playing() const { return player_ && player_->isPlaying(); }
    bool buffering() const { return player_ && player_->isBuffering(); }
    qreal position() const { return player_ ? qreal(player_->positionMs()) : 0; }
    qreal duration() const { return player_ ? qreal(player_->durationMs()) : 0; }
    qreal buffer() const { return player_ ? qreal(player_->bufferMs()) : 0; }
    qreal volume() const { return player_ ? player_->volume() : 100; }

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void setVolume(qreal volume);

Q_SIGNALS:
    void playingChanged();
    void bufferingChanged();
    void positionChanged();
    void durationChanged();
    void bufferChanged();
    void volumeChanged();

private:
    VideoPlayerPtr player_;
    std::vector<QMetaObject::Connection> connections_;
};

// A progress reporter's view of one engine player.
class EngineProgressSubject : public ProgressSubject {
public:
    explicit EngineProgressSubject(VideoPlayerPtr player) : player_(std::move(player)) {}

    std::chrono::milliseconds position() const override { return player_->state().position; }
    std::chrono::milliseconds duration() const override { return player_->state().duration; }
    bool playing() const override { return player_->isPlaying(); }
    std::function<void()> onPlayingChanged(std::function<void(bool)> listener) override;
    std::function<void()> onPosition(std::function<void(std::chrono::milliseconds)> listener) override;

private:
    VideoPlayerPtr player_;
};

}  // namespace tavro
