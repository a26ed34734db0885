#pragma once

// A UPnP/DLNA renderer as a cast session. The renderer keeps no connection:
// the session tells it what to play with SOAP actions, serves the media
// through its own proxy, and learns what it does by polling once a second.
// An HLS source is handed over as one piped transport stream, seekable by
// time only: seeking reloads it from an offset, which is added to the
// positions the renderer reports.
#include "packages/beamlane/src/core/cast_session.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/media_transformer.h"
#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"
#include "packages/beamlane/src/protocols/dlna/dlna_device.h"

#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"

#include <memory>

namespace beamlane {

using DlnaSessionOptions = CastSessionEnvironment;

class DlnaSession : public CastSession {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{1};
    static constexpr std::chrono::seconds kStopWait{3};
    static constexpr std::chrono::milliseconds kStopPoll{200};
    // A renderer that leaves this many exchanges in a row unanswered (refused,
    // reset or timed out, with no answer between them) is gone, and so is
    // one that lets this many time out in a row: the session then stops
    // polling and moves to disconnected.
    static constexpr int kUnansweredLimit = 3;
    static constexpr int kTimedOutLimit = 2;
    // Polls that may find the renderer STOPPED after a load before it has
    // played the media; later, STOPPED is the media's end.
    static constexpr int kStoppedBeforePlayLimit = 10;
    // The pause after the renderer stopped and before the stream is loaded again.
    static inline std::chrono::milliseconds reloadSettle{1200};

    DlnaSession(CastDevice device, DlnaDeviceDescription description, DlnaSessionOptions options = {});
    ~DlnaSession() override;

    // Throws std::invalid_argument without an AVTransport control URL.
    static std::shared_ptr<DlnaSession> fromDevice(const CastDevice& device, DlnaSessionOptions options = {});

    QCoro::Task<void> connect() override;
    QCoro::Task<void> disconnect() override;
    // A load while another runs waits for it, then loads.
    QCoro::Task<void> loadMedia(CastMedia media) override;
    // From idle (the renderer stopped) the media is loaded again from its start.
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(std::chrono::milliseconds position) override;
    QCoro::Task<void> setSubtitle(std::optional<CastSubtitle> subtitle) override;
    void dispose() override;

    const DlnaDeviceDescription& description() const { return description_; }
    MediaProxy& mediaProxy() { return proxy_; }
    bool isPiped() const { return piped_; }

private:
    QCoro::Task<QString> sendAvTransport(QString action, QString body);
    void noteAnswer();
    void noteFailure(const std::exception_ptr& failure);
    QCoro::Task<void> loadMediaInternal(CastMedia media);
    QCoro::Task<void> playAgain();
    QCoro::Task<void> playOnceReady();
    QCoro::Task<void> poll();
    QCoro::Task<void> pollOnce();
    void startPolling();
    void stopPolling();
    void handleTransportState(const QString& state);
    QCoro::Task<void> deferredSeek(std::chrono::milliseconds target);
    QCoro::Task<void> reloadPipedStreamAt(std::chrono::milliseconds position);
    QCoro::Task<void> stopForReload();
    QString buildSetUri(const QString& url) const;
    QCoro::Task<VolumeRange> volumeRange();
    friend class ReloadGuard;

    DlnaDeviceDescription description_;
    tavro::TimerFactory& timers_;
    tavro::Clock& clock_;
    DlnaHttpClient http_;
    MediaProxy proxy_;
    DefaultMediaTransformer transformer_{false};
    tavro::AsyncSemaphore loads_{1};

    std::optional<CastMedia> currentMedia_;
    std::optional<QString> servedUrl_;
    std::optional<QString> protocolInfo_;
    std::optional<QString> title_;
    std::optional<QString> durationText_;
    QList<SubtitleVariant> subtitleVariants_;
    std::optional<CastSubtitle> selectedSubtitle_;
    std::optional<std::chrono::milliseconds> probedDuration_;
    bool piped_ = false;
    std::chrono::milliseconds positionOffset_{0};
    std::optional<std::chrono::milliseconds> deferredSeekTarget_;
    int deferredSeekAttempts_ = 0;
    bool positionValid_ = true;
    bool playedSinceLoad_ = false;
    int stoppedBeforePlay_ = 0;
    bool pollInFlight_ = false;
    // Counts the times polling stopped; a poll started before the last stop is over.
    quint64 pollRun_ = 0;
    int reloadsInProgress_ = 0;
    quint64 reloadGeneration_ = 0;
    std::unique_ptr<tavro::Timer> pollTimer_;
    std::optional<VolumeRange> volumeRange_;
    int unansweredInARow_ = 0;
    int timedOutInARow_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace beamlane
