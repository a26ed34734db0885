#pragma once

// Whether this device copes with the stream it opened: once a second a
// HealthSample of the engine, and a policy that decides at most once per
// opened stream to fall back to a server transcode, because the file failed
// to decode before playback moved, too many frames were dropped, or the
// connection could not keep up.
#include "player/core/playback/playback_plan.h"

#include <QString>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

struct HealthSample {
    std::chrono::microseconds at{0};  // 1 s per monitor tick
    std::chrono::microseconds position{0};
    std::chrono::microseconds ahead{0};
    bool buffering = false;
    bool playing = false;
    std::optional<int> dropped;  // since the previous sample
    std::optional<int> kbps;
    bool fault = false;
    bool interrupted = false;

    QString toString() const;
    friend bool operator==(const HealthSample&, const HealthSample&) = default;
};

struct NoAction {
    friend bool operator==(const NoAction&, const NoAction&) = default;
};
struct FallbackToTranscode {
    FailureReason reason = FailureReason::decodeFailed;
    QString detail;
    std::optional<int> kbps;  // the last rate a sample reported
    friend bool operator==(const FallbackToTranscode&, const FallbackToTranscode&) = default;
};
using AdaptationAction = std::variant<NoAction, FallbackToTranscode>;

enum class DeliveryKind { direct, copy, transcode };
TAVRO_ENUM_NAMES(DeliveryKind, "direct", "copy", "transcode");
DeliveryKind deliveryKindOf(const PlaybackPlan& plan);

struct AdaptationThresholds {
    std::chrono::seconds verifyPeriod{20};
    std::chrono::seconds dropWindow{10};
    double dropsPerSecond = 1.0;
    int verifyStalls = 2;
    int sustainedWindows = 3;
    std::chrono::seconds stallWindow{120};
    int drainedSamples = 15;
    std::chrono::seconds interruptionGrace{10};
    int windowStalls = 3;
    std::chrono::seconds drainLevel{10};
};
inline constexpr AdaptationThresholds kAdaptationThresholds{};

class AdaptationPolicy {
public:
    // Without bandwidth checks (the user insists on the original quality)
    // only decode fallbacks are decided.
    AdaptationPolicy(bool bandwidthChecks, DeliveryKind kind) : bandwidthChecks_(bandwidthChecks), kind_(kind) {}

    AdaptationAction observe(const HealthSample& sample);
    // Not decided and less than 20 s of played time.
    bool verifying() const;
    // A fallback was answered for this stream.
    bool decided() const { return decided_; }
    DeliveryKind kind() const { return kind_; }

private:
    void record(const HealthSample& sample);
    AdaptationAction verifyRules(const HealthSample& sample) const;
    AdaptationAction laterRules(const HealthSample& sample) const;
    FallbackToTranscode stallAction(const std::vector<std::chrono::microseconds>& stalls) const;
    FallbackToTranscode drainAction() const;
    double sumOfLast(std::size_t count, std::size_t skip = 0) const;

    bool bandwidthChecks_;
    DeliveryKind kind_;
    std::chrono::microseconds playedTime_{0};
    bool advanced_ = false;
    std::optional<std::chrono::microseconds> firstPosition_;
    bool everPlayed_ = false;
    std::optional<std::chrono::microseconds> lastInterruptionAt_;
    bool stalling_ = false;
    std::vector<std::chrono::microseconds> stalls_;
    std::optional<std::chrono::microseconds> lastAt_;
    std::optional<std::chrono::microseconds> lastAhead_;
    int drainedSamples_ = 0;
    std::vector<double> dropBuckets_;
    std::optional<int> lastKbps_;
    bool decided_ = false;
};

}  // namespace tavro
