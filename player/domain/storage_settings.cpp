/*
 * Turns a byte count and an optional limit into remaining space, usage and warnings, formats
 * sizes, and converts storage and download settings to and from numbered stored fields. Reading is
 * tolerant: a field that is null or of the wrong type counts as absent. The numbers must mean the
 * same in toFields and fromFields.
 */
#include "player/domain/storage_settings.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

const Json* field(const StoredFieldMap& fields, int index) {
    const auto it = fields.find(index);
    if (it == fields.end() || it->second.is_null()) return nullptr;
    return &it->second;
}

// Accepts a stored float as well as an integer, dropping the fraction toward zero: 3.9 gives 3.
std::optional<qint64> truncatedInt(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_integer()) return v->get<qint64>();
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

}  // namespace

// Any name but "lru" reads as byDate; the stored name itself stays unchanged.
CleanupPolicy StorageSettings::cleanupPolicy() const {
    return cleanupPolicyName == u"lru" ? CleanupPolicy::lru : CleanupPolicy::byDate;
}

// -1 means no limit, while 0 means nothing left: a limit of 100 with 130 used gives 0.
qint64 StorageSettings::remainingBytes(qint64 used) const {
    if (!hasLimit()) return -1;
    return std::clamp<qint64>(*maxBytes - used, 0, *maxBytes);
}

bool StorageSettings::isStorageFull(qint64 used) const {
    return hasLimit() && used >= *maxBytes;
}

// A fraction from 0 to 1, and warningThreshold is compared on that scale: 50 of 200 gives 0.25.
double StorageSettings::usagePercentage(qint64 used) const {
    if (!hasLimit()) return 0;
    return std::clamp(static_cast<double>(used) / static_cast<double>(*maxBytes), 0.0, 1.0);
}

bool StorageSettings::isWarningThresholdExceeded(qint64 used) const {
    return hasLimit() && usagePercentage(used) >= warningThreshold;
}

// Each unit starts at its exact power of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
QString formatBinarySize(qint64 bytes, int gigabyteDecimals) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB) return QString::number(static_cast<double>(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB) return QString::number(static_cast<double>(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    return QString::number(static_cast<double>(bytes) / kGiB, 'f', gigabyteDecimals) + QStringLiteral(" GB");
}

QString StorageSettings::formatBytes(qint64 bytes) {
    return formatBinarySize(bytes, 1);
}

StoredFields StorageSettings::toFields() const {
    return {{0, maxBytes ? Json(*maxBytes) : Json(nullptr)},
            {1, Json(warningThreshold)},
            {2, Json(autoCleanupEnabled)},
            {3, Json(json::utf8(cleanupPolicyName))}};
}

StorageSettings StorageSettings::fromFields(const StoredFieldMap& fields) {
    StorageSettings s;
    // Assigned without a check, so a null or missing field means no limit; the fields below keep
    // their defaults instead.
    s.maxBytes = truncatedInt(field(fields, 0));
    if (const Json* v = field(fields, 1); v && v->is_number()) s.warningThreshold = v->get<double>();
    if (const Json* v = field(fields, 2); v && v->is_boolean()) s.autoCleanupEnabled = v->get<bool>();
    if (const Json* v = field(fields, 3); v && v->is_string()) s.cleanupPolicyName = json::text(v->get<std::string>());
    return s;
}

StoredFields DownloadSettings::toFields() const {
    return {{0, Json(maxConcurrentDownloads)}, {1, Json(autoStartQueued)}};
}

DownloadSettings DownloadSettings::fromFields(const StoredFieldMap& fields) {
    DownloadSettings s;
    // An absent value leaves the default in place.
    if (const auto v = truncatedInt(field(fields, 0))) s.maxConcurrentDownloads = static_cast<int>(*v);
    if (const Json* v = field(fields, 1); v && v->is_boolean()) s.autoStartQueued = v->get<bool>();
    return s;
}

}  // namespace tavro
