#pragma once

// Requests to queue downloads, the descriptive data stored with them and the
// results of queueing many at once.
#include "player/domain/enum_names.h"
#include "player/domain/item_detail.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavro {

enum class MediaType { movie, episode };
TAVRO_ENUM_NAMES(MediaType, "movie", "episode");

// The descriptive data of an item to download. Artwork fields hold the text
// of an ArtworkRef.
struct DownloadMetadata {
    QString title;
    MediaType mediaType = MediaType::movie;
    std::optional<QString> posterRef;
    std::optional<QString> backdropRef;
    std::optional<QString> thumbnailRef;
    std::optional<QString> overview;
    std::optional<int> runtimeMinutes;
    std::optional<std::vector<QString>> genres;
    std::optional<double> rating;
    std::optional<int> year;
    std::optional<QString> contentRating;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<QString> showId;
    std::optional<QString> showTitle;
    std::optional<QString> showPosterRef;
    std::optional<QString> airDate;

    // Fills the show fields only where they are none; without a show title the
    // title becomes "<show title> - <title>".
    DownloadMetadata withShow(const QString& showId, const std::optional<QString>& showPosterRef,
                              const QString& showTitle) const;

    friend bool operator==(const DownloadMetadata&, const DownloadMetadata&) = default;
};

struct DownloadRequest {
    ItemRef ref;
    std::optional<QString> resolution;
    DownloadMetadata metadata;
    std::optional<qint64> estimatedSize;  // only when at least 1

    friend bool operator==(const DownloadRequest&, const DownloadRequest&) = default;
};

// Queueing a season: skipped counts episodes without a default version,
// already downloaded or already queued.
struct BulkDownloadResult {
    int queued = 0;
    int skipped = 0;
    int failed = 0;

    friend bool operator==(const BulkDownloadResult&, const BulkDownloadResult&) = default;
};

struct CollectionSyncResult {
    int moviesQueued = 0;
    int episodesQueued = 0;
    int skipped = 0;
    int failed = 0;

    friend bool operator==(const CollectionSyncResult&, const CollectionSyncResult&) = default;
};

// The kind of a stored download: the kind of that name; for older records
// without one, episode when the media type is "episode", else movie.
ItemKind downloadItemKind(const std::optional<QString>& kindName, const std::optional<QString>& mediaType);

}  // namespace tavro
