#pragma once

// Tests on location texts that the shell, the unlock screen and safe pushing
// use, and the routes of one item or collection of a source.
#include "player/core/router/route.h"
#include "player/domain/item_detail.h"

#include <QString>

#include <optional>

namespace tavro {

// "/s/<id>/movie|show|season|episode/<item>", exactly five parts, query ignored.
bool isDetailLocation(const QString& location);
// The navigation entry a detail page keeps highlighted: the last non-detail
// location the shell showed, unless it belongs to another source.
QString shellNavLocation(const QString& location, const std::optional<QString>& previous);
// Locations that open over the shell instead of inside it.
bool opensOverShell(const QString& location);
// The still-encoded source segment of "/s/<segment>/...".
std::optional<QString> _sourceSegment(const QString& location);

// Routes of one item of a source.
ItemKind _kindParam(const RouteState& state);
ItemRef _refOf(const RouteState& state, ItemKind kind);
// The detail page of a detail kind; none for videos and folders.
std::optional<QString> sourceItemRedirect(const RouteState& state);

std::vector<RouteDef> sourceDetailRoutes();
RouteDef sourceItemRoute();
RouteDef sourceCollectionRoute();

}  // namespace tavro
