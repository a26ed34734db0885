#pragma once

// Jellyfin's item, library and segment objects as the domain records every
// screen reads. Pure functions over decoded JSON: records refer to server
// files only by relative paths (with their query), which the client resolves
// under whatever address is adopted when they are used.
//
// Keys that are tested for their type (image tags, "SeriesId", provider ids,
// dates, people, studios, trailers, "Index", ticks) are skipped when they hold
// another type; any other member of the wrong type fails the mapping with
// JsonFormatError. Numbers outside the range of the record's field read as
// none.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/media_segment.h"
#include "player/foundation/json/json.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace tavro {

// A member read as a text: none when absent or null, JsonFormatError when
// it holds another type.
std::optional<QString> jellyfinText(const Json& object, const char* key);

std::optional<ItemKind> jellyfinItemKind(const std::optional<QString>& type);
std::optional<LibraryKind> jellyfinLibraryKind(const std::optional<QString>& collectionType);

// Ticks of 100 ns to whole seconds, halves away from zero; none for anything
// but a number (or a result beyond the range of int).
std::optional<int> jellyfinSeconds(const Json& ticks);
// "vtt" for WebVTT, "ass", "ssa"; "srt" for anything else.
QString jellyfinSubtitleExtension(const std::optional<QString>& codec);
ExternalIds jellyfinExternalIds(const Json& providerIds);

// The sort and filter offer of every Jellyfin library.
const std::vector<SortOption>& jellyfinSortOptions();
const std::vector<FilterOption>& jellyfinFilterOptions();

std::optional<ItemSummary> jellyfinSummary(const SourceId& sourceId, const Json& item);
std::optional<ItemDetail> jellyfinDetail(const SourceId& sourceId, const Json& item);
std::optional<MediaVersion> jellyfinVersion(const QString& itemId, const Json& mediaSource);
std::optional<MediaStreamInfo> jellyfinStream(const QString& itemId, const QString& mediaSourceId, const Json& stream);
std::optional<Library> jellyfinLibrary(const SourceId& sourceId, const Json& view);
std::vector<MediaSegment> jellyfinSegments(const Json& answer);

}  // namespace tavro
