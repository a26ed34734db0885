#pragma once

namespace tavro {

// The downloads pages' view models ("import Tavro.Downloads") and the page
// at "/downloads".
void registerDownloadsQmlTypes();
void bindDownloadsScreens();

}  // namespace tavro
