#pragma once

// The two ends of remote control for tests: a playback target that describes
// the snapshot it is given and records each call it receives, and a target
// controller that records the intents submitted to it instead of dispatching
// them.
#include "player/core/remote/remote_target.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tavro::test {

class FakeRemoteTarget : public RemotePlaybackTarget {
public:
    // Described with the sequence asked for.
    BridgePlaybackSnapshot snapshot;
    // "play", "pause", "stop", "seek <us>", "volume <v>", "muted <0|1>",
    // "track <kind> <id|off>", "next", "previous".
    QStringList calls;
    // Each call then fails with "engine gone" (after being recorded).
    bool fail = false;

    BridgePlaybackSnapshot describe(quint64 sequence) override {
        BridgePlaybackSnapshot s = snapshot;
        s.sequence = sequence;
        return s;
    }
    QCoro::Task<void> play() override { return record(QStringLiteral("play")); }
    QCoro::Task<void> pause() override { return record(QStringLiteral("pause")); }
    QCoro::Task<void> stop() override { return record(QStringLiteral("stop")); }
    QCoro::Task<void> seekToReal(std::chrono::microseconds t) override {
        return record(QStringLiteral("seek %1").arg(t.count()));
    }
    QCoro::Task<void> setVolume(double v) override { return record(QStringLiteral("volume %1").arg(v)); }
    QCoro::Task<void> setMuted(bool m) override { return record(QStringLiteral("muted %1").arg(m)); }
    QCoro::Task<void> selectTrack(TrackKind kind, std::optional<QString> id) override {
        return record(QStringLiteral("track %1 %2").arg(int(kind)).arg(id.value_or(QStringLiteral("off"))));
    }
    QCoro::Task<void> stepEpisode(EpisodeStep step) override {
        return record(step == EpisodeStep::next ? QStringLiteral("next") : QStringLiteral("previous"));
    }

private:
    QCoro::Task<void> record(QString call) {
        calls << call;
        if (fail) throw std::runtime_error("engine gone");
        co_return;
    }
};

class RecordingTargetController : public RemoteTargetController {
public:
    QList<RemoteIntent> intents;
    void submit(const RemoteIntent& intent) override { intents << intent; }
};

}  // namespace tavro::test
