#pragma once

// Where a location should really lead: the global redirect (locked sources,
// the registry still loading, no sources at all), the locations of the
// single-server layout of older versions, and the redirects of single routes.
#include "player/core/router/route_location.h"
#include "player/domain/source_id.h"

#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

struct Source;

using LegacyResolver = std::function<std::optional<QString>(const RouteLocation&)>;

// Runs before every navigation; the first step that gives a location wins.
std::optional<QString> appRedirect(const QString& location, const QSet<SourceId>& gated,
                                   const LegacyResolver& legacy, const QString& matchedLocation,
                                   const std::vector<Source>& sources, bool loading);

// The source of a matched location under "/s/".
std::optional<SourceId> _sourceIdIn(const QString& matchedLocation);

// A location of the single-server layout translated to the per-source layout.
std::optional<QString> legacyLocation(const RouteLocation& location, const std::optional<SourceId>& activeSourceId,
                                      bool manyIncluded, const std::optional<SourceId>& legacyTavroSourceId,
                                      const std::vector<SourceId>& tavroSourceIds);

// The "/all" pages open only while sources load or more than one is included.
std::optional<QString> allServersRouteRedirect(int includedCount, bool loading);

// The add-source form that signs a files account in again.
QString filesReauthLocation(const std::optional<QString>& accountId);

}  // namespace tavro
