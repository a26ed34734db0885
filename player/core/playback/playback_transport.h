#pragma once

// A transport turns a plan into what the engine opens (URL, headers and the
// timeline that maps the engine's clock to the media's), owns the server
// sessions behind its streams and ends each exactly once, and switches a
// running player to another stream without a gap: the new stream must play
// before the old one is ended.
#include "player/core/p2p/stream_urls.h"
#include "player/core/playback/loading_step.h"
#include "player/core/playback/playback_plan.h"
#include "player/core/playback/stream_timeline.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/shared_run.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

using std::chrono::microseconds;

// A transport in the wrong state: "Playback ended" once it was ended during
// an operation, "a source switch is already in flight", "a source switch
// already holds the gate".
class PlaybackStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline constexpr const char* kPlaybackEnded = "Playback ended";
bool isPlaybackEnded(const std::exception& error);

struct PlaybackSource {
    QString url;
    QMap<QString, QString> headers;
    StreamTimeline timeline;
    // An HLS playlist that covers the whole media: every position is reached
    // by seeking inside it.
    bool fullPlaylist = false;
    // The stream starts at the media's zero, so the resume position travels
    // with the media; else it already starts at the requested position.
    bool seekToResume = true;
    std::optional<QString> sessionId;
    // The rung the own server applied (own-server HLS only).
    std::optional<QualityRung> rung;

    friend bool operator==(const PlaybackSource&, const PlaybackSource&) = default;
};

using SetLoadingStep = std::function<void(const LoadingStep&)>;

// The positions of the engine playing a new source: subscribe answers the
// function that cancels the subscription; onClosed tells that no position
// will come any more.
struct PositionFeed {
    std::function<std::function<void()>(std::function<void(std::chrono::milliseconds)> onPosition,
                                        std::function<void()> onClosed)>
        subscribe;
};

// Opens the engine on a new source and answers its positions.
using AttachSource = std::function<QCoro::Task<PositionFeed>(PlaybackSource source)>;

class PlaybackTransport {
public:
    virtual ~PlaybackTransport() = default;

    // startAt is the real position where playback should begin; total the
    // real duration when already known.
    virtual QCoro::Task<PlaybackSource> open(PlaybackPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                             microseconds startAt, std::optional<microseconds> total) = 0;
    // Opens the new plan, hands it to attach, and answers once the engine's
    // position has advanced on it (at most 60 s); only then the replaced
    // stream's server session is ended.
    virtual QCoro::Task<PlaybackSource> replaceSource(PlaybackPlan plan, AttachSource attach, QString fileId,
                                                      SetLoadingStep setLoadingStep, microseconds startAt,
                                                      std::optional<microseconds> total) = 0;
    // Fails every pending wait with "Playback ended", ends every owned server
    // session and completes when all ends have finished. The transport can
    // be used again afterwards.
    virtual QCoro::Task<void> endSession() = 0;
    // A file inside the current own-server HLS session; none without one.
    virtual std::optional<ResolvedSource> sessionFile(const QString& name) = 0;
    virtual bool switching() const = 0;
};

// The one-shot "ended" signal of a transport: endSession completes it and
// installs a fresh one, so each operation captures the signal that was
// current when it began.
class EndedSignal {
public:
    const Completer& current() const { return current_; }
    void fire() {
        current_.complete();
        current_ = Completer();
    }

private:
    Completer current_;
};

// Fails with "Playback ended" when the signal has fired.
void checkNotEnded(const Completer& ended);

// Awaits `work`, or fails with "Playback ended" as soon as `ended` fires
// first (the work runs on; its outcome is dropped).
template <typename T>
QCoro::Task<T> raceEnded(QCoro::Task<T> work, Completer ended) {
    checkNotEnded(ended);
    auto run = std::make_shared<detail::RunState<T>>();
    detail::startRun(run, [t = std::make_shared<QCoro::Task<T>>(std::move(work))]() mutable { return std::move(*t); });
    if (!run->done) {
        Completer settled;
        run->onSettled = [settled](detail::RunState<T>&) { settled.complete(); };
        auto first = Completer::firstOf(settled, ended).wait();
        co_await first;
    }
    if (!run->done) throw PlaybackStateError(kPlaybackEnded);
    if constexpr (std::is_void_v<T>) {
        run->result();
    } else {
        co_return run->result();
    }
}

inline constexpr std::chrono::seconds kAdvanceLimit{60};

// Waits until the feed shows a position strictly greater than its first one,
// at most 60 s (TimeoutError), racing `ended`. Fails with "Position stream
// ended before playback advanced" when the feed closes first. The
// subscription is cancelled in every case.
QCoro::Task<void> waitForFirstAdvance(PositionFeed feed, Completer ended, TimerFactory& timers);

}  // namespace tavro
