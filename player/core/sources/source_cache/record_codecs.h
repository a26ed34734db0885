#pragma once

// The encoders and decoders of every kind of cached answer, and the JSON forms
// of the item records they rest on. Decoders raise JsonFormatError on data of
// the wrong shape; the watcher treats that as an unreadable entry.
#include "player/domain/item_detail.h"
#include "player/domain/json_fields.h"
#include "player/domain/library.h"
#include "player/domain/page.h"

#include <vector>

namespace tavro {

Json itemRefToJson(const ItemRef& ref);
ItemRef itemRefFromJson(const Json& json);
Json itemSummaryToJson(const ItemSummary& item);
ItemSummary itemSummaryFromJson(const Json& json);
Json itemDetailToJson(const ItemDetail& detail);
ItemDetail itemDetailFromJson(const Json& json);
Json libraryToJson(const Library& library);
Library libraryFromJson(const Json& json);
Json collectionToJson(const SourceCollection& collection);
SourceCollection collectionFromJson(const Json& json);

Json encodeDetail(const ItemDetail& detail);
ItemDetail decodeDetail(const Json& data);
Json encodeSummaries(const std::vector<ItemSummary>& items);
std::vector<ItemSummary> decodeSummaries(const Json& data);
Json encodeSummaryPage(const Page<ItemSummary>& page);
Page<ItemSummary> decodeSummaryPage(const Json& data);
Json encodeLibraries(const std::vector<Library>& libraries);
std::vector<Library> decodeLibraries(const Json& data);
Json encodeCollections(const std::vector<SourceCollection>& collections);
std::vector<SourceCollection> decodeCollections(const Json& data);
Json encodeRanked(const std::vector<RankedItem>& items);
std::vector<RankedItem> decodeRanked(const Json& data);

}  // namespace tavro
