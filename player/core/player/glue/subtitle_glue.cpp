/*
 * Turns subtitle settings into engine properties and reads the engine's subtitle state back from
 * them. Functions that reach the player first check that an engine backs it, then catch what a
 * property call throws and log a warning, so callers get an empty or null answer instead of an
 * exception. Reads and writes suspend the coroutine, which is why the longer ones hold the player
 * through a QPointer. The rendering watch is the one part that stays active, answering codec
 * changes with spawned writes.
 */
#include "player/core/player/glue/subtitle_glue.h"

#include "player/core/playback/subtitle_position.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/domain/media_track.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavro {

// The square root turns the area ratio into a ratio of side lengths. 1280x720 has 0.444 of the
// full HD area, so the base is 32 * 0.667 = 21.3; 960x540 gives 16, which is raised to 18.
double subtitleTextScaler(QSizeF viewSize, SubtitleSize size) {
    double base = 32;
    const double w = viewSize.width();
    const double h = viewSize.height();
    // A width or height that is not finite keeps the base of 32. The clamp holds larger views at
    // 32 and keeps a negative product out of the root.
    if (std::isfinite(w) && std::isfinite(h))
        base = 32 * std::sqrt(std::clamp(w * h / 2'073'600.0, 0.0, 1.0));
    base = std::max(base, 18.0);
    return base * subtitleSizeScale(size) / 32;
}

SubtitleViewConfiguration subtitleViewConfigurationFor(QSizeF viewSize, SubtitleSize size) {
    SubtitleViewConfiguration configuration;
    configuration.textScale = subtitleTextScaler(viewSize, size);
    return configuration;
}

// All four parameters are strings, so the compiler cannot catch swapped arguments; the order is
// external, stream index, id, type.
std::optional<std::pair<QString, int>> subtitleStreamIndexEntry(const QString& external, const QString& ffIndex,
                                                                const QString& id, const QString& type) {
    if (type != QLatin1String("sub") || external == QLatin1String("yes") || id.isEmpty()) return std::nullopt;
    bool ok = false;
    // An empty or non-numeric index leaves ok false, and the track is skipped instead of being
    // entered with index 0.
    const int index = ffIndex.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return std::pair{id, index};
}

// The result is all or nothing: one failed read discards the entries gathered so far. A count that
// is not a number reads as 0 and gives an empty map without a warning.
QCoro::Task<SubtitleStreamIndices> subtitleStreamIndices(VideoPlayer& player) {
    SubtitleStreamIndices indices;
    if (!player.isEngineBacked()) co_return indices;
    // The player can be destroyed while this coroutine is suspended, so the pointer is tested
    // before each read in the loop. The exception thrown there ends in the catch below.
    QPointer<VideoPlayer> alive(&player);
    try {
        const int count = (co_await player.getProperty(QStringLiteral("track-list/count"))).trimmed().toInt();
        for (int i = 0; i < count; ++i) {
            const QString prefix = QStringLiteral("track-list/%1/").arg(i);
            QString values[4];
            const char* names[4] = {"type", "id", "ff-index", "external"};
            for (int k = 0; k < 4; ++k) {
                if (!alive) throw EngineError(QStringLiteral("the player is gone"));
                values[k] = co_await alive->getProperty(prefix + QLatin1String(names[k]));
            }
            // The values are passed in the reverse of the order in which they were read. For a
            // repeated id, insert keeps the first entry.
            if (auto entry = subtitleStreamIndexEntry(values[3], values[2], values[1], values[0]))
                indices.insert(*entry);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SubtitleStreamIndex] Could not read track-list: ") +
                                    describeException(std::current_exception());
        co_return SubtitleStreamIndices{};
    }
    co_return indices;
}

QCoro::Task<std::optional<QString>> selectedMpvSubtitleId(VideoPlayer& player) {
    if (!player.isEngineBacked()) co_return std::nullopt;
    try {
        const QString sid = (co_await player.getProperty(QStringLiteral("sid"))).trimmed();
        // The conversion only tests for a number; the trimmed text itself is returned, as the
        // stream index map is keyed by strings.
        bool ok = false;
        sid.toInt(&ok);
        if (ok) co_return sid;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SubtitleStreamIndex] Could not read sid: ") +
                                    describeException(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> applySubtitleDelay(VideoPlayer& player, int milliseconds) {
    if (!player.isEngineBacked()) co_return;
    try {
        // Dividing by 1000.0 keeps the fraction: -250 ms becomes "-0.250".
        co_await player.setProperty(QString(mpv::subDelay), QString::number(milliseconds / 1000.0, 'f', 3));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SubtitleDelay] Could not set sub-delay=%1 ms: %2")
                                    .arg(milliseconds)
                                    .arg(describeException(std::current_exception()));
    }
}

QCoro::Task<void> applySubtitlePosition(VideoPlayer& player, double percent) {
    if (!player.isEngineBacked()) co_return;
    try {
        co_await player.setProperty(QString(mpv::subPos), QString::number(subPosValue(percent)));
    } catch (...) {
        // Logs the percentage as requested, before rounding and clamping.
        qWarning().noquote() << QStringLiteral("[SubtitlePosition] Could not set sub-pos=%1: %2")
                                    .arg(percent)
                                    .arg(describeException(std::current_exception()));
    }
}

// The override goes first, and if it fails the scale is not written. The warning names sub-scale
// in both cases.
QCoro::Task<void> applySubtitleSize(VideoPlayer& player, SubtitleSize size) {
    if (!player.isEngineBacked()) co_return;
    const QString scale = QString::number(subtitleSizeScale(size), 'f', 2);
    try {
        // Styled subtitles keep their own style and take the scale too.
        co_await player.setProperty(QString(mpv::subAssOverride), QStringLiteral("scale"));
        co_await player.setProperty(QString(mpv::subScale), scale);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SubtitleSize] Could not set sub-scale=%1: %2")
                                    .arg(scale, describeException(std::current_exception()));
    }
}

// Callers must expect null and, otherwise, hold on to the result, since destroying it ends the
// watch.
std::unique_ptr<PropertyObservation> watchSubtitleRendering(VideoPlayer& player) {
    if (!player.isEngineBacked()) return nullptr;
    QPointer<VideoPlayer> alive(&player);
    try {
        return player.observeProperty(QString(mpv::currentSubCodec), [alive](const std::optional<QString>& codec) {
            if (!alive) return;
            const bool image = isImageSubtitleFormat(codec);
            // The observer callback cannot await, so the write runs as a task of its own. It
            // carries the flag worked out for its codec and checks the player again before using
            // it.
            spawnGuarded(QStringLiteral("subtitle rendering"), [alive, image]() -> QCoro::Task<void> {
                if (!alive) co_return;
                try {
                    co_await alive->setProperty(QString(mpv::subVisibility),
                                                image ? QStringLiteral("yes") : QStringLiteral("no"));
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("[SubtitleRender] Could not set sub-visibility: ") +
                                                describeException(std::current_exception());
                }
            });
        });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SubtitleRender] Could not watch %1: %2")
                                    .arg(QString(mpv::currentSubCodec), describeException(std::current_exception()));
    }
    return nullptr;
}

}  // namespace tavro
