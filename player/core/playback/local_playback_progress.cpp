/*
 * Turns a locally kept position into its stored JSON map and back, and chooses between it and the
 * server's answer when playback resumes. Reading is strict: fromMap passes the entries through the
 * required... and parseTime helpers, which end in unreadable() and its exception, so a caller gets
 * a whole record or none.
 */
#include "player/core/playback/local_playback_progress.h"

#include <limits>
#include <stdexcept>

namespace tavro {

namespace {

QString isoText(const QDateTime& time) {
    // The device's offset is written out, so the text names one instant even
    // after the time zone changes.
    const QDateTime local = time.toLocalTime();
    // ISO text of a plain local time carries no offset, hence the conversion to a fixed-offset
    // time: noon UTC on a device two hours ahead becomes 14:00:00.000+02:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Being noreturn, it lets the helpers use the iterator or value right after their check without an
// else branch.
[[noreturn]] void unreadable(const char* what) {
    throw std::invalid_argument(std::string("progress record: ") + what);
}

QString requiredText(const Json& map, const char* key) {
    auto it = map.find(key);
    // A null entry is refused like a missing one, while an empty string passes.
    if (it == map.end() || !it->is_string()) unreadable(key);
    return toQString(it->get<std::string>());
}

int requiredInt(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) unreadable(key);
    const auto value = jsonInt(*it);
    // The range is checked before the narrowing cast, so a number too large for int is refused
    // instead of changed. Negative numbers pass.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        unreadable(key);
    return static_cast<int>(*value);
}

QDateTime parseTime(const QString& text, const char* key) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) unreadable(key);
    return time;
}

}  // namespace

QString progressKey(const ItemRef& item) {
    // Has to stay the same text as LocalPlaybackProgress::key(), or a record would not be found by
    // its item.
    return item.sourceId.value + u'|' + item.id;
}

LocalPlaybackProgress LocalPlaybackProgress::copyWith(std::optional<QDateTime> newSyncedAt) const {
    LocalPlaybackProgress copy = *this;
    // Passing none clears the sync time; it does not mean "keep the old one".
    copy.syncedAt = std::move(newSyncedAt);
    return copy;
}

Json LocalPlaybackProgress::toMap() const {
    Json map = Json::object();
    map["sourceId"] = jsonString(sourceId);
    map["mediaId"] = jsonString(mediaId);
    map["mediaType"] = jsonString(mediaType);
    map["positionSeconds"] = positionSeconds;
    map["durationSeconds"] = durationSeconds;
    map["updatedAt"] = jsonString(isoText(updatedAt));
    map["syncedAt"] = syncedAt ? jsonString(isoText(*syncedAt)) : Json(nullptr);
    return map;
}

LocalPlaybackProgress LocalPlaybackProgress::fromMap(const Json& map) {
    if (!map.is_object()) unreadable("not a map");
    LocalPlaybackProgress record;
    // The default stands in for a missing entry only; a "sourceId" that is null or a number still
    // throws.
    record.sourceId = map.contains("sourceId") ? requiredText(map, "sourceId") : QStringLiteral("tavro");
    record.mediaId = requiredText(map, "mediaId");
    record.mediaType = requiredText(map, "mediaType");
    record.positionSeconds = requiredInt(map, "positionSeconds");
    record.durationSeconds = requiredInt(map, "durationSeconds");
    record.updatedAt = parseTime(requiredText(map, "updatedAt"), "updatedAt");
    auto synced = map.find("syncedAt");
    // Missing and null both read as not yet synced.
    if (synced != map.end() && !synced->is_null()) {
        if (!synced->is_string()) unreadable("syncedAt");
        record.syncedAt = parseTime(toQString(synced->get<std::string>()), "syncedAt");
    }
    return record;
}

ResumeValues pickNewerProgress(const std::optional<LocalPlaybackProgress>& local,
                               std::optional<int> serverDurationSeconds,
                               const std::optional<QDateTime>& serverUpdatedAt,
                               std::optional<int> serverPositionSeconds) {
    if (!local) return {serverDurationSeconds, serverPositionSeconds};
    // The test is for a position being present, so a newer server position of 0 also wins over a
    // local 300. Times compare as instants, whatever their offsets. A missing server duration is
    // filled from the local record.
    if (serverPositionSeconds && serverUpdatedAt && *serverUpdatedAt > local->updatedAt)
        return {serverDurationSeconds ? serverDurationSeconds : std::optional<int>(local->durationSeconds),
                serverPositionSeconds};
    return {local->durationSeconds, local->positionSeconds};
}

}  // namespace tavro
