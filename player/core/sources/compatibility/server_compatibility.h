#pragma once

// Whether this player and an own server work together: what the server
// reports about its version and the player versions it wants, and the one
// verdict drawn from that and from the server versions this player needs.
#include "player/domain/enum_names.h"

#include <QString>

#include <optional>

namespace tavro {

struct ServerCompatibilityInfo {
    QString version;
    QString minPlayerVersion;
    QString recommendedPlayerVersion;
    // The server is too old to report compatibility at all.
    bool serverUpdateRequired = false;

    // What a server answers that does not know the compatibility query.
    static ServerCompatibilityInfo tooOld() { return {QString(), QString(), QString(), true}; }

    friend bool operator==(const ServerCompatibilityInfo&, const ServerCompatibilityInfo&) = default;
};

// Stored by name inside dismissal keys.
enum class CompatibilityVerdict {
    compatible,
    playerUpdateRecommended,
    playerUpdateRequired,
    serverUpdateRecommended,
    serverUpdateRequired,
    unknown,
};
TAVRO_ENUM_NAMES(CompatibilityVerdict, "compatible", "playerUpdateRecommended", "playerUpdateRequired",
                 "serverUpdateRecommended", "serverUpdateRequired", "unknown");

// The server versions this player needs and recommends.
inline constexpr const char* kRequiredServerVersion = "0.15.0";
inline constexpr const char* kRecommendedServerVersion = "0.16.0";

bool isDismissible(CompatibilityVerdict verdict);

// First match wins: no info -> unknown; server too old to report ->
// serverUpdateRequired; a version of exactly 0.0.0 -> unknown; an unreadable
// version -> unknown; then player below its minimum, server below 0.15.0,
// player below its recommendation, server below 0.16.0; else compatible.
CompatibilityVerdict evaluateCompatibility(const QString& playerVersion,
                                           const std::optional<ServerCompatibilityInfo>& info);

// The version that would resolve a verdict (none for compatible and unknown).
std::optional<QString> requiredVersionFor(CompatibilityVerdict verdict, const ServerCompatibilityInfo& info);

}  // namespace tavro
