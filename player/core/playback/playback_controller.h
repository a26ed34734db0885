#pragma once

// The transport of the own media server: a server streaming session for
// every HLS plan, started through the GraphQL client, whose playlist is
// probed until it holds three segments; direct and HLS URLs come from the
// stream URL builder (HTTP or the local peer proxy).
#include "player/core/playback/session_owning_transport.h"
#include "player/core/sources/tavro/tavro_client.h"

#include <QByteArray>

#include <map>

namespace tavro {

struct PlaylistResponse {
    int status = 0;
    QByteArray body;
};

// GET of a playlist with the given headers; answers every status.
using PlaylistProbe = std::function<QCoro::Task<PlaylistResponse>(QString url, QMap<QString, QString> headers)>;
using DelayFn = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

QCoro::Task<PlaylistResponse> httpPlaylistProbe(QString url, QMap<QString, QString> headers);

struct PlaybackControllerOptions {
    PlaylistProbe probe;  // default httpPlaylistProbe
    DelayFn delay;        // default a wait on the timers
    TimerFactory* timers = nullptr;
};

class PlaybackController final : public SessionOwningTransport {
public:
    static constexpr int maxPlaylistAttempts = 20;
    // On a relayed link.
    static constexpr qint64 relayedMaxBitrateKbps = 3000;
    static constexpr int relayedMaxHeight = 720;

    using Options = PlaybackControllerOptions;

    static std::shared_ptr<PlaybackController> create(std::shared_ptr<TavroClient> client, bool relayed,
                                                      std::shared_ptr<StreamUrls> urls, Options options = {});

    QCoro::Task<PlaybackSource> open(PlaybackPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                     microseconds startAt, std::optional<microseconds> total) override;
    std::optional<ResolvedSource> sessionFile(const QString& name) override;

    // The wait before attempt n + 1: 500, 1250, 2000, 2750, then 3000 ms.
    static std::chrono::milliseconds retryDelay(int attempt);

private:
    PlaybackController(std::shared_ptr<TavroClient> client, bool relayed, std::shared_ptr<StreamUrls> urls,
                       Options options);

    QCoro::Task<PlaybackSource> openHls(HlsPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                        microseconds startAt, std::optional<microseconds> total, Completer ended);
    QCoro::Task<Json> startStreamingSession(const HlsPlan& plan, QString fileId, microseconds startAt,
                                            Completer ended);
    // Whether the ready playlist ends ("#EXT-X-ENDLIST").
    QCoro::Task<bool> waitForPlaylist(ResolvedSource playlist, SetLoadingStep setLoadingStep, Completer ended);
    QCoro::Task<void> endOwned(QString sessionId) override;
    QCoro::Task<void> endsInFlight() override;

    std::shared_ptr<TavroClient> client_;
    bool relayed_;
    std::shared_ptr<StreamUrls> urls_;
    PlaylistProbe probe_;
    DelayFn delay_;
    std::map<QString, Completer> endingSessions_;
};

}  // namespace tavro
