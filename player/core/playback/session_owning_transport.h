#pragma once

// What both transports share: the ended signal, the current and the owned
// server sessions, one source switch at a time, and ending everything.
#include "player/core/playback/playback_transport.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <set>

namespace tavro {

class SessionOwningTransport : public PlaybackTransport,
                               public std::enable_shared_from_this<SessionOwningTransport> {
public:
    QCoro::Task<PlaybackSource> replaceSource(PlaybackPlan plan, AttachSource attach, QString fileId,
                                              SetLoadingStep setLoadingStep, microseconds startAt,
                                              std::optional<microseconds> total) override;
    QCoro::Task<void> endSession() override;
    bool switching() const override { return switching_; }

    const std::optional<QString>& currentSessionId() const { return currentSessionId_; }
    const std::set<QString>& ownedSessions() const { return ownedSessions_; }

protected:
    explicit SessionOwningTransport(TimerFactory& timers) : timers_(timers) {}

    // Ends one owned session at most once; never fails (a failed end is
    // logged by the implementation).
    virtual QCoro::Task<void> endOwned(QString sessionId) = 0;
    // Completes when ends started earlier (and still running) have finished.
    virtual QCoro::Task<void> endsInFlight() { co_return; }

    TimerFactory& timers_;
    EndedSignal ended_;
    std::optional<QString> currentSessionId_;
    bool switching_ = false;
    std::set<QString> ownedSessions_;
};

}  // namespace tavro
