#pragma once

// Plex's "MediaContainer" entries as the domain records: durations and
// offsets arrive in milliseconds, dates in seconds since the epoch, external
// ids as "<scheme>://<id>" texts. Pure functions: an absent or null key reads
// as none, lists that are not arrays read as empty ("Marker" excepted), and a
// member of the wrong JSON type fails with JsonFormatError.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/media_segment.h"
#include "player/foundation/json/json.h"

#include <optional>
#include <vector>

namespace tavro {

std::optional<ItemKind> plexItemKind(const std::optional<QString>& type);
// None for an entry without a known type or a text "ratingKey".
std::optional<ItemSummary> plexSummary(const SourceId& sourceId, const Json& metadata);
// Fails with std::invalid_argument ("not a playable Plex item: <type>") for
// an entry plexSummary rejects.
ItemDetail plexDetail(const SourceId& sourceId, const Json& metadata);
std::optional<MediaVersion> plexVersion(const Json& media);
// The first tmdb, tvdb and imdb ids of a "Guid" list.
ExternalIds plexExternalIds(const Json& guids);
std::optional<Library> plexLibrary(const SourceId& sourceId, const Json& directory);
std::vector<MediaSegment> plexSegments(const Json& metadata);

// Milliseconds to whole seconds, halves away from zero; none for anything
// but a number.
std::optional<int> plexSeconds(const Json& value);

// The sort offer of every Plex library.
const std::vector<SortOption>& plexSortOptions();

}  // namespace tavro
