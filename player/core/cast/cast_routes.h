#pragma once

// The stream a receiver fetches: for own-server items the server's own URLs
// or this device's LAN bridge (with a server HLS session for Chromecasts),
// for other sources a binding over the source's playback session; and the
// progress those casts report back.
#include "player/core/cast/cast_models.h"
#include "player/core/player/periodic_progress_reporters.h"
#include "player/core/player/progress_service.h"
#include "player/core/sources/tavro/tavro_client.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// A failure as the cast log lines write it: a CastBackendException's text
// form, else the error's own text.
QString castErrorText(std::exception_ptr error);

// Receivers copy H.264 video ("h264", "avc", "avc1", any case); anything
// else is transcoded.
bool receiverCanCopyVideo(const std::optional<QString>& codec);

// The URL with the media token: unchanged without a token or when it
// already carries one; else "&token=" or "?token=".
QString withMediaToken(const QString& url, const std::optional<QString>& token);

// The URL as the cast store keeps it: no "token" query item and no LAN
// access segment ("/g/<token>"), which would let anyone who reads the store
// fetch through the bridge.
QString withoutMediaCredentials(const QString& url);

// Server HLS sessions for casts (the own server's StartStreamingSession and
// EndStreamingSession).
class TavroCastStreamingSessionService {
public:
    struct Started {
        QString sessionId;
        std::chrono::microseconds startOffset{0};
    };

    explicit TavroCastStreamingSessionService(std::shared_ptr<TavroClient> client) : client_(std::move(client)) {}
    virtual ~TavroCastStreamingSessionService() = default;

    // HLS_COPY, or TRANSCODE when forced; the start position in whole
    // seconds, omitted when not positive. Throws CastBackendException
    // (`unreachable`).
    virtual QCoro::Task<Started> start(QString fileId, std::chrono::microseconds startPosition, bool forceTranscode);
    // Never throws: a failure is logged.
    virtual QCoro::Task<void> end(QString sessionId);

private:
    std::shared_ptr<TavroClient> client_;
};

// The route of one own-server item.
class CastRouteResolver {
public:
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using BridgeBaseProvider = std::function<std::optional<QString>()>;

    CastRouteResolver(bool prefersBridge, std::optional<QString> serverUrl, TokenProvider token,
                      BridgeBaseProvider bridgeBase, std::shared_ptr<TavroCastStreamingSessionService> streaming)
        : prefersBridge_(prefersBridge), serverUrl_(std::move(serverUrl)), token_(std::move(token)),
          bridgeBase_(std::move(bridgeBase)), streaming_(std::move(streaming)) {}

    // The server is reached over the peer link: receivers go through the bridge.
    bool prefersBridge() const { return prefersBridge_; }

    // None when the chosen way has no base (no bridge base, no server URL).
    QCoro::Task<std::optional<CastRoute>> resolve(QString fileId, bool forceBridge, bool forceTranscode,
                                                 CastProtocolKind protocol, std::chrono::microseconds startPosition,
                                                 std::vector<CastSubtitleTrack> subtitles);

private:
    bool prefersBridge_;
    std::optional<QString> serverUrl_;
    TokenProvider token_;
    BridgeBaseProvider bridgeBase_;
    std::shared_ptr<TavroCastStreamingSessionService> streaming_;
};

// What the manager holds while an own-server item is cast.
struct TavroCastDeps {
    std::shared_ptr<ProgressService> progress;
    std::shared_ptr<TavroCastStreamingSessionService> streaming;
    std::function<std::shared_ptr<CastRouteResolver>()> makeResolver;
    // Peer-linked servers: stops the proxy target started for casting.
    std::function<QCoro::Task<void>()> release;
};

// Progress of a cast of a non-own item, reported to its source.
class CastProgressSink {
public:
    virtual ~CastProgressSink() = default;
    virtual QCoro::Task<void> report(std::chrono::microseconds duration, bool paused, std::chrono::microseconds position) = 0;
    // Once: the source hears the cast stopped.
    virtual QCoro::Task<void> stopped() = 0;
};

// Progress of a source cast through the reporter local playback of the item
// would use: positions in whole seconds (pairs that are not valid are
// skipped), watched once at 90 %, the stop once and only after a report.
// A send that fails is logged and counts as not sent.
class ReporterCastProgressSink final : public CastProgressSink {
public:
    explicit ReporterCastProgressSink(std::shared_ptr<PeriodicProgressReporter> reporter)
        : reporter_(std::move(reporter)) {}

    QCoro::Task<void> report(std::chrono::microseconds duration, bool paused, std::chrono::microseconds position) override;
    QCoro::Task<void> stopped() override;

private:
    QCoro::Task<bool> guarded(QCoro::Task<void> send);

    std::shared_ptr<PeriodicProgressReporter> reporter_;
    std::optional<SyncPair> last_;
    bool watchedSent_ = false;
    bool stopped_ = false;
};

// A cast of an item of a non-own source, over the source's playback session.
class SourceCastBinding {
public:
    virtual ~SourceCastBinding() = default;
    // Throws CastBackendException.
    virtual QCoro::Task<CastRoute> resolve(bool forceTranscode, CastProtocolKind protocol,
                                           std::optional<QString> selectedSubtitleTrackId) = 0;
    // Ends a server session a route opened; never throws.
    virtual QCoro::Task<void> endServerSession(QString sessionId) = 0;
    virtual QCoro::Task<std::shared_ptr<CastProgressSink>> openProgress() = 0;
};

}  // namespace tavro
