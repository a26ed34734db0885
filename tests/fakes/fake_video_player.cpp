/*
 * Playback calls finish without suspending: they note the request where a list exists for it, then
 * publish the new state, so the result is visible as soon as the call returns. Property reads,
 * writes and commands go to the VideoPlayer base unless the fake is engine-backed and not
 * disposed. Writes land in the same map that reads use, then run the callbacks registered under
 * that name. A throw inside a coroutine here reaches the caller when it awaits the task.
 */
#include "tests/fakes/fake_video_player.h"

#include <QPointer>

namespace tavro::test {

class FakeVideoPlayer::FakeObservation : public PropertyObservation {
public:
    FakeObservation(FakeVideoPlayer* player, int id) : player_(player), id_(id) {}
    ~FakeObservation() override {
        // The QPointer turns null when the player is destroyed, so an observation may outlive its
        // player.
        if (player_) player_->observers_.erase(id_);
    }

private:
    QPointer<FakeVideoPlayer> player_;
    int id_;
};

QCoro::Task<void> FakeVideoPlayer::open(Media media, bool play) {
    if (disposed_) throw EngineError(QStringLiteral("open: the player was disposed"));
    opened.append(media);
    publishPlaying(play);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::play() {
    if (disposed_) throw EngineError(QStringLiteral("play: the player was disposed"));
    publishPlaying(true);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::pause() {
    if (disposed_) throw EngineError(QStringLiteral("pause: the player was disposed"));
    publishPlaying(false);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::playOrPause() {
    publishPlaying(!isPlaying());
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::seek(std::chrono::milliseconds position) {
    seeks.append(position);
    publishPosition(position);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::setVolume(double volume) {
    publishVolume(volume);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::setVideoTrack(EngineVideoTrack track) {
    // publishTrack takes the whole selection at once, so the current set is copied and one member
    // changed; the audio and subtitle choices stay as they were.
    EngineCurrentTracks current = state().track;
    current.video = track;
    publishTrack(current);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::setAudioTrack(EngineAudioTrack track) {
    audioSelections.append(track);
    EngineCurrentTracks current = state().track;
    current.audio = track;
    publishTrack(current);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::setSubtitleTrack(EngineSubtitleTrack track) {
    subtitleSelections.append(track);
    EngineCurrentTracks current = state().track;
    current.subtitle = track;
    publishTrack(current);
    co_return;
}

QCoro::Task<void> FakeVideoPlayer::dispose() {
    if (!disposed_) {
        // The flag is set before anything is published, so a slot run by these signals already
        // sees isDisposed() return true. A second dispose publishes nothing.
        disposed_ = true;
        publishPlaying(false);
        Q_EMIT disposed();
    }
    co_return;
}

QCoro::Task<QString> FakeVideoPlayer::getProperty(QString name) {
    if (!engineBacked_ || disposed_) co_return co_await VideoPlayer::getProperty(name);
    reads.append(name);
    if (const auto it = failing.find(name); it != failing.end())
        throw EngineError(name + QStringLiteral(": failed"), it->second);
    if (!properties.contains(name))
        throw EngineError(name + QStringLiteral(": property unavailable"), EngineError::propertyUnavailable);
    co_return properties.value(name);
}

QCoro::Task<void> FakeVideoPlayer::setProperty(QString name, QString value) {
    if (!engineBacked_ || disposed_) co_return co_await VideoPlayer::setProperty(name, value);
    // A failing write throws before it is recorded, whereas getProperty notes a failing read in
    // reads first.
    if (const auto it = failing.find(name); it != failing.end())
        throw EngineError(name + QStringLiteral("=") + value + QStringLiteral(": failed"), it->second);
    propertyWrites.append({name, value});
    properties.insert(name, value);
    // Looping over a copy lets a callback add or drop observations without invalidating the
    // iteration; an observer dropped midway still gets this value.
    auto observers = observers_;
    for (const auto& [id, observer] : observers)
        if (observer.name == name) observer.callback(value);
}

QCoro::Task<void> FakeVideoPlayer::command(QStringList arguments) {
    if (!engineBacked_ || disposed_) co_return co_await VideoPlayer::command(arguments);
    commands.append(arguments);
}

std::unique_ptr<PropertyObservation> FakeVideoPlayer::observeProperty(QString name, PropertyCallback onChange) {
    if (!engineBacked_) return VideoPlayer::observeProperty(name, std::move(onChange));
    if (const auto it = failing.find(name); it != failing.end())
        throw EngineError(name + QStringLiteral(": cannot be observed"), it->second);
    // Ids are not reused, so destroying an old observation cannot erase a newer one.
    const int id = nextObserver_++;
    observers_.emplace(id, Observer{name, onChange});
    // The first value is delivered before the observation is returned, as nullopt for a name
    // missing from properties.
    onChange(properties.contains(name) ? std::optional<QString>(properties.value(name)) : std::nullopt);
    return std::make_unique<FakeObservation>(this, id);
}

int FakeVideoPlayer::observerCount() const { return static_cast<int>(observers_.size()); }

}  // namespace tavro::test
