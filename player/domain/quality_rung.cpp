/*
 * Holds the fixed ladder of capped rungs and picks from it by stored key, source height or chosen
 * caps. Both derived lists keep the ladder's highest-first order and treat a missing or
 * non-positive height as unknown.
 */
#include "player/domain/quality_rung.h"

namespace tavro {

// Auto and Original both have no caps, so the label alone tells them apart.
const QualityRung& QualityRung::autoRung() {
    static const QualityRung rung{QStringLiteral("Auto"), std::nullopt, std::nullopt};
    return rung;
}

const QualityRung& QualityRung::original() {
    static const QualityRung rung{QStringLiteral("Original"), std::nullopt, std::nullopt};
    return rung;
}

const std::vector<QualityRung>& QualityRung::ladder() {
    static const std::vector<QualityRung> rungs{
        {QStringLiteral("1080p"), 1080, 8000},
        {QStringLiteral("720p"), 720, 4000},
        {QStringLiteral("480p"), 480, 1500},
        {QStringLiteral("360p"), 360, 800},
    };
    return rungs;
}

QString QualityRung::storageKey() const {
    if (isAuto()) return QStringLiteral("auto");
    if (isOriginal()) return QStringLiteral("original");
    return label;
}

// Keys are case-sensitive: "auto" is found, "Auto" is not. A rung made up for an off-ladder
// height, such as "900p", is not found either.
std::optional<QualityRung> QualityRung::fromStorageKey(const QString& key) {
    if (key == u"auto") return autoRung();
    if (key == u"original") return original();
    for (const auto& rung : ladder()) {
        if (rung.label == key) return rung;
    }
    return std::nullopt;
}

std::vector<QualityRung> deriveQualityLadder(std::optional<int> sourceHeight) {
    std::vector<QualityRung> out{QualityRung::original()};
    if (!sourceHeight || *sourceHeight < 1) return out;
    for (const auto& rung : QualityRung::ladder()) {
        // Strictly below, because Original already stands for the source's own height: 1080 gives
        // Original, 720p, 480p, 360p.
        if (*rung.maxHeight < *sourceHeight) out.push_back(rung);
    }
    return out;
}

std::vector<QualityRung> deriveAdaptiveLadder(std::optional<int> sourceHeight) {
    std::vector<QualityRung> out;
    if (!sourceHeight || *sourceHeight < 1) return out;
    for (const auto& rung : QualityRung::ladder()) {
        // Equality counts here since Original is not in this list: 1080 starts with 1080p, and a
        // source under 360 gives an empty list.
        if (*rung.maxHeight <= *sourceHeight) out.push_back(rung);
    }
    return out;
}

std::optional<QualityRung> effectiveRungLabel(std::optional<qint64> maxBitrate, std::optional<int> maxHeight) {
    if (!maxBitrate && !maxHeight) return QualityRung::original();
    // A bitrate without a usable height names no rung.
    if (!maxHeight || *maxHeight < 1) return std::nullopt;
    for (const auto& rung : QualityRung::ladder()) {
        // A ladder height wins over the given bitrate: 3000 with 720 returns the 720p rung and its
        // own 4000.
        if (rung.maxHeight == maxHeight) return rung;
    }
    return QualityRung{QString::number(*maxHeight) + u'p', maxHeight, maxBitrate};
}

}  // namespace tavro
