#pragma once

// Stash scenes as the domain records: every scene is one video, with its
// files as versions and its captions as subtitle streams. Pure functions; a
// scene whose typed fields hold another JSON type fails with JsonFormatError.
#include "player/domain/item_detail.h"
#include "player/foundation/json/json.h"

#include <optional>

namespace tavro {

// The fields every scene query asks for, in order.
extern const char* const kStashSceneSelection;

ItemSummary stashSummary(const SourceId& sourceId, const Json& scene);
ItemDetail stashDetail(const SourceId& sourceId, const Json& scene);

// The path and query of a Stash media URL without its origin and without the
// "apikey" parameter; none for none or an empty text.
std::optional<QString> stashRelativePath(const std::optional<QString>& url);

}  // namespace tavro
