#pragma once

// The local playback target of remote control: paired devices ask for a
// snapshot of what plays and send intents (play, pause, stop, seek, volume,
// tracks, episode steps). The player screen that is showing attaches itself
// as the target and detaches when it goes; with none attached an intent is
// dropped with a log line and a snapshot answers none.
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

enum class TransportAction { play, pause, stop, seek };

struct TransportIntent {
    TransportAction action = TransportAction::play;
    // Real media time, for seek.
    std::optional<std::chrono::milliseconds> position;
    friend bool operator==(const TransportIntent&, const TransportIntent&) = default;
};

struct VolumeIntent {
    std::optional<double> volume;  // 0.0 to 1.0
    std::optional<bool> muted;
    friend bool operator==(const VolumeIntent&, const VolumeIntent&) = default;
};

enum class TrackKind { audio, subtitle };

struct TrackSelectionIntent {
    TrackKind kind = TrackKind::audio;
    // None turns subtitles off.
    std::optional<QString> id;
    friend bool operator==(const TrackSelectionIntent&, const TrackSelectionIntent&) = default;
};

enum class EpisodeStep { next, previous };

struct EpisodeStepIntent {
    EpisodeStep step = EpisodeStep::next;
    friend bool operator==(const EpisodeStepIntent&, const EpisodeStepIntent&) = default;
};

using RemoteIntent = std::variant<TransportIntent, VolumeIntent, TrackSelectionIntent, EpisodeStepIntent>;

// A paired device asks this one to open an item. Navigation handles it, not
// the attached player.
struct LoadContentIntent {
    BridgeLoadContentRequest request;
    // The local own-server source that stands for the server the request
    // names, when one does.
    std::optional<QString> instanceSourceId;
    friend bool operator==(const LoadContentIntent&, const LoadContentIntent&) = default;
};

// "TransportIntent(pause)", "VolumeIntent(volume: 0.5, muted: null)", ...
QString remoteIntentText(const RemoteIntent& intent);

// What the controller asks of the attached player screen.
class RemotePlaybackTarget {
public:
    virtual ~RemotePlaybackTarget() = default;
    virtual BridgePlaybackSnapshot describe(quint64 sequence) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seekToReal(std::chrono::microseconds target) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setMuted(bool muted) = 0;
    virtual QCoro::Task<void> selectTrack(TrackKind kind, std::optional<QString> id) = 0;
    virtual QCoro::Task<void> stepEpisode(EpisodeStep step) = 0;
};

class RemoteTargetController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Makes `screen` the target; a change event follows when it was not.
    void attachPlayer(RemotePlaybackTarget* screen);
    // Clears the target only when it is `screen`.
    void detachPlayer(RemotePlaybackTarget* screen);
    RemotePlaybackTarget* attached() const { return attached_; }
    // Tells watching devices that the target's state changed.
    void notifyChanged();
    // None without a target; otherwise the target's snapshot under the next
    // sequence number (the first is 1).
    std::optional<BridgePlaybackSnapshot> snapshot();
    // Hands the intent to the target; a failure is logged, and so is an
    // intent that finds no target.
    virtual void submit(const RemoteIntent& intent);
    // Queues a request to open an item for the application root.
    void submitLoadContent(const LoadContentIntent& intent) { Q_EMIT loadContent(intent); }
    // Closes the change stream: later notices are dropped.
    void close() { closed_ = true; }

Q_SIGNALS:
    void changes();
    void loadContent(const tavro::LoadContentIntent& intent);

private:
    QCoro::Task<void> dispatch(RemotePlaybackTarget* target, RemoteIntent intent);

    RemotePlaybackTarget* attached_ = nullptr;
    quint64 sequence_ = 0;
    bool closed_ = false;
};

extern const Provider<std::shared_ptr<RemoteTargetController>> remoteTargetControllerProvider;

}  // namespace tavro
