#pragma once

// A frame-statistics sampler for tests: it answers the readings queued in
// `next` (none when the queue is empty), fails while `fail` is set, and with
// `hold` set a reading waits until `release()`.
#include "player/core/playback/stats/frame_stats.h"
#include "player/foundation/async/completer.h"

#include <deque>
#include <stdexcept>

namespace tavro::test {

class ScriptedSampler final : public FrameStatsSampler {
public:
    std::deque<std::optional<FrameStats>> next;
    bool hold = false;
    bool fail = false;
    int calls = 0;
    Completer gate;

    QCoro::Task<std::optional<FrameStats>> sample() override {
        ++calls;
        if (fail) throw std::runtime_error("engine gone");
        if (hold) co_await gate.future();
        if (next.empty()) co_return std::nullopt;
        auto reading = next.front();
        next.pop_front();
        co_return reading;
    }
    void release() {
        auto done = gate;
        gate = Completer();
        hold = false;
        done.complete();
    }
};

inline FrameStats reading(qint64 dropped, std::optional<qint64> kbps = std::nullopt) {
    FrameStats stats;
    stats.droppedFrames = dropped;
    stats.throughputKbps = kbps;
    return stats;
}

}  // namespace tavro::test
