#pragma once

// The page of any item of a source.
#include "player/domain/item_detail.h"
#include "player/domain/playback_sequence.h"

#include <QString>

#include <optional>

namespace tavro {

// The detail location for movies, shows, seasons and episodes, else
// "/s/<source>/item/<kind>/<id>"; either with the sequence's query keys.
QString sourceItemLocation(const ItemRef& ref, const std::optional<PlaybackSequence>& sequence = std::nullopt);

}  // namespace tavro
