#pragma once

// The transport of Jellyfin, Plex, Stash and file sources: the source's
// stream resolver gives URL, headers and the server session behind them.
#include "player/core/playback/session_owning_transport.h"
#include "player/core/playback/stream_resolver.h"

namespace tavro {

class SimplePlaybackTransport final : public SessionOwningTransport {
public:
    static std::shared_ptr<SimplePlaybackTransport> create(std::shared_ptr<StreamResolver> resolver,
                                                           TimerFactory& timers = TimerFactory::system());

    // startAt is not used: the stream starts at zero and the player hands the
    // position to the engine.
    QCoro::Task<PlaybackSource> open(PlaybackPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                     microseconds startAt, std::optional<microseconds> total) override;
    std::optional<ResolvedSource> sessionFile(const QString&) override { return std::nullopt; }

private:
    SimplePlaybackTransport(std::shared_ptr<StreamResolver> resolver, TimerFactory& timers)
        : SessionOwningTransport(timers), resolver_(std::move(resolver)) {}
    QCoro::Task<void> endOwned(QString sessionId) override;

    std::shared_ptr<StreamResolver> resolver_;
};

}  // namespace tavro
