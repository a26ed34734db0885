#include "player/core/sources/compatibility/server_compatibility.h"

#include "player/core/update/version_comparator.h"

namespace tavro {

bool isDismissible(CompatibilityVerdict verdict) {
    return verdict == CompatibilityVerdict::playerUpdateRecommended ||
           verdict == CompatibilityVerdict::serverUpdateRecommended;
}

CompatibilityVerdict evaluateCompatibility(const QString& player, const std::optional<ServerCompatibilityInfo>& info) {
    if (!info) return CompatibilityVerdict::unknown;
    if (info->serverUpdateRequired) return CompatibilityVerdict::serverUpdateRequired;
    const QString zero = QStringLiteral("0.0.0");
    if (VersionComparator::compareCore(info->version, zero) == 0 || VersionComparator::compareCore(player, zero) == 0)
        return CompatibilityVerdict::unknown;
    const auto belowMin = VersionComparator::compareCore(player, info->minPlayerVersion);
    const auto belowRecommended = VersionComparator::compareCore(player, info->recommendedPlayerVersion);
    const auto serverRequired = VersionComparator::compareCore(info->version, QLatin1String(kRequiredServerVersion));
    const auto serverRecommended =
        VersionComparator::compareCore(info->version, QLatin1String(kRecommendedServerVersion));
    if (!belowMin || !belowRecommended || !serverRequired || !serverRecommended) return CompatibilityVerdict::unknown;
    if (*belowMin < 0) return CompatibilityVerdict::playerUpdateRequired;
    if (*serverRequired < 0) return CompatibilityVerdict::serverUpdateRequired;
    if (*belowRecommended < 0) return CompatibilityVerdict::playerUpdateRecommended;
    if (*serverRecommended < 0) return CompatibilityVerdict::serverUpdateRecommended;
    return CompatibilityVerdict::compatible;
}

std::optional<QString> requiredVersionFor(CompatibilityVerdict verdict, const ServerCompatibilityInfo& info) {
    switch (verdict) {
    case CompatibilityVerdict::playerUpdateRequired: return info.minPlayerVersion;
    case CompatibilityVerdict::playerUpdateRecommended: return info.recommendedPlayerVersion;
    case CompatibilityVerdict::serverUpdateRequired: return QString::fromLatin1(kRequiredServerVersion);
    case CompatibilityVerdict::serverUpdateRecommended: return QString::fromLatin1(kRecommendedServerVersion);
    case CompatibilityVerdict::compatible:
    case CompatibilityVerdict::unknown: break;
    }
    return std::nullopt;
}

}  // namespace tavro
