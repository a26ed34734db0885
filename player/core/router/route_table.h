#pragma once

// Every location the application can show: the routes of the root navigator
// (full-window pages) and of the shell navigator (pages inside the app shell).
#include "player/core/router/route.h"
#include "player/domain/source_account_record.h"

#include <functional>
#include <vector>

namespace tavro {

// What route redirects read when they run.
struct RouteReaders {
    std::function<int()> includedCount;                 // sources in "All servers"
    std::function<bool()> loading;                      // the registry is still loading
    std::function<bool()> isWeb;
    std::function<std::vector<Source>()> sources;       // every configured source
};

// Every route in matching order: the root navigator's routes with the
// shell's routes at the place of the shell route.
std::vector<RouteDef> appRoutes(const RouteReaders& readers);

// Whether a shell page gets the insets of the shell's bars.
bool wrapsInShellInset(const QString& routeName);

}  // namespace tavro
