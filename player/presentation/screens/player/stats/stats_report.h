#pragma once

// The statistics panel's rows and the plain-text report copied from it, made
// from one sample and the screen's statistics context.
#include "player/core/playback/stats/stats_context.h"
#include "player/core/playback/stats/stats_sample.h"
#include "player/core/player/stats_density.h"
#include "player/core/player/stats_row.h"

#include <vector>

namespace tavro {

// The HDR line: the context's, or, where the player tone-maps and the display
// reports its headroom, what the engine actually outputs.
std::optional<StatsHdr> statsHdrFor(const StatsSample& sample, const StatsContext& context);

std::vector<StatsRow> statsRows(const StatsSample& sample, const StatsContext& context, StatsDensity density);

// English whatever the interface language: the product and version, then one
// line per known fact, joined by line feeds.
QString statsClipboardText(const StatsSample& sample, const StatsContext& context, const QString& version);

}  // namespace tavro
