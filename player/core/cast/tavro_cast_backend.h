#pragma once

// Other running instances of this application as cast targets, reached over
// the peer link. Nothing is streamed to them: they are sent remote-control
// requests (hand-shake, open an item, transport) and asked for their state
// every second; the answers become the same state, position, duration and
// failure signals as a LAN receiver's, with a syncing flag while the target
// has not answered for a while.
#include "player/core/cast/cast_models.h"
#include "player/core/remote/device_roster.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class P2pService;

// The one path to the peer host's remote-control requests.
class P2pControlTransport {
public:
    virtual ~P2pControlTransport() = default;
    // Throws when the request could not be delivered or answered.
    virtual QCoro::Task<BridgeRemoteControlResponse> send(QString nodeId, BridgeRemoteControlRequest request) = 0;
};

// Over the running peer service's host.
class PeerServiceControlTransport final : public P2pControlTransport {
public:
    explicit PeerServiceControlTransport(std::shared_ptr<P2pService> service) : service_(std::move(service)) {}
    QCoro::Task<BridgeRemoteControlResponse> send(QString nodeId, BridgeRemoteControlRequest request) override;

private:
    std::shared_ptr<P2pService> service_;
};

// The own-server sources named by a device's "sources" metadata.
std::vector<SourceId> sourceIdsOfCastDevice(const CastDevice& device);

// What a node plays when it plays or is paused; none for any other answer, a
// failure or no answer within 3 s.
QCoro::Task<std::optional<BridgePlaybackSnapshot>> probeTavroNodeState(std::shared_ptr<P2pControlTransport> transport,
                                                                       QString nodeId, TimerFactory& timers);

class TavroCastBackend final : public CastBackend {
    Q_OBJECT
public:
    static constexpr quint32 kProtocolVersion = 1;
    static constexpr std::chrono::milliseconds kPollEvery{1000};
    static constexpr std::chrono::milliseconds kTickEvery{500};
    static constexpr std::chrono::milliseconds kSyncingAfter{3000};
    static constexpr std::chrono::milliseconds kProbeTimeout{3000};
    // A target silent this long is lost, whether its requests fail or hang.
    static constexpr std::chrono::milliseconds kLostAfter{3500};
    // A load waits for the target to show the item within the first limit
    // and to play it within the second.
    static constexpr std::chrono::milliseconds kOpenWithin{15000};
    static constexpr std::chrono::milliseconds kPlayWithin{45000};

    struct Parts {
        // The user's devices; `instancesOf` names the own servers that list a node.
        std::function<QCoro::Task<std::vector<RemoteDeviceEntry>>()> entries;
        std::function<QCoro::Task<std::vector<SourceId>>(QString nodeId)> instancesOf;
        QString ownNodeId;
        std::shared_ptr<P2pControlTransport> transport;
        Clock* clock = nullptr;
        TimerFactory* timers = nullptr;
    };

    explicit TavroCastBackend(Parts parts, QObject* parent = nullptr);
    ~TavroCastBackend() override;

    std::shared_ptr<CastDiscoveryRun> startDiscovery(CastCapabilities capabilities) override;
    void stopDiscovery() override {}
    QCoro::Task<void> connect(CastDevice device) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> loadMedia(CastMediaRequest request) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(std::chrono::microseconds position) override;
    QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack> track) override;
    // "<media item id>[:<episode id>]" of what the target plays.
    QCoro::Task<std::optional<QString>> probeReceiverContentUrl(CastDevice device) override;
    std::optional<CastDevice> connectedDevice() const override { return device_; }
    void dispose() override;
    bool isSyncing() const override { return syncing_; }
    std::optional<CastTargetSnapshot> snapshot() const override;

    // The target's state mapped to a playback state.
    static CastPlaybackState toPlaybackState(BridgePlaybackState state);
    // The snapshot's position at `nowMs` (monotonic): moved on while playing,
    // never past a known duration.
    static std::chrono::milliseconds projectedPosition(const BridgePlaybackSnapshot& snapshot, qint64 capturedAtMs,
                                                        qint64 nowMs);

private:
    // A load the target accepted, until it plays the item (or fails to).
    struct PendingLoad {
        QString mediaItemId;
        std::optional<QString> episodeId;
        bool seen = false;
        Completer settled;
        std::optional<CastBackendException> failure;
        bool matches(const BridgePlaybackSnapshot& snapshot) const;
    };

    QCoro::Task<std::vector<CastDevice>> discover();
    static QCoro::Task<std::optional<CastDevice>> probeEntry(Parts parts, TimerFactory& timers, RemoteDeviceEntry entry);
    QCoro::Task<BridgeRemoteControlResponse> send(BridgeRemoteControlRequest request, bool report = true);
    QCoro::Task<void> command(BridgeRemoteControlRequest request);
    QCoro::Task<void> poll();
    void tellLost();
    void startPolling();
    void stopTimers();
    void handle(const BridgeRemoteControlResponse& response);
    // The failure of a command the target answered but did not carry out.
    static std::optional<CastBackendException> refusal(const BridgeRemoteControlResponse& response);
    void settleLoad(std::optional<CastBackendException> failure);
    void apply(const BridgePlaybackSnapshot& snapshot);
    void setSyncing(bool syncing);
    void emitFailure(CastFailureKind kind);
    void forget();
    qint64 now() const { return clock_.monotonicMs(); }

    Parts parts_;
    Clock& clock_;
    TimerFactory& timers_;
    std::optional<QString> nodeId_;
    std::optional<CastDevice> device_;
    bool welcomed_ = false;
    std::optional<quint64> lastSequence_;
    std::optional<BridgePlaybackSnapshot> last_;
    qint64 capturedAtMs_ = 0;
    qint64 lastContactMs_ = 0;
    int failedPolls_ = 0;
    // The loss of this silence is told (once).
    bool lostTold_ = false;
    bool pollInFlight_ = false;
    bool syncing_ = false;
    bool disposed_ = false;
    std::unique_ptr<Timer> pollTimer_;
    std::unique_ptr<Timer> tickTimer_;
    std::shared_ptr<PendingLoad> pendingLoad_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
