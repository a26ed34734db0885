#pragma once

// Opens a location from outside the view tree (a remote request to load
// content, the cast controls) without stacking a detail page on a player or
// a half-filled form; a player opened over a player replaces it.
#include "player/core/router/app_router.h"
#include "player/core/router/push_outcome.h"

namespace tavro {

// UI thread only. Never fails: without a mounted root navigator it pushes.
PushOutcome pushRouteSafely(AppRouter& router, const QString& location);

// The top route of the root navigator, or none.
NavRoute* _rootTopRoute(const AppRouter& router);
// The page of the router's current location belongs to the root navigator.
bool _pageBelowPopups(const AppRouter& router);

}  // namespace tavro
