#pragma once

// How a receiver reaches what is cast (routes and the request a backend
// loads), the backend every receiver family implements, the registry that
// picks one per protocol, and the cast kept across a restart with its store.
#include "player/core/cast/cast_session.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// `directServer`: the receiver fetches from the media server itself;
// `localBridge`: from this device's LAN listener (the local streaming proxy
// or the file-source cast bridge). Stored as "direct" and "bridge".
enum class CastRouteKind { directServer, localBridge };
enum class CastMediaKind { hls, progressive };

struct CastRoute {
    QString url;
    CastRouteKind kind = CastRouteKind::directServer;
    CastMediaKind mediaKind = CastMediaKind::hls;
    // A server-side streaming or transcode session to end later.
    std::optional<QString> sessionId;
    // The media token put into the URLs.
    std::optional<QString> token;
    // The media time at which an HLS session starts.
    std::chrono::microseconds startOffset{0};
    std::vector<CastSubtitleTrack> subtitles;  // with receiver URLs
    bool transcode = false;                    // the route already asks the server to transcode
};

// What a peer target needs to open an own-server item itself.
struct TavroContentRef {
    QString mediaItemId;
    std::optional<QString> episodeId;
    std::optional<QString> subtitleTrackId;
    QString serverInstanceId;
    friend bool operator==(const TavroContentRef&, const TavroContentRef&) = default;
};

// What a backend is asked to load.
struct CastMediaRequest {
    QString url;
    CastMediaKind kind = CastMediaKind::hls;
    QString title;
    std::chrono::microseconds startPosition{0};  // player time
    std::vector<CastSubtitleTrack> subtitles;
    std::optional<TavroContentRef> contentRef;
};

// What a peer target last said it plays (its backend keeps it).
struct CastTargetSnapshot {
    std::optional<QString> mediaItemId;
    std::optional<QString> episodeId;
    std::chrono::microseconds position{0};
    std::chrono::microseconds duration{0};
    bool playing = false;
    // Monotonic milliseconds of the capture, when known.
    std::optional<qint64> capturedAtMs;
    std::optional<QString> selectedAudioTrackId;
    std::optional<QString> selectedSubtitleTrackId;
    struct Track {
        QString id;
        QString label;
        std::optional<QString> language;
    };
    std::vector<Track> subtitleTracks;
    std::optional<QString> imageUrl;
};

// One discovery run: every event is the full current list.
class CastDiscoveryRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CastDiscoveryRun() override { Q_EMIT cancelled(); }

Q_SIGNALS:
    void devicesChanged(const QList<tavro::CastDevice>& devices);
    void failed(const QString& error);
    void finished();
    // The holder let go of the run (sources stop delivering to it).
    void cancelled();
};

// A receiver family: Chromecast and DLNA receivers through the LAN backend,
// other instances of this application through the peer backend. Player times
// are the receiver's clock; the manager maps them to real media time.
class CastBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::shared_ptr<CastDiscoveryRun> startDiscovery(CastCapabilities capabilities) = 0;
    virtual void stopDiscovery() = 0;
    // Makes the device current; throws CastBackendException.
    virtual QCoro::Task<void> connect(CastDevice device) = 0;
    // Never throws for a missing session.
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<void> loadMedia(CastMediaRequest request) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(std::chrono::microseconds position) = 0;
    // None turns subtitles off.
    virtual QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack> track) = 0;
    // What the receiver plays now, in the form the manager stores as media
    // URL; none when it cannot tell.
    virtual QCoro::Task<std::optional<QString>> probeReceiverContentUrl(CastDevice device) = 0;
    virtual std::optional<CastDevice> connectedDevice() const = 0;
    virtual void dispose() = 0;

    // Peer targets: whether the target has not answered recently, and what
    // it last said it plays.
    virtual bool isSyncing() const { return false; }
    virtual std::optional<CastTargetSnapshot> snapshot() const { return std::nullopt; }

Q_SIGNALS:
    void stateChanged(tavro::CastPlaybackState state);
    void positionChanged(std::chrono::microseconds position);
    void durationChanged(std::chrono::microseconds duration);
    // Asynchronous failures.
    void failed(tavro::CastFailureKind kind);
    void syncingChanged(bool syncing);
};

// Picks the backend of a protocol: the LAN backend for Chromecast and DLNA,
// the peer backend for `tavro` (none while the peer service is not running:
// "Remote control is not ready yet.", `unreachable`).
class CastBackendRegistry {
public:
    using PeerGetter = std::function<std::shared_ptr<CastBackend>()>;
    CastBackendRegistry(std::shared_ptr<CastBackend> lan, PeerGetter peer) : lan_(std::move(lan)), peer_(std::move(peer)) {}

    std::shared_ptr<CastBackend> forProtocol(CastProtocolKind kind) const;
    std::shared_ptr<CastBackend> peer() const { return peer_ ? peer_() : nullptr; }
    const std::shared_ptr<CastBackend>& lan() const { return lan_; }

private:
    std::shared_ptr<CastBackend> lan_;
    PeerGetter peer_;
};

// One stream over several backends' discoveries: the latest list of each in
// backend order, a burst of events flushed once a loop turn later; done when
// every source is done. No backend: one empty list; one: its run unchanged.
std::shared_ptr<CastDiscoveryRun> mergeCastDiscovery(const std::vector<std::shared_ptr<CastBackend>>& backends,
                                                     CastCapabilities capabilities);

// The cast to take over after a restart.
struct PersistedCastSession {
    static constexpr std::chrono::hours kLifetime{12};

    CastDevice device;
    CastContent content;
    QString title;
    std::chrono::microseconds position{0};  // real media time
    CastRouteKind routeKind = CastRouteKind::directServer;
    QDateTime savedAt;  // local time
    std::chrono::microseconds duration{0};
    // What the receiver is expected to play (empty for source casts).
    QString mediaUrl;
    std::optional<QString> selectedSubtitleTrackId;

    // More than 12 hours since it was saved.
    bool isExpired(const QDateTime& now) const;

    // The stored map; durations in whole seconds.
    Json toMap() const;
    // Throws std::runtime_error for a record it cannot read; an own-server
    // record without a source id takes `legacyTavroSource`.
    static PersistedCastSession fromMap(const Json& map, const std::optional<SourceId>& legacyTavroSource);
};

class CastSessionStore {
public:
    virtual ~CastSessionStore() = default;
    virtual void save(const PersistedCastSession& session) = 0;
    virtual std::optional<PersistedCastSession> load() = 0;
    virtual void clear() = 0;
};

// The box "cast_session", key "session". An unreadable record is logged,
// deleted and read as none.
class PersistentCastSessionStore final : public CastSessionStore {
public:
    static inline const QString boxName = QStringLiteral("cast_session");
    static inline const QString key = QStringLiteral("session");

    PersistentCastSessionStore(std::shared_ptr<Box> box, std::function<std::optional<SourceId>()> legacyTavroSource)
        : box_(std::move(box)), legacyTavroSource_(std::move(legacyTavroSource)) {}

    void save(const PersistedCastSession& session) override;
    std::optional<PersistedCastSession> load() override;
    void clear() override;

private:
    std::shared_ptr<Box> box_;
    std::function<std::optional<SourceId>()> legacyTavroSource_;
};

}  // namespace tavro
