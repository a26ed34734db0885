#pragma once

// A Chromecast receiver as a cast session: connects over the CASTV2 channel,
// launches the Default Media Receiver, keeps the connection alive with a
// heartbeat, loads media through its own proxy and follows MEDIA_STATUS
// records into state, position, duration and volume.
#include "packages/beamlane/src/core/cast_session.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/media_transformer.h"
#include "packages/beamlane/src/protocols/chromecast/cast_json_channels.h"
#include "packages/beamlane/src/protocols/chromecast/cast_v2_channel.h"

#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"

#include <QMap>
#include <QMetaObject>

#include <exception>
#include <memory>

namespace beamlane {

// What a test can put in place of the network, the clock and the timers.
struct ChromecastSessionOptions : CastSessionEnvironment {
    // None: a CastV2Channel.
    std::unique_ptr<ChannelAdapter> channel;
};

class ChromecastSession : public CastSession {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHeartbeat{5};
    static constexpr std::chrono::seconds kSilenceLimit{15};
    static constexpr std::chrono::seconds kLaunchWait{15};
    static constexpr std::chrono::seconds kLoadWait{15};
    static constexpr std::chrono::seconds kCleanupWait{3};
    static constexpr std::chrono::seconds kPollInterval{1};

    explicit ChromecastSession(CastDevice device, ChromecastSessionOptions options = {});
    ~ChromecastSession() override;

    QCoro::Task<void> connect() override;
    QCoro::Task<void> disconnect() override;
    // A load while another runs waits for it, then loads.
    QCoro::Task<void> loadMedia(CastMedia media) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(std::chrono::milliseconds position) override;
    QCoro::Task<void> setSubtitle(std::optional<CastSubtitle> subtitle) override;
    void dispose() override;

    MediaProxy& mediaProxy() { return proxy_; }
    std::optional<qint64> mediaSessionId() const { return mediaSessionId_; }

Q_SIGNALS:
    // The key of the receiver queue item that became current (the media URL
    // of the load that made it, or the item's own "castItemKey").
    void currentItemChanged(const std::optional<QString>& key);
    void launchSettled();
    void loadSettled();

private:
    enum class LoadMode { bare, muxed };

    void handleMessage(const CastMessage& message);
    void onStreamError(const QString& error);
    void onSocketLost();
    void onAppClosed(const QString& reason);
    QCoro::Task<void> abortConnect();
    void startHeartbeat();
    void stopHeartbeat();
    void heartbeatTick();
    void send(const QString& destination, const char* ns, const QString& payload);
    void finishLaunch(std::exception_ptr error);
    QCoro::Task<void> closeChannelWithin(const char* onFailure);

    QCoro::Task<void> loadMediaInternal(CastMedia media);
    QCoro::Task<void> attemptHlsLoad(const CastMedia& media, LoadMode mode);
    QCoro::Task<void> attemptLoad(QString attempt, CastMediaType effectiveType, CastMedia media, QString proxyUrl);
    void waitForMediaStatus(int requestId, std::optional<qint64> priorId);
    void onLoadWaitMessage(const CastMessage& message, int requestId, std::optional<qint64> priorId);
    void endLoadWait(std::exception_ptr error);
    void cancelLoadWait();
    void handleMediaStatus(const tavro::Json& payload);
    void updateState(const QString& playerState);
    void updateQueue(const MediaStatusInfo& info);
    void resetQueue(const QString& key);
    void reassertActiveTracks();
    void startPositionPolling();
    void stopPositionPolling();
    void sendMediaCommand(const QString& payload);
    qint64 requireMediaSession() const;
    void forgetIds();

    std::unique_ptr<ChannelAdapter> channel_;
    tavro::TimerFactory& timers_;
    tavro::Clock& clock_;
    MediaProxy proxy_;
    TsHlsMediaTransformer transformer_;
    CastReceiverChannel receiver_;
    CastMediaChannel media_;

    std::optional<QString> transportId_;
    std::optional<QString> receiverSessionId_;
    std::optional<qint64> mediaSessionId_;
    QList<QMetaObject::Connection> mainSubscription_;
    std::unique_ptr<tavro::Timer> heartbeat_;
    qint64 lastReceivedMs_ = 0;
    QString lastMediaSummary_;

    bool launchOpen_ = false;
    std::exception_ptr launchError_;

    tavro::AsyncSemaphore loads_{1};
    QSet<qint64> deprecatedIds_;
    QMetaObject::Connection loadWait_;
    bool loadOpen_ = false;
    std::exception_ptr loadError_;
    std::optional<qint64> attributedId_;

    std::unique_ptr<tavro::Timer> pollTimer_;
    bool pollInProgress_ = false;

    QMap<QString, int> subtitleTrackIds_;
    QList<int> activeTrackIds_;
    struct TrackState {
        QList<int> active;
        QMap<QString, int> subtitles;
    };
    QMap<qint64, std::optional<QString>> itemKeys_;
    QMap<QString, TrackState> trackStates_;
    std::optional<QString> pendingKey_;
    std::optional<qint64> lastCurrentItemId_;
    bool currentItemStreamOpen_ = true;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace beamlane
