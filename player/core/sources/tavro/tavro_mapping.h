#pragma once

// The own server's JSON records (films, shows, seasons, episodes, listing,
// search, calendar and continue-watching entries, collections, files) turned
// into the domain records. Pure functions: the source's id goes into every
// reference they make. Strictly read keys of the wrong JSON type (and a
// missing "id") throw gql::GqlTypeError; the tolerant ones count as absent.
#include "player/domain/item_detail.h"
#include "player/domain/media_track.h"
#include "player/domain/page.h"
#include "player/foundation/json/json.h"

#include <optional>
#include <utility>

namespace tavro {

// "<show>.s<n>"; parseSeasonExternalId takes the last ".s<digits>" ending.
QString seasonExternalId(const QString& showId, int seasonNumber);
std::optional<std::pair<QString, int>> parseSeasonExternalId(const QString& id);

std::optional<ArtworkRef> showPoster(const Json& show);

// None for entries of other types than "MOVIE" and "TV_SHOW".
std::optional<ItemSummary> listingSummary(const SourceId& sourceId, const Json& entry);
ItemSummary movieSummary(const SourceId& sourceId, const Json& movie);
ItemSummary showSummary(const SourceId& sourceId, const Json& show);
ItemSummary seasonSummary(const SourceId& sourceId, const QString& showId, const Json& season,
                          const std::optional<ArtworkRef>& poster);
ItemSummary episodeSummary(const SourceId& sourceId, const Json& episode,
                           const std::optional<QString>& showTitle = std::nullopt);
// None for entries of other types than "MOVIE" and "EPISODE".
std::optional<ItemSummary> continueWatchingSummary(const SourceId& sourceId, const Json& entry);
ItemSummary calendarSummary(const SourceId& sourceId, const Json& entry);
std::optional<ItemSummary> searchResultSummary(const SourceId& sourceId, const Json& entry);
SourceCollection collectionOf(const SourceId& sourceId, const Json& collection);

ItemDetail movieDetail(const SourceId& sourceId, const Json& movie);
ItemDetail showDetail(const SourceId& sourceId, const Json& show);
ItemDetail seasonDetail(const SourceId& sourceId, const Json& show, int seasonNumber);
ItemDetail episodeDetail(const SourceId& sourceId, const Json& episode);
MediaVersion mediaVersion(const Json& file, std::optional<int> durationSeconds);

// The media-info sheet's record of one file (MediaInfoFragment).
MediaFileInfo mediaFileInfoFromJson(const Json& file);
MediaStream _streamFromJson(const Json& stream);
SubtitleTrack _externalSubtitleFromJson(const Json& subtitle);
MediaStreamType _typeFromName(const std::optional<QString>& name);

// The objects of a JSON list, in order; an empty list for anything else.
std::vector<Json> _maps(const Json& value);

}  // namespace tavro
