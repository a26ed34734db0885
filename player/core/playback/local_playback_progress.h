#pragma once

// A position kept on this device for an item whose source could not take it
// (a downloaded copy played offline, a file source, a server that was away),
// and whether it has reached the source since.
#include "player/domain/item_detail.h"
#include "player/foundation/json/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavro {

// "<source id>|<item id>". The kind takes no part: a film and an episode with
// the same id on one source share a key.
QString progressKey(const ItemRef& item);

struct LocalPlaybackProgress {
    QString sourceId;
    QString mediaId;
    QString mediaType;  // "episode", else a film
    int positionSeconds = 0;
    int durationSeconds = 0;
    QDateTime updatedAt;               // when the position was taken
    std::optional<QDateTime> syncedAt;  // none until the source has it

    QString key() const { return sourceId + u'|' + mediaId; }
    bool isEpisode() const { return mediaType == QLatin1String("episode"); }
    LocalPlaybackProgress copyWith(std::optional<QDateTime> newSyncedAt) const;

    // The stored map: "sourceId", "mediaId", "mediaType", "positionSeconds",
    // "durationSeconds", "updatedAt", "syncedAt" (null until synced), in this
    // order; times are ISO-8601 with the device's offset.
    Json toMap() const;
    // Reads a stored map. A map without "sourceId" belongs to the own server
    // of the single-server era ("tavro"). Throws std::invalid_argument on any
    // other missing or mistyped entry.
    static LocalPlaybackProgress fromMap(const Json& map);

    friend bool operator==(const LocalPlaybackProgress&, const LocalPlaybackProgress&) = default;
};

// The resume values (duration, position) from the local record and the
// server's answer: the server wins only with a position and a time strictly
// after the local record's; equal times keep the local record.
struct ResumeValues {
    std::optional<int> durationSeconds;
    std::optional<int> positionSeconds;
    friend bool operator==(const ResumeValues&, const ResumeValues&) = default;
};
ResumeValues pickNewerProgress(const std::optional<LocalPlaybackProgress>& local,
                               std::optional<int> serverDurationSeconds,
                               const std::optional<QDateTime>& serverUpdatedAt,
                               std::optional<int> serverPositionSeconds);

}  // namespace tavro
