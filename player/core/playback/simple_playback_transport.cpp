/*
 * Opens plans through a resolver and ends their sessions through it as well. A session id enters
 * the owned set once the resolver has answered and leaves it before the end is requested.
 */
#include "player/core/playback/simple_playback_transport.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

std::shared_ptr<SimplePlaybackTransport> SimplePlaybackTransport::create(std::shared_ptr<StreamResolver> resolver,
                                                                         TimerFactory& timers) {
    return std::shared_ptr<SimplePlaybackTransport>(new SimplePlaybackTransport(std::move(resolver), timers));
}

QCoro::Task<PlaybackSource> SimplePlaybackTransport::open(PlaybackPlan plan, QString fileId,
                                                          SetLoadingStep setLoadingStep, microseconds,
                                                          std::optional<microseconds> total) {
    // Keeps the transport alive across the awaits, since a coroutine does not hold this by itself.
    auto self = shared_from_this();
    const Completer ended = ended_.current();
    if (setLoadingStep) setLoadingStep(LoadingStep{LoadingStepKind::startingStream, 0, 0, 0});
    const bool hls = std::holds_alternative<HlsPlan>(plan);
    auto resolver = resolver_;
    const ResolvedStream stream = co_await resolver->resolve(std::move(plan), std::move(fileId));
    // Must come before the ended check, because endOwned ignores an id that is not in the set.
    if (stream.sessionId) ownedSessions_.insert(*stream.sessionId);
    // endSession ran while the resolver was working and could not know this session, so it is
    // ended here.
    if (ended.isCompleted()) {
        if (stream.sessionId) co_await endOwned(*stream.sessionId);
        throw PlaybackStateError(kPlaybackEnded);
    }
    currentSessionId_ = stream.sessionId;
    co_return PlaybackSource{stream.url, stream.headers, StreamTimeline{microseconds(0), total}, hls, true,
                             stream.sessionId, std::nullopt};
}

QCoro::Task<void> SimplePlaybackTransport::endOwned(QString sessionId) {
    auto self = shared_from_this();
    // Erasing before the await makes a second call return at once, whether the first end is still
    // running or has failed.
    if (!ownedSessions_.erase(sessionId)) co_return;
    std::exception_ptr failure;
    try {
        auto resolver = resolver_;
        co_await resolver->end(sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[SimplePlaybackTransport] Could not end ") + sessionId +
                                    QStringLiteral(": ") + describeException(failure);
}

}  // namespace tavro
