#pragma once

// Copies the engine's own log lines into the application log as
// "[mpv] <level> <prefix>: <text>". Warnings and errors always pass; other
// lines only during the first 15 s after attaching and at most 600 of them,
// the first line over that cap being followed by one note.
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/clock.h"

#include <functional>
#include <memory>

namespace tavro {

class MpvLogForwarder {
public:
    using Sink = std::function<void(const QString& line)>;

    static constexpr std::chrono::milliseconds window{15000};
    static constexpr int maxVerboseLines = 600;

    // The default sink writes to the application log.
    explicit MpvLogForwarder(Clock& clock = Clock::system(), Sink sink = {});

    // Listens to the player's log messages until the handle goes (or the
    // player does).
    class Subscription {
    public:
        explicit Subscription(QMetaObject::Connection connection) : connection_(connection) {}
        ~Subscription() { QObject::disconnect(connection_); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

    private:
        QMetaObject::Connection connection_;
    };
    [[nodiscard]] std::unique_ptr<Subscription> attach(VideoPlayer& player);

    // The rules for one message, for a listener whose window ends at
    // `windowEndMs` (monotonic); `verbose` and `capped` are its counters.
    struct Listener {
        qint64 windowEndMs = 0;
        int verbose = 0;
        bool capped = false;
    };
    void handle(Listener& listener, const EngineLogMessage& message) const;

private:
    Clock& clock_;
    Sink sink_;
};

}  // namespace tavro
