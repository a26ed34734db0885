#pragma once

// The one owner of what is cast, where and how: it chooses the receiver's
// route, connects the backend of the device's family, loads with a ladder of
// fallbacks, turns the backend's streams into the published CastSession,
// reports progress, keeps the cast for a restart and ends server sessions
// and LAN access once nothing needs them.
//
// Overlapping starts, stops and connects are ordered by a generation: every
// step after an await checks it, so newer work silently supersedes older.
#include "player/core/cast/cast_routes.h"
#include "player/core/playback/stream_timeline.h"
#include "player/foundation/async/clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// Fraction of the media played: 0 without a positive duration, else
// position over duration (milliseconds) within 0..1.
double castProgressFraction(std::chrono::microseconds position, std::chrono::microseconds duration);
bool hasKnownDuration(std::chrono::microseconds duration);
// Zero for a negative target; the duration when known and passed; else the target.
std::chrono::microseconds clampSeekTarget(std::chrono::microseconds target, std::chrono::microseconds duration);
// None without a known duration; else the fraction (within 0..1) of it,
// to the nearest millisecond.
std::optional<std::chrono::microseconds> seekTargetForFraction(std::chrono::microseconds duration, double fraction);
// An HLS cast restarts for a seek before its start offset or more than 30 s
// past the current position.
bool shouldRestartCastForSeek(std::chrono::microseconds current, CastMediaKind kind,
                              std::chrono::microseconds startOffset, std::chrono::microseconds target);
// The selected track moves to the front; the others keep their order.
std::vector<CastSubtitleTrack> orderSubtitlesForLoad(std::vector<CastSubtitleTrack> tracks,
                                                     const std::optional<QString>& selectedId);

struct CastSessionManagerParts {
    std::shared_ptr<CastBackend> lan;
    // A binding over the playback session of a non-own item.
    std::function<QCoro::Task<std::shared_ptr<SourceCastBinding>>(SourceCastContent)> bindSource;
    // The own-server collaborators of a source; none when it is not an own server any more.
    std::function<QCoro::Task<std::shared_ptr<TavroCastDeps>>(SourceId)> tavroDeps;
    // None while the peer service is not running.
    CastBackendRegistry::PeerGetter peer;
    // The local streaming proxy's LAN listener switch.
    std::function<QCoro::Task<void>(bool)> setLanAccess;
    std::shared_ptr<CastSessionStore> store;
    // The own server's instance id of a source (peer targets open the item themselves).
    std::function<std::optional<QString>(const SourceId&)> instanceIdOfSource;
    Clock* clock = nullptr;
};

class DefaultCastSessionManager : public QObject, public CastSessionManager {
    Q_OBJECT
public:
    static constexpr std::chrono::microseconds kSyncSpacing{10'000'000};

    explicit DefaultCastSessionManager(CastSessionManagerParts parts, QObject* parent = nullptr);
    ~DefaultCastSessionManager() override;

    const std::optional<CastSession>& session() const { return session_; }
    const std::optional<PersistedCastSession>& persistedSession() const { return persisted_; }
    const std::optional<CastLaunchRequest>& liveRequest() const { return liveRequest_; }
    const StreamTimeline& timeline() const { return timeline_; }
    bool lanAccessTurnedOn() const { return lanOn_; }

    QCoro::Task<void> startCast(CastDevice device, CastLaunchRequest request) override;
    QCoro::Task<void> connectTo(CastDevice device) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> seek(std::chrono::microseconds target) override;
    QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack> track) override;
    QCoro::Task<void> retargetTo(CastDevice device) override;
    QCoro::Task<void> reconnectStoredSession() override;
    QCoro::Task<bool> restoreSession() override;
    QCoro::Task<std::optional<PulledSession>> pullToLocal() override;
    QCoro::Task<void> stopCast() override;
    QCoro::Task<void> detach() override;
    // Reports where the cast has got to, to the item's source and the stored
    // cast, at once rather than at the next periodic report. Every end of a
    // cast does so; the application also does as it quits while casting.
    QCoro::Task<void> saveReachedPosition();
    void dispose();

Q_SIGNALS:
    // Every publication; none means not casting.
    void sessionChanged(const std::optional<tavro::CastSession>& session);

private:
    struct ServerSession {
        QString id;
        std::function<QCoro::Task<void>()> end;
    };
    using ServerSessions = std::vector<ServerSession>;

    QCoro::Task<void> startCastOn(std::shared_ptr<CastBackend> backend, CastDevice device, CastLaunchRequest request,
                                  std::shared_ptr<TavroCastDeps> deps, int generation);
    QCoro::Task<void> abandonStart(bool lanAtEntry, std::shared_ptr<ServerSessions> opened);
    QCoro::Task<void> adoptHlsSession(std::optional<QString> newId, std::shared_ptr<ServerSessions> opened);
    QCoro::Task<std::optional<CastRoute>> resolveRoute(std::shared_ptr<TavroCastDeps> deps, CastLaunchRequest request,
                                                       CastDevice device, std::shared_ptr<ServerSessions> opened,
                                                       bool forceBridge, bool forceTranscode);
    QCoro::Task<std::shared_ptr<SourceCastBinding>> bindingFor(SourceCastContent content);
    QCoro::Task<CastRoute> loadWithRetries(CastRoute first, CastDevice device, CastLaunchRequest request,
                                           std::shared_ptr<CastBackend> backend, std::shared_ptr<TavroCastDeps> deps,
                                           std::shared_ptr<ServerSessions> opened, int generation);
    QCoro::Task<std::optional<CastRoute>> retryRouteFor(const CastBackendException& failure, CastRoute route,
                                                        CastDevice device, CastLaunchRequest request,
                                                        std::shared_ptr<TavroCastDeps> deps,
                                                        std::shared_ptr<ServerSessions> opened);
    QCoro::Task<void> loadOnRoute(CastRoute route, CastDevice device, CastLaunchRequest request,
                                  std::shared_ptr<CastBackend> backend, int generation);
    QCoro::Task<bool> reloadBridgeSession(std::shared_ptr<CastBackend> backend, CastDevice device,
                                          CastLaunchRequest request, std::shared_ptr<TavroCastDeps> deps);
    QCoro::Task<bool> receiverStillPlaying(std::shared_ptr<CastBackend> backend, PersistedCastSession stored);
    QCoro::Task<void> endSession(int generation);
    QCoro::Task<void> enableLan();
    QCoro::Task<void> disableLanQuietly();
    QCoro::Task<void> endServerSessionsQuietly(ServerSessions sessions);

    // A cast started again while seeks and subtitle changes wait.
    QCoro::Task<void> restartCast(CastDevice device, CastLaunchRequest request);
    void listenToBackend(const CastLaunchRequest& request);
    void followStateAndLoss(CastBackend* backend, const char* lostLine);
    void listenForConnectionLoss();
    // Drops the deps, stored and live cast, duration, last sync and subtitles.
    void forgetCast();
    void listenToBackendForAdoption();
    void applyAdoptedSnapshotExtras();
    void listenForSync();
    void cancelSubscriptions();
    void syncProgress(const CastLaunchRequest& request, std::chrono::microseconds playerPosition);
    // One report of a real position to the stored cast and the item's source;
    // what it sends is read now, the answer completes once the source has it.
    QCoro::Task<void> reportProgress(const CastLaunchRequest& request, std::chrono::microseconds realPosition);
    // The last position the receiver reported while it played (real time).
    std::optional<std::chrono::microseconds> reachedPosition() const;
    // reportProgress of the live cast at `at`, else where it has got to;
    // nothing without a live cast, a known duration or a position.
    QCoro::Task<void> reportReached(std::optional<std::chrono::microseconds> at);
    // The same, not awaited: the receiver ended or went away.
    void keepReachedPosition();
    QCoro::Task<void> stopCastKeeping(std::optional<std::chrono::microseconds> reached);
    void publish(std::optional<CastSession> session);
    void adoptDeps(std::shared_ptr<TavroCastDeps> deps);
    void releaseDeps(std::shared_ptr<TavroCastDeps> deps);
    void disconnectQuietly(std::shared_ptr<CastBackend> backend, const char* onFailure);
    bool isPeerBackend() const;
    CastLaunchRequest requestFromStored(const PersistedCastSession& stored) const;
    QDateTime now() const;

    CastSessionManagerParts parts_;
    Clock& clock_;
    CastBackendRegistry registry_;
    std::shared_ptr<CastBackend> backend_;
    std::shared_ptr<TavroCastDeps> deps_;
    std::optional<CastSession> session_;
    bool streamClosed_ = false;
    std::optional<PersistedCastSession> persisted_;
    std::optional<CastLaunchRequest> liveRequest_;
    std::chrono::microseconds knownDuration_{0};
    std::optional<qint64> lastSyncMs_;
    // The real position the last report sent, so an ending does not repeat it.
    std::optional<std::chrono::microseconds> lastReportedReal_;
    std::vector<CastSubtitleTrack> subtitles_;
    std::optional<CastSubtitleTrack> selectedSubtitle_;
    std::optional<ServerSession> held_;
    bool lanOn_ = false;
    std::shared_ptr<SourceCastBinding> binding_;
    std::optional<SourceCastContent> bindingContent_;
    std::shared_ptr<CastProgressSink> sink_;
    bool restarting_ = false;
    // What the current backend reported since the latest load began: a
    // receiver that already plays when the load answers says so only once.
    std::optional<CastPlaybackState> reportedState_;
    int generation_ = 0;
    StreamTimeline timeline_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavro
