/*
 * Reads player properties as text, turns them into one statistics value and delivers such values
 * on a periodic timer. The sampler awaits its reads one after another and gives none when a drop
 * counter is missing or an engine read throws, while the panel's extra values may be absent
 * singly. The ticker starts a read from its timer callback and hands it a shared state block,
 * through which a suspended read learns on resuming that it was stopped or invalidated.
 */
#include "player/core/playback/stats/frame_stats.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <cmath>

namespace tavro {

namespace {

// Absent or unparseable text gives none, so "n/a" is never mistaken for a count of 0.
std::optional<qint64> wholeNumber(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> decimal(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A read whose failure means only "not known".
QCoro::Task<std::optional<QString>> optionalRead(QPointer<VideoPlayer> player, QString name) {
    // The player may be destroyed while an earlier read is awaited, so each read checks it anew. A
    // vanished player, a failed read and an empty text all give none.
    if (!player) co_return std::nullopt;
    try {
        QString text = (co_await player->getProperty(name)).trimmed();
        if (!text.isEmpty()) co_return text;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ColorParams>> colourRead(QPointer<VideoPlayer> player, QString prefix) {
    ColorParams colour;
    colour.primaries = co_await optionalRead(player, prefix + QStringLiteral("/primaries"));
    colour.gamma = co_await optionalRead(player, prefix + QStringLiteral("/gamma"));
    colour.maxLuma = decimal(co_await optionalRead(player, prefix + QStringLiteral("/max-luma")));
    // A peak luminance alone does not make a colour; primaries or gamma must be known.
    if (!colour.primaries && !colour.gamma) co_return std::nullopt;
    co_return colour;
}

}  // namespace

std::optional<bool> softwareRenderingFrom(const std::optional<QString>& renderMode) {
    if (!renderMode) return std::nullopt;
    QString mode = renderMode->trimmed();
    // The size check keeps a single quote character, which both starts and ends the text, from
    // counting as a pair.
    if (mode.size() >= 2 && mode.startsWith(QLatin1Char('"')) && mode.endsWith(QLatin1Char('"')))
        mode = mode.mid(1, mode.size() - 2);
    if (mode == QLatin1String("sw")) return true;
    if (mode == QLatin1String("hw")) return false;
    return std::nullopt;
}

QCoro::Task<std::optional<FrameStats>> NativeFrameStatsSampler::sample() {
    // Copied into locals before the first await; the rest of the body works on these and not on
    // the sampler's members.
    const QPointer<VideoPlayer> player = player_;
    const bool panel = panel_;
    try {
        if (!player) co_return std::nullopt;
        const auto outputDrops = wholeNumber(co_await readEngineProperty(*player, QStringLiteral("frame-drop-count")));
        // The player is tested again after the await because the next read dereferences it.
        if (!outputDrops || !player) co_return std::nullopt;
        const auto decoderDrops =
            wholeNumber(co_await readEngineProperty(*player, QStringLiteral("decoder-frame-drop-count")));
        if (!decoderDrops || !player) co_return std::nullopt;
        // An unparseable speed leaves only the throughput unset, unlike the counters above; a read
        // that throws still ends the whole sample.
        const auto speed = decimal(co_await readEngineProperty(*player, QStringLiteral("cache-speed")));

        FrameStats stats;
        stats.droppedFrames = *outputDrops + *decoderDrops;
        // Bytes per second to kbit/s, half away from zero.
        if (speed) stats.throughputKbps = std::llround(*speed * 8.0 / 1000.0);
        if (panel) {
            stats.targetGamma = co_await optionalRead(player, QStringLiteral("video-target-params/gamma"));
            stats.videoColormatrix = co_await optionalRead(player, QStringLiteral("video-params/colormatrix"));
            stats.outputColormatrix = co_await optionalRead(player, QStringLiteral("video-out-params/colormatrix"));
            stats.videoColor = co_await colourRead(player, QStringLiteral("video-params"));
            stats.targetColor = co_await colourRead(player, QStringLiteral("video-target-params"));
            if (player) stats.softwareRendering = softwareRenderingFrom(player->renderMode());
        }
        co_return stats;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FrameStats] mpv property read failed: ") +
                                    describeException(std::current_exception());
    }
    co_return std::nullopt;
}

std::unique_ptr<FrameStatsSampler> frameStatsSamplerFor(VideoPlayer& player, bool panel) {
    if (player.isEngineBacked()) return std::make_unique<NativeFrameStatsSampler>(player, panel);
    return std::make_unique<NoFrameStatsSampler>();
}

void FrameStatsTicker::start(std::chrono::milliseconds interval, QString what, std::function<void()> onTick,
                             Reading onReading) {
    // A second start is ignored while the timer exists, and stopping is final, since nothing sets
    // the flag back.
    if (timer_ || state_->stopped) return;
    timer_ = timers_.periodic(interval, [this, what = std::move(what), onTick = std::move(onTick),
                                         onReading = std::move(onReading)] {
        if (state_->stopped) return;
        if (onTick) onTick();
        if (state_->inFlight) return;
        spawnGuarded(what, read(state_, sampler_, onReading));
    });
}

void FrameStatsTicker::stop() {
    // Resetting the timer ends the ticks; the flag and the new generation are for a read already
    // in flight, which checks both when it resumes.
    state_->stopped = true;
    ++state_->generation;
    timer_.reset();
}

// Static and with its arguments taken by value, so a suspended read does not refer to the ticker.
QCoro::Task<void> FrameStatsTicker::read(std::shared_ptr<State> state, std::shared_ptr<FrameStatsSampler> sampler,
                                         Reading deliver) {
    state->inFlight = true;
    // Remembered to detect an invalidation during the await: a read begun at generation 4 finds 5
    // after one invalidate() and drops its reading.
    const int generation = state->generation;
    std::optional<FrameStats> reading;
    try {
        reading = co_await sampler->sample();
    } catch (...) {
        // Cleared on failure too, otherwise one failed sample would make every later tick skip its
        // read.
        state->inFlight = false;
        throw;
    }
    // Cleared before the checks below, so a dropped reading does not block the next tick.
    state->inFlight = false;
    if (state->stopped || generation != state->generation) co_return;
    deliver(std::move(reading));
}

}  // namespace tavro
