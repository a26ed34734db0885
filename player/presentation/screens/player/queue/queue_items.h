#pragma once

// The play queue handed to "/player/queue" in its "items" value: URL-safe
// Base64 of the UTF-8 bytes of a JSON list of entries, each with the four
// texts "type", "id", "file_id" and "title". The value comes from outside
// (a link, another device), so it is decoded strictly and within bounds.
#include "player/foundation/json/json.h"

#include <QString>

#include <variant>
#include <vector>

namespace tavro {

struct QueueItem {
    QString type;  // "episode" or "movie"; anything else plays as a movie
    QString id;
    QString fileId;
    QString title;

    bool isEpisode() const { return type == QStringLiteral("episode"); }
    // Throws std::invalid_argument naming the key that is missing or not a text.
    static QueueItem fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const QueueItem&, const QueueItem&) = default;
};

// Longest "items" value read, and most entries taken.
inline constexpr qsizetype kMaxQueueText = 1 << 20;
inline constexpr std::size_t kMaxQueueEntries = 10'000;

// The entries, or the reason the value cannot be read.
std::variant<std::vector<QueueItem>, QString> decodeQueueItems(const QString& items);
QString encodeQueueItems(const std::vector<QueueItem>& items);

}  // namespace tavro
