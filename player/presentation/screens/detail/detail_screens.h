#pragma once

namespace tavro {

// The view models of the film and show pages and the media-info sheet
// ("import Tavro.Detail").
void registerDetailQmlTypes();
// The film page at the film route; the show page at the show, season and
// episode routes (a season or an episode opens its show there).
void bindDetailScreens();

}  // namespace tavro
