#pragma once

// The quality ladder: four capped rungs plus the uncapped Auto and Original.
#include <QString>

#include <optional>
#include <vector>

namespace tavro {

struct QualityRung {
    QString label;
    std::optional<int> maxHeight;       // pixels
    std::optional<qint64> maxBitrate;   // kbit/s

    static const QualityRung& autoRung();
    static const QualityRung& original();
    // "1080p", "720p", "480p", "360p": highest first.
    static const std::vector<QualityRung>& ladder();

    bool isAuto() const { return *this == autoRung(); }
    bool isOriginal() const { return !maxHeight && !isAuto(); }
    // "auto", "original", or the label.
    QString storageKey() const;
    static std::optional<QualityRung> fromStorageKey(const QString& key);
    // "QualityRung(<label>)"
    QString toString() const { return QStringLiteral("QualityRung(") + label + u')'; }

    friend bool operator==(const QualityRung&, const QualityRung&) = default;
};

// Original, then the ladder rungs strictly below the source height.
std::vector<QualityRung> deriveQualityLadder(std::optional<int> sourceHeight);
// The ladder rungs at most the source height; empty without a height.
std::vector<QualityRung> deriveAdaptiveLadder(std::optional<int> sourceHeight);
// The rung that describes a chosen pair of caps.
std::optional<QualityRung> effectiveRungLabel(std::optional<qint64> maxBitrate, std::optional<int> maxHeight);

}  // namespace tavro
