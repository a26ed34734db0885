#pragma once

// The video player as the rest of the application sees it: open a media,
// play, pause, seek, change tracks and volume, read and set engine
// properties, and follow its state through signals. `MpvPlayer` is the
// engine-backed implementation; tests of other modules use
// tests/fakes/fake_video_player.h.
//
// Every state value has a current value (`state()`) and a signal sent when it
// changes, never for a repetition. Operations are coroutines on the UI
// thread; they fail with `EngineError` when the engine refuses them or the
// player was disposed.
#include "player/core/player/engine/engine_tracks.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// A failure of the engine or of a call on a disposed player. `code` is the
// engine's error code (negative), or 0 when the player itself refused.
class EngineError : public std::runtime_error {
public:
    // The engine's codes for a property that does not exist, or has no value
    // now (nothing loaded, no video, ...).
    static constexpr int propertyNotFound = -8;
    static constexpr int propertyUnavailable = -10;

    explicit EngineError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), code_(code) {}
    int code() const { return code_; }
    bool isUnavailable() const { return code_ == propertyUnavailable || code_ == propertyNotFound; }

private:
    int code_;
};

// What to open: a URL or local path, the HTTP header fields to send with
// every request for it, and where to start. It has constructors, not
// aggregate initialisation: g++ 12 destroys a braced aggregate temporary
// passed to a coroutine twice.
struct Media {
    Media() = default;
    explicit Media(QString uri, QMap<QString, QString> httpHeaders = {},
                   std::optional<std::chrono::milliseconds> start = std::nullopt)
        : uri(std::move(uri)), httpHeaders(std::move(httpHeaders)), start(start) {}

    QString uri;
    QMap<QString, QString> httpHeaders;
    std::optional<std::chrono::milliseconds> start;
    friend bool operator==(const Media&, const Media&) = default;
};

// One line of the engine's own log: the engine module ("ffmpeg", "cplayer"),
// the level ("fatal", "error", "warn", "info", "v", "debug", "trace") and the
// text.
struct EngineLogMessage {
    QString prefix;
    QString level;
    QString text;
    friend bool operator==(const EngineLogMessage&, const EngineLogMessage&) = default;
};

struct PlayerState {
    bool playing = false;
    bool completed = false;
    bool buffering = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    // The end of the buffered range, in player time.
    std::chrono::milliseconds buffer{0};
    // 0 to 100.
    double volume = 100.0;
    EngineTracks tracks;
    EngineCurrentTracks track;
    VideoParams videoParams;
    // The decoded picture's size; absent until the first picture is known.
    std::optional<int> width;
    std::optional<int> height;
    // The lines of the text subtitle on screen now.
    QStringList subtitle;
    friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

// Keeps a property observation alive; destroying it stops the observation.
class PropertyObservation {
public:
    virtual ~PropertyObservation() = default;
};

// What an engine error begins with when the media stopped before its end
// because its data could not be read on: it ends well before the length it
// states (a file cut short by an interrupted copy or download), or a demuxer
// failed on the way. The media did not finish.
inline constexpr QLatin1StringView kUnreadableMediaError{"Unreadable media"};
// Whether `bytes` of a stream fall well short of its `whole` size: more than
// 256 KiB or 1 % of it missing. Less may be a container's index behind its
// last frame, which is left unread at the end.
inline bool fallsWellShort(qint64 bytes, qint64 whole) {
    constexpr qint64 kTrailer = 256 * 1024;
    return whole - bytes > std::max(kTrailer, whole / 100);
}
// What an engine error begins with when the media could not be fetched
// because the server's TLS certificate did not verify against the system's
// trust store (an unknown issuer, a self-signed certificate, another host's
// name): nothing was sent to that server.
inline constexpr QLatin1StringView kUntrustedCertificateError{"Untrusted certificate"};
// What an engine error begins with when the server spoke no TLS the player
// accepts (older than 1.2, or only ciphers without forward secrecy), followed
// by " to <host>": the handshake failed and nothing was sent.
inline constexpr QLatin1StringView kInsecureConnectionError{"Insecure connection"};
// What an engine error begins with when the media's server redirected it
// where the player does not follow (down from https, or from a host out
// there to this machine): the engine was handed that redirect and failed it.
inline constexpr QLatin1StringView kRefusedRedirectError{"Refused redirect"};

class VideoPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool completed READ isCompleted NOTIFY completedChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY durationChanged)
    Q_PROPERTY(qint64 bufferMs READ bufferMs NOTIFY bufferChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY videoSizeChanged)
    Q_PROPERTY(QStringList subtitleLines READ subtitleLines NOTIFY subtitleChanged)

public:
    using PropertyCallback = std::function<void(const std::optional<QString>& value)>;

    explicit VideoPlayer(QObject* parent = nullptr) : QObject(parent) {}

    const PlayerState& state() const { return state_; }

    // Opens the media paused (playing it when `play`), replacing what was
    // open. Completes once the engine has loaded the media or given up on it;
    // a failure to load arrives on `error`, not as an exception.
    virtual QCoro::Task<void> open(Media media, bool play = false) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> playOrPause() = 0;
    // A seek onto the end (or past it) ends the media, as playing to it does.
    virtual QCoro::Task<void> seek(std::chrono::milliseconds position) = 0;
    // 0 to 100.
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setVideoTrack(EngineVideoTrack track) = 0;
    virtual QCoro::Task<void> setAudioTrack(EngineAudioTrack track) = 0;
    // A listed track (or "auto"/"no") is selected; a track made with
    // `fromText` or `fromFile` is added to the engine and becomes current.
    virtual QCoro::Task<void> setSubtitleTrack(EngineSubtitleTrack track) = 0;
    // Releases the engine. Completes when the engine is gone; every call
    // afterwards fails. Calling it again joins the first call.
    virtual QCoro::Task<void> dispose() = 0;
    virtual bool isDisposed() const = 0;

    // Whether this player runs on the video engine, so that the engine's
    // properties below can be read and set.
    virtual bool isEngineBacked() const { return false; }
    // An engine property as text (JSON for structured values). Fails with
    // EngineError, also when the property is unavailable.
    virtual QCoro::Task<QString> getProperty(QString name);
    virtual QCoro::Task<void> setProperty(QString name, QString value);
    // An engine command as its list of arguments.
    virtual QCoro::Task<void> command(QStringList arguments);
    // Calls `onChange` with every new value of the property as text (none
    // while it is unavailable), beginning with the value it has when the
    // engine starts observing it.
    virtual std::unique_ptr<PropertyObservation> observeProperty(QString name, PropertyCallback onChange);
    // The engine's handle, for the host's surface code; none when there is no
    // engine.
    virtual std::optional<qint64> engineHandle() const { return std::nullopt; }
    // "sw" or "hw": how the pictures of this player are rendered, once an
    // output has rendered them; none before, or without an engine.
    virtual std::optional<QString> renderMode() const { return std::nullopt; }

    bool isPlaying() const { return state_.playing; }
    bool isCompleted() const { return state_.completed; }
    bool isBuffering() const { return state_.buffering; }
    qint64 positionMs() const { return state_.position.count(); }
    qint64 durationMs() const { return state_.duration.count(); }
    qint64 bufferMs() const { return state_.buffer.count(); }
    double volume() const { return state_.volume; }
    int videoWidth() const { return state_.width.value_or(0); }
    int videoHeight() const { return state_.height.value_or(0); }
    QStringList subtitleLines() const { return state_.subtitle; }

Q_SIGNALS:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void bufferChanged(std::chrono::milliseconds buffer);
    void volumeChanged(double volume);
    void tracksChanged(const tavro::EngineTracks& tracks);
    void trackChanged(const tavro::EngineCurrentTracks& track);
    void videoParamsChanged(const tavro::VideoParams& params);
    void videoSizeChanged(std::optional<int> width, std::optional<int> height);
    void subtitleChanged(const QStringList& lines);
    // An error the engine reported, as text ("Failed to open ...", or
    // kUnreadableMediaError or kUntrustedCertificateError and why).
    void error(const QString& text);
    // The engine has no decoder for the current audio track (its codec, as
    // the engine names it, or the track's; empty when neither says): the
    // picture plays on without sound. No playback fault.
    void audioUndecodable(const QString& codec);
    void logMessage(const tavro::EngineLogMessage& message);
    // The player was disposed; views drop it.
    void disposed();

protected:
    // Implementations report state through these; each updates `state()` and
    // signals only a change.
    void publishPlaying(bool playing);
    void publishCompleted(bool completed);
    void publishBuffering(bool buffering);
    void publishPosition(std::chrono::milliseconds position);
    void publishDuration(std::chrono::milliseconds duration);
    void publishBuffer(std::chrono::milliseconds buffer);
    void publishVolume(double volume);
    void publishTracks(const EngineTracks& tracks);
    void publishTrack(const EngineCurrentTracks& track);
    void publishVideoParams(const VideoParams& params);
    void publishSubtitle(const QStringList& lines);

private:
    PlayerState state_;
};

using VideoPlayerPtr = std::shared_ptr<VideoPlayer>;

// An engine property as text, or none while it has no value; other failures
// pass to the caller.
QCoro::Task<std::optional<QString>> readEngineProperty(VideoPlayer& player, QString name);

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::EngineTracks)
Q_DECLARE_METATYPE(tavro::EngineCurrentTracks)
Q_DECLARE_METATYPE(tavro::EngineLogMessage)
