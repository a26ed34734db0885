#pragma once

// A video player without an engine, for tests of code that drives or
// watches a player. The test sets its state through the publish functions
// (each signals like the real player), and reads what was asked of it.
// With `engineBacked` it also answers engine property reads from
// `properties`, records property writes and commands, and feeds observers.
#include "player/core/player/engine/video_player.h"

#include <QList>
#include <QMap>
#include <QPair>

#include <map>

namespace tavro::test {

class FakeVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    explicit FakeVideoPlayer(bool engineBacked = false, QObject* parent = nullptr)
        : VideoPlayer(parent), engineBacked_(engineBacked) {}

    using VideoPlayer::publishBuffer;
    using VideoPlayer::publishBuffering;
    using VideoPlayer::publishCompleted;
    using VideoPlayer::publishDuration;
    using VideoPlayer::publishPlaying;
    using VideoPlayer::publishPosition;
    using VideoPlayer::publishSubtitle;
    using VideoPlayer::publishTrack;
    using VideoPlayer::publishTracks;
    using VideoPlayer::publishVideoParams;
    using VideoPlayer::publishVolume;
    void publishError(const QString& text) { Q_EMIT error(text); }
    void publishLog(const EngineLogMessage& message) { Q_EMIT logMessage(message); }

    QCoro::Task<void> open(Media media, bool play = false) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> playOrPause() override;
    QCoro::Task<void> seek(std::chrono::milliseconds position) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setVideoTrack(EngineVideoTrack track) override;
    QCoro::Task<void> setAudioTrack(EngineAudioTrack track) override;
    QCoro::Task<void> setSubtitleTrack(EngineSubtitleTrack track) override;
    QCoro::Task<void> dispose() override;
    bool isDisposed() const override { return disposed_; }

    bool isEngineBacked() const override { return engineBacked_; }
    QCoro::Task<QString> getProperty(QString name) override;
    QCoro::Task<void> setProperty(QString name, QString value) override;
    QCoro::Task<void> command(QStringList arguments) override;
    std::unique_ptr<PropertyObservation> observeProperty(QString name, PropertyCallback onChange) override;
    std::optional<qint64> engineHandle() const override { return handle; }
    std::optional<QString> renderMode() const override { return renderModeValue; }

    // Engine properties answered by getProperty; a read of a name missing
    // here fails as unavailable, a name in `failing` with that code.
    QMap<QString, QString> properties;
    std::map<QString, int> failing;
    std::optional<qint64> handle;
    std::optional<QString> renderModeValue;

    // What was asked, in order.
    QList<Media> opened;
    QList<std::chrono::milliseconds> seeks;
    QList<QPair<QString, QString>> propertyWrites;
    QList<QStringList> commands;
    QList<QString> reads;
    QList<EngineSubtitleTrack> subtitleSelections;
    QList<EngineAudioTrack> audioSelections;
    int observerCount() const;

private:
    struct Observer {
        QString name;
        PropertyCallback callback;
    };
    class FakeObservation;

    bool engineBacked_;
    bool disposed_ = false;
    std::map<int, Observer> observers_;
    int nextObserver_ = 1;
};

}  // namespace tavro::test
