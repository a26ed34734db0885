#pragma once

// The user's download storage rules and queue settings, with the numbered
// fields in which their stored records carry them.
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

enum class CleanupPolicy { byDate, lru };
TAVRO_ENUM_NAMES(CleanupPolicy, "byDate", "lru");

// "N B", "N.N KB", "N.N MB" and gigabytes with the given decimals (1024-based).
QString formatBinarySize(qint64 bytes, int gigabyteDecimals);

// One stored field: its index and its value (null for none).
using StoredFields = std::vector<std::pair<int, Json>>;
using StoredFieldMap = std::map<int, Json>;

struct StorageSettings {
    std::optional<qint64> maxBytes;  // none, 0 or negative: no limit
    double warningThreshold = 0.9;
    bool autoCleanupEnabled = false;
    QString cleanupPolicyName = QStringLiteral("byDate");

    bool hasLimit() const { return maxBytes && *maxBytes > 0; }
    // lru only for the exact name "lru".
    CleanupPolicy cleanupPolicy() const;
    // -1 without a limit; else the room left, clamped to 0..maxBytes.
    qint64 remainingBytes(qint64 used) const;
    bool isStorageFull(qint64 used) const;
    // A fraction (0.0 to 1.0) of the limit in use; 0 without a limit.
    double usagePercentage(qint64 used) const;
    bool isWarningThresholdExceeded(qint64 used) const;

    // "N B", "N.N KB", "N.N MB", "N.N GB" (1024-based).
    static QString formatBytes(qint64 bytes);

    // Fields 0 maxBytes, 1 warningThreshold, 2 autoCleanupEnabled,
    // 3 cleanupPolicyName.
    StoredFields toFields() const;
    // Missing or null fields take their defaults; a stored number for field 0
    // is truncated, for field 1 converted to a real.
    static StorageSettings fromFields(const StoredFieldMap& fields);

    friend bool operator==(const StorageSettings&, const StorageSettings&) = default;
};

struct DownloadSettings {
    int maxConcurrentDownloads = 2;
    bool autoStartQueued = true;

    // Fields 0 maxConcurrentDownloads, 1 autoStartQueued.
    StoredFields toFields() const;
    static DownloadSettings fromFields(const StoredFieldMap& fields);

    friend bool operator==(const DownloadSettings&, const DownloadSettings&) = default;
};

}  // namespace tavro
