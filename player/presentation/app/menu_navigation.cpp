/*
 * Carries out menu choices against the app's router and remembers enough to undo them. Film and
 * show places are resolved asynchronously through the active source's libraries, while other
 * places are routed at once. Both ways reach the router through go(), which records a from/to step
 * when the location changed. back() uses up those steps from the newest, and only while the router
 * still stands on the page the newest step led to.
 */
#include "player/presentation/app/menu_navigation.h"

#include "player/core/browse/source_libraries.h"
#include "player/core/settings/settings_navigation.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// How many menu places Back can return through.
constexpr std::size_t mostSteps = 32;

}  // namespace

MenuNavigation::MenuNavigation(ProviderContainer& container, std::weak_ptr<AppRouter> router, Notice notice)
    : container_(container), router_(std::move(router)), notice_(std::move(notice)) {}

MenuNavigation::~MenuNavigation() { *alive_ = false; }

void MenuNavigation::navigate(const QString& location) {
    if (location == u"/movies" || location == u"/shows") {
        // With no active source there is no library to look up, so the place falls through to the
        // ordinary routing below.
        if (container_.read(activeSourceIdProvider)) {
            spawnGuarded(QStringLiteral("menu library"), openLibrary(location, location == u"/shows"));
            return;
        }
    }
    const bool dialog = container_.read(settingsDialogEnabledProvider);
    routeMenuNavigation(location, dialog, &openSettingsFromHost, [this](const QString& target) { go(target); });
}

// The location is taken by value because the coroutine can outlive the reference given to
// navigate().
QCoro::Task<void> MenuNavigation::openLibrary(QString location, bool shows) {
    // This object may be destroyed while the libraries load. The weak handle lives in the
    // coroutine frame and expires with alive_, so no member may be touched after the await until
    // it has been checked.
    std::weak_ptr<bool> alive = alive_;
    const auto source = container_.read(activeSourceIdProvider);
    if (!source) co_return;
    std::vector<Library> libraries;
    try {
        libraries = co_await container_.future(sourceLibrariesProvider(*source));
    } catch (...) {
        // A failed load leaves the list empty, so the flow carries on to the notice instead of
        // opening a page.
        qWarning().noquote() << QStringLiteral("[AppMenu] Libraries of the active source unavailable: ") +
                                    describeException(std::current_exception());
    }
    if (alive.expired()) co_return;
    const LibraryKind kind = shows ? LibraryKind::shows : LibraryKind::movies;
    const auto own = std::find_if(libraries.begin(), libraries.end(),
                                  [kind](const Library& library) { return library.kind == kind; });
    if (own != libraries.end()) {
        go(sourceLibraryLocation(own->ref));
        co_return;
    }
    // A source whose first library holds every kind (a folder of films and
    // episodes together) has its films and shows there.
    if (!libraries.empty() && libraries.front().kind == LibraryKind::videos) {
        go(sourceLibraryLocation(libraries.front().ref));
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[AppMenu] The active source has no library for ") + location;
    if (notice_) {
        const auto l10n = currentAppLocalizations();
        notice_(shows ? l10n->navShowsNoLibrary() : l10n->navMoviesNoLibrary());
    }
}

void MenuNavigation::go(const QString& location) {
    auto router = router_.lock();
    if (!router) return;
    const QString from = router->location();
    router->go(location);
    // The location is read back rather than taken from the argument, because back() compares the
    // step with what the router reports.
    const QString to = router->location();
    if (from.isEmpty() || from == to) return;
    steps_.push_back({from, to});
    if (steps_.size() > mostSteps) steps_.erase(steps_.begin());
}

void MenuNavigation::back() {
    auto router = router_.lock();
    if (!router) return;
    if (router->canPop()) {
        router->pop();
        return;
    }
    // A sheet or dialog over the page keeps it.
    if (router->rootNavigator()->popsHeld() || router->shellNavigator()->popsHeld()) return;
    // Only from the page a menu opened: a page reached some other way since
    // then is no menu step to undo.
    if (steps_.empty() || steps_.back().to != router->location()) {
        // The older steps led up to the page that was left, so the whole chain is dropped with the
        // newest.
        steps_.clear();
        return;
    }
    const Step step = steps_.back();
    steps_.pop_back();
    // Calling go() here would record the return as a new step, and Back would then swing between
    // two pages. After A to B and B to C, Back on C lands on B, where the step from A is the
    // newest and matches again.
    router->go(step.from);
}

}  // namespace tavro
