#pragma once

// One reading of the engine's frame and colour statistics, and the samplers
// that take it.
#include "player/core/playback/color_params.h"
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

struct FrameStats {
    // From the player's render mode: "sw" true, "hw" false.
    std::optional<bool> softwareRendering;
    // The decoded video's colour ("video-params").
    std::optional<ColorParams> videoColor;
    // The colour the renderer outputs ("video-target-params").
    std::optional<ColorParams> targetColor;
    // Frames dropped since the file started, by the output and the decoder.
    qint64 droppedFrames = 0;
    // "cache-speed" in kbit/s.
    std::optional<qint64> throughputKbps;
    std::optional<QString> targetGamma;
    std::optional<QString> videoColormatrix;
    std::optional<QString> outputColormatrix;
    friend bool operator==(const FrameStats&, const FrameStats&) = default;
};

class FrameStatsSampler {
public:
    virtual ~FrameStatsSampler() = default;
    // None when the engine has nothing to report (no video, no engine).
    virtual QCoro::Task<std::optional<FrameStats>> sample() = 0;
};

// Reads the engine's properties, one after another. Without `panel` only the
// drop counters and the throughput; with it also the colours, the matrices
// and the render mode.
class NativeFrameStatsSampler final : public FrameStatsSampler {
public:
    NativeFrameStatsSampler(VideoPlayer& player, bool panel) : player_(&player), panel_(panel) {}
    QCoro::Task<std::optional<FrameStats>> sample() override;

private:
    QPointer<VideoPlayer> player_;
    bool panel_;
};

// For players without the engine: every reading is none.
class NoFrameStatsSampler final : public FrameStatsSampler {
public:
    QCoro::Task<std::optional<FrameStats>> sample() override { co_return std::nullopt; }
};

// The sampler for `player`: native when the player runs on the engine.
std::unique_ptr<FrameStatsSampler> frameStatsSamplerFor(VideoPlayer& player, bool panel = false);
// The statistics panel's sampler.
inline std::unique_ptr<FrameStatsSampler> samplerFor(VideoPlayer& player, bool panel) {
    return frameStatsSamplerFor(player, panel);
}

// Takes a reading on every tick of a periodic timer, never two at once: a
// tick while a reading is in flight is skipped (a slow engine lowers the
// rate). A reading outrun by `invalidate` or `stop` is dropped; a failing
// sampler is reported through the guarded spawn under `what`, and the timer
// goes on. The owner's callbacks are never called after `stop` or after the
// ticker is destroyed.
class FrameStatsTicker {
public:
    using Reading = std::function<void(std::optional<FrameStats>)>;

    FrameStatsTicker(std::shared_ptr<FrameStatsSampler> sampler, TimerFactory& timers)
        : sampler_(std::move(sampler)), timers_(timers) {}
    ~FrameStatsTicker() { stop(); }
    FrameStatsTicker(const FrameStatsTicker&) = delete;
    FrameStatsTicker& operator=(const FrameStatsTicker&) = delete;

    // `onTick` runs on every tick, also on one that is skipped.
    void start(std::chrono::milliseconds interval, QString what, std::function<void()> onTick, Reading onReading);
    bool started() const { return timer_ != nullptr; }
    // Drops the reading in flight, if any.
    void invalidate() { ++state_->generation; }
    // For good.
    void stop();

private:
    struct State {
        bool inFlight = false;
        bool stopped = false;
        int generation = 0;
    };
    static QCoro::Task<void> read(std::shared_ptr<State> state, std::shared_ptr<FrameStatsSampler> sampler,
                                  Reading deliver);

    std::shared_ptr<FrameStatsSampler> sampler_;
    TimerFactory& timers_;
    // Shared with the reading in flight, which may end after the ticker.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<Timer> timer_;
};

// "sw" (also between double quotes) true, "hw" false, else none.
std::optional<bool> softwareRenderingFrom(const std::optional<QString>& renderMode);

}  // namespace tavro
