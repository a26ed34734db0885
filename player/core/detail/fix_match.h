#pragma once

// Fixing a wrongly matched title of a file source: whether a page offers it,
// and what the page does once the match changed.
#include "player/domain/media_source.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

// True when the source edits matches (the facet, offered and among its
// capabilities) and lets this item's match be edited.
bool canFixMatch(MediaSource& source, const ItemRef& ref);

// After a changed match: whether the item still lives under its id. A
// not-found answer means it moved (the page leaves); any other source
// failure is taken as "still there"; other failures are logged
// ("[FixMatch] Could not recheck <id>: <error>") and taken the same way.
QCoro::Task<bool> itemStillThere(std::shared_ptr<MediaSource> source, ItemRef ref);

}  // namespace tavro
