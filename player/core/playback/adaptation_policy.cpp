#include "player/core/playback/adaptation_policy.h"

#include <QStringList>

#include <cmath>

namespace tavro {

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

qint64 wholeSeconds(microseconds value) {
    return std::chrono::duration_cast<seconds>(value).count();
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <typename T>
QString optionalText(const std::optional<T>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

constexpr std::size_t kMaxBuckets = 30;

}  // namespace

QString HealthSample::toString() const {
    return QStringLiteral("HealthSample(at: %1s, pos: %2s, ahead: %3s, buffering: %4, playing: %5, dropped: %6, "
                          "kbps: %7, fault: %8, interrupted: %9)")
        .arg(wholeSeconds(at))
        .arg(wholeSeconds(position))
        .arg(wholeSeconds(ahead))
        .arg(boolText(buffering), boolText(playing), optionalText(dropped), optionalText(kbps), boolText(fault),
             boolText(interrupted));
}

DeliveryKind deliveryKindOf(const PlaybackPlan& plan) {
    if (std::holds_alternative<DirectPlayPlan>(plan)) return DeliveryKind::direct;
    return std::get<HlsPlan>(plan).strategy == HlsStrategy::copy ? DeliveryKind::copy : DeliveryKind::transcode;
}

bool AdaptationPolicy::verifying() const {
    return !decided_ && playedTime_ < kAdaptationThresholds.verifyPeriod;
}

AdaptationAction AdaptationPolicy::observe(const HealthSample& sample) {
    if (decided_) return NoAction{};
    const bool verify = playedTime_ < kAdaptationThresholds.verifyPeriod;
    record(sample);
    if (kind_ == DeliveryKind::transcode) return NoAction{};
    AdaptationAction action = verify ? verifyRules(sample) : laterRules(sample);
    // Stalls seen while verifying do not count afterwards.
    if (verify && !(playedTime_ < kAdaptationThresholds.verifyPeriod)) stalls_.clear();
    if (!std::holds_alternative<NoAction>(action)) decided_ = true;
    return action;
}

void AdaptationPolicy::record(const HealthSample& sample) {
    const auto& t = kAdaptationThresholds;
    if (sample.kbps) lastKbps_ = sample.kbps;
    if (!firstPosition_)
        firstPosition_ = sample.position;
    else if (sample.position > *firstPosition_)
        advanced_ = true;
    if (everPlayed_ && sample.interrupted) lastInterruptionAt_ = sample.at;

    const bool stallingNow = sample.buffering && sample.playing;
    if (stallingNow && !stalling_ && everPlayed_) {
        const bool explained = lastInterruptionAt_ && sample.at - *lastInterruptionAt_ <= microseconds(t.interruptionGrace);
        if (!explained) stalls_.push_back(sample.at);
    }
    stalling_ = stallingNow;
    if (sample.playing && !sample.buffering) everPlayed_ = true;

    const microseconds elapsed = lastAt_ ? std::max(sample.at - *lastAt_, microseconds(seconds(1))) : microseconds(seconds(1));
    lastAt_ = sample.at;
    if (sample.playing && !sample.buffering) playedTime_ += elapsed;

    if (lastAhead_ && sample.ahead < *lastAhead_ && sample.ahead < microseconds(t.drainLevel))
        ++drainedSamples_;
    else
        drainedSamples_ = 0;
    lastAhead_ = sample.ahead;

    if (sample.dropped) {
        const qint64 wholes = std::max<qint64>(1, wholeSeconds(elapsed));
        const double share = static_cast<double>(*sample.dropped) / static_cast<double>(wholes);
        for (qint64 i = 0; i < wholes; ++i) dropBuckets_.push_back(share);
        if (dropBuckets_.size() > kMaxBuckets)
            dropBuckets_.erase(dropBuckets_.begin(), dropBuckets_.begin() + (dropBuckets_.size() - kMaxBuckets));
    }
}

double AdaptationPolicy::sumOfLast(std::size_t count, std::size_t skip) const {
    double sum = 0;
    const std::size_t end = dropBuckets_.size() - skip;
    for (std::size_t i = end - count; i < end; ++i) sum += dropBuckets_[i];
    return sum;
}

FallbackToTranscode AdaptationPolicy::stallAction(const std::vector<microseconds>& stalls) const {
    QStringList times;
    for (const auto& at : stalls) times << QString::number(wholeSeconds(at)) + u's';
    const QString last =
        lastInterruptionAt_ ? QString::number(wholeSeconds(*lastInterruptionAt_)) + u's' : QStringLiteral("none");
    return FallbackToTranscode{FailureReason::bandwidth,
                               QStringLiteral("bandwidth: %1 stalls at %2; last interruption %3")
                                   .arg(stalls.size())
                                   .arg(times.join(QStringLiteral(", ")), last),
                               lastKbps_};
}

FallbackToTranscode AdaptationPolicy::drainAction() const {
    return FallbackToTranscode{FailureReason::bandwidth,
                               QStringLiteral("bandwidth: buffer drained for %1 samples").arg(drainedSamples_),
                               lastKbps_};
}

AdaptationAction AdaptationPolicy::verifyRules(const HealthSample& sample) const {
    const auto& t = kAdaptationThresholds;
    if (sample.fault && !advanced_)
        return FallbackToTranscode{FailureReason::decodeFailed, QStringLiteral("decodeFailed: fault before first frame"),
                                   lastKbps_};
    const auto window = static_cast<std::size_t>(t.dropWindow.count());
    const double limit = t.dropsPerSecond * static_cast<double>(window);
    if (dropBuckets_.size() >= window) {
        const double sum = sumOfLast(window);
        if (sum > limit)
            return FallbackToTranscode{FailureReason::decodeTooSlow,
                                       QStringLiteral("decodeTooSlow: %1 drops in last %2s (limit %3)")
                                           .arg(std::llround(sum))
                                           .arg(window)
                                           .arg(std::llround(limit)),
                                       lastKbps_};
    }
    if (!bandwidthChecks_) return NoAction{};
    if (static_cast<int>(stalls_.size()) >= t.verifyStalls) return stallAction(stalls_);
    if (drainedSamples_ >= t.drainedSamples) return drainAction();
    return NoAction{};
}

AdaptationAction AdaptationPolicy::laterRules(const HealthSample& sample) const {
    const auto& t = kAdaptationThresholds;
    const auto window = static_cast<std::size_t>(t.dropWindow.count());
    const double limit = t.dropsPerSecond * static_cast<double>(window);
    if (dropBuckets_.size() >= window * t.sustainedWindows) {
        bool sustained = true;
        for (int w = 0; w < t.sustainedWindows; ++w)
            if (!(sumOfLast(window, window * w) > limit)) sustained = false;
        if (sustained)
            return FallbackToTranscode{FailureReason::decodeTooSlow,
                                       QStringLiteral("decodeTooSlow: sustained drops over %1 windows").arg(t.sustainedWindows),
                                       lastKbps_};
    }
    if (!bandwidthChecks_) return NoAction{};
    std::vector<microseconds> recent;
    for (const auto& at : stalls_)
        if (sample.at - at <= microseconds(t.stallWindow)) recent.push_back(at);
    if (static_cast<int>(recent.size()) >= t.windowStalls) return stallAction(recent);
    if (drainedSamples_ >= t.drainedSamples) return drainAction();
    return NoAction{};
}

}  // namespace tavro
