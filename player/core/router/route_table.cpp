/*
 * Builds the ordered route list that matchRoute walks from front to back, joined from three
 * groups: root pages, shell pages and further root pages. A route names its navigator and may
 * carry a builder for the screen's arguments, a redirect and a page key. Redirects that depend on
 * application state ask the RouteReaders callbacks when they run, not when the table is built, so
 * one table serves while sources come and go. Since the first match wins, a fixed path has to
 * stand before a parameter pattern that would also fit it.
 */
#include "player/core/router/route_table.h"

#include "player/core/router/detail_locations.h"
#include "player/core/router/redirects.h"
#include "player/core/sources/source_selection.h"

namespace tavro {

namespace {

// Leaves build, redirect and pageKey empty, which is enough for a page that needs nothing but its
// path parameters.
RouteDef route(const char* path, const char* name, NavigatorKind navigator = NavigatorKind::root) {
    RouteDef r;
    r.path = QLatin1String(path);
    r.name = QLatin1String(name);
    r.navigator = navigator;
    return r;
}

// Gives a builder to routes that exist for their redirect, so that building one does not fall back
// to a screen named like the route.
ScreenSpec blank(const RouteState&) { return ScreenSpec{QLatin1String(router_screens::blank), {}}; }

// A route kept only so that a location of the single-server layout still
// matches; the global redirect moves it before anything shows.
RouteDef legacyStub(const char* path, const char* name, NavigatorKind navigator) {
    RouteDef r = route(path, name, navigator);
    r.build = blank;
    return r;
}

// An absent value becomes an invalid QVariant, which keeps it apart from an empty string: "?q="
// and a location without "q" give different arguments.
QVariant optionalValue(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

// A screen that takes one query value under the same name.
RouteDef withQuery(const char* path, const char* name, const char* key) {
    RouteDef r = route(path, name);
    const QString k = QLatin1String(key);
    // The key and the screen name are captured by value, because the builder is stored in the
    // route and runs after the locals here are gone.
    r.build = [k, screen = r.name](const RouteState& state) {
        return ScreenSpec{screen, {{k, optionalValue(state.queryParameter(k))}}};
    };
    return r;
}

ScreenSpec withArguments(const RouteState& state, QVariantMap args) {
    for (auto it = state.pathParameters.begin(); it != state.pathParameters.end(); ++it) {
        // Arguments set by the route win over a path parameter of the same name.
        if (!args.contains(it.key())) args.insert(it.key(), it.value());
    }
    return ScreenSpec{state.name, args};
}

std::optional<QString> backupStoreKind(const std::optional<QString>& value) {
    static const QStringList kinds{QStringLiteral("relay"), QStringLiteral("icloud"), QStringLiteral("gdrive")};
    // An unknown kind counts as absent, and case matters: "relay" passes, "Relay" gives none.
    if (value && kinds.contains(*value)) return value;
    return std::nullopt;
}

// The whole query text when "section" is "backup".
std::optional<QString> backupRequestOf(const RouteState& state) {
    // A missing "section" compares unequal, so it gives none. The text is handed on undecoded and
    // complete, for example "section=backup&store=relay".
    if (state.queryParameter(QStringLiteral("section")) == QStringLiteral("backup")) return state.uri.queryText;
    return std::nullopt;
}

std::vector<RouteDef> rootRoutesBeforeShell(const RouteReaders& readers) {
    std::vector<RouteDef> routes;

    RouteDef login = route("/login", "login");
    login.build = blank;
    login.redirect = [](const RouteState& state) -> std::optional<QString> {
        const QString target = QStringLiteral("/sources/add/tavro");
        // The query moves along undecoded, so "/login?account=a1" becomes
        // "/sources/add/tavro?account=a1". Without a query no bare "?" is appended.
        return state.uri.queryText.isEmpty() ? target : target + u'?' + state.uri.queryText;
    };
    routes.push_back(login);

    routes.push_back(withQuery("/unlock", "unlock", "next"));
    routes.push_back(route("/sources/add", "add_source"));

    RouteDef restore = route("/backup/restore", "restore_backup");
    restore.build = [](const RouteState& state) {
        return ScreenSpec{state.name,
                          {{QStringLiteral("store"),
                            optionalValue(backupStoreKind(state.queryParameter(QStringLiteral("store"))))}}};
    };
    restore.redirect = [isWeb = readers.isWeb](const RouteState&) -> std::optional<QString> {
        // The reader may be unset, and calling an empty std::function throws, so it is tested
        // first. Unset counts as not being on the web.
        if (isWeb && isWeb()) return QStringLiteral("/sources/add");
        return std::nullopt;
    };
    routes.push_back(restore);

    routes.push_back(withQuery("/sources/add/plex", "add_source_plex", "account"));
    routes.push_back(withQuery("/sources/add/stash", "add_source_stash", "account"));
    routes.push_back(route("/sources/add/folder", "add_source_folder"));
    routes.push_back(withQuery("/sources/add/webdav", "add_source_webdav", "account"));
    routes.push_back(withQuery("/sources/add/smb", "add_source_smb", "account"));
    routes.push_back(withQuery("/sources/add/s3", "add_source_s3", "account"));

    RouteDef files = route("/sources/add/files", "add_source_files");
    files.build = blank;
    files.redirect = [](const RouteState& state) -> std::optional<QString> {
        return filesReauthLocation(state.queryParameter(QStringLiteral("account")));
    };
    routes.push_back(files);

    routes.push_back(withQuery("/sources/add/jellyfin", "add_source_jellyfin", "account"));
    routes.push_back(withQuery("/sources/add/tavro", "add_source_tavro", "account"));
    routes.push_back(withQuery("/sources/manage", "manage_sources", "section"));
    // One segment longer than the pattern after it, so the two cannot compete for a location and
    // their order is free.
    routes.push_back(route("/sources/manage/account/:accountId", "manage_account"));
    routes.push_back(route("/sources/manage/:sourceId", "manage_source"));
    return routes;
}

std::vector<RouteDef> rootRoutesAfterShell() {
    std::vector<RouteDef> routes;
    routes.push_back(legacyStub("/settings/devices", "devices", NavigatorKind::root));
    routes.push_back(route("/settings/diagnostics", "diagnostics"));

    RouteDef paired = route("/settings/paired-devices", "paired_devices");
    paired.build = blank;
    paired.redirect = [](const RouteState&) -> std::optional<QString> {
        // The target route takes "section" through withQuery, so its screen receives "devices" as
        // an argument.
        return QStringLiteral("/sources/manage?section=devices");
    };
    routes.push_back(paired);

    routes.push_back(legacyStub("/collection/:id", "collection_detail", NavigatorKind::root));
    routes.push_back(legacyStub("/movie/:id", "movie_detail", NavigatorKind::root));
    routes.push_back(legacyStub("/show/:id", "show_detail", NavigatorKind::root));
    routes.push_back(legacyStub("/episode/:id", "episode_detail", NavigatorKind::root));

    RouteDef player = route("/s/:sourceId/player/:itemId", "source_player");
    player.build = [](const RouteState& state) {
        // Adds the full location, query included, to the path parameters: "/s/a/player/7?t=1"
        // gives sourceId "a", itemId "7" and the location itself.
        return withArguments(state, {{QStringLiteral("location"), state.location()}});
    };
    // The default key has no query, so "?t=1" and "?t=2" of one item would share a key. With the
    // full location they are two pages.
    player.pageKey = [](const RouteState& state) { return state.location(); };
    routes.push_back(player);

    RouteDef queue = route("/player/queue", "queue_player");
    queue.build = [](const RouteState& state) {
        const auto items = state.queryParameter(QStringLiteral("items"));
        // Missing and empty "items" are treated alike. The route stays queue_player, and just the
        // screen differs.
        if (!items || items->isEmpty()) return ScreenSpec{QLatin1String(router_screens::emptyQueue), {}};
        return ScreenSpec{state.name, {{QStringLiteral("items"), *items}}};
    };
    routes.push_back(queue);

    routes.push_back(legacyStub("/player/:type/:id", "player", NavigatorKind::root));
    return routes;
}

std::vector<RouteDef> shellRoutes(const RouteReaders& readers) {
    constexpr auto shell = NavigatorKind::shell;
    std::vector<RouteDef> routes;
    routes.push_back(legacyStub("/", "home", shell));
    routes.push_back(legacyStub("/movies", "movies_library", shell));
    routes.push_back(legacyStub("/shows", "shows_library", shell));
    routes.push_back(legacyStub("/filter/:id", "filter", shell));
    routes.push_back(legacyStub("/favorites", "favorites", shell));
    routes.push_back(legacyStub("/recently-added", "recently_added", shell));
    routes.push_back(legacyStub("/continue-watching", "continue_watching", shell));
    routes.push_back(legacyStub("/unwatched", "unwatched", shell));
    routes.push_back(legacyStub("/calendar", "calendar", shell));
    routes.push_back(legacyStub("/collections", "collections", shell));
    routes.push_back(route("/downloads", "downloads", shell));

    RouteDef settings = route("/settings", "settings", shell);
    settings.build = [](const RouteState& state) {
        return ScreenSpec{state.name, {{QStringLiteral("backupRequest"), optionalValue(backupRequestOf(state))}}};
    };
    routes.push_back(settings);

    // One redirect is shared by the "/all" routes, so they are open or closed together. The
    // readers are copied, because the routes outlive the reference passed to this function. An
    // unset reader counts as zero sources and as not loading.
    const RouteRedirect allRedirect = [readers](const RouteState&) {
        return allServersRouteRedirect(readers.includedCount ? readers.includedCount() : 0,
                                       readers.loading && readers.loading());
    };
    // Captures by reference, which holds because it is called within this function and stored
    // nowhere. When a builder is passed, args is ignored, as with "/all/recently-added".
    const auto all = [&](const char* path, const char* name, QVariantMap args,
                         std::function<ScreenSpec(const RouteState&)> build = {}) {
        RouteDef r = route(path, name, shell);
        r.redirect = allRedirect;
        // The fixed arguments and the name are copied into the stored builder, since both end with
        // this call.
        r.build = build ? build : [args, screen = r.name](const RouteState&) { return ScreenSpec{screen, args}; };
        routes.push_back(r);
    };
    all("/all", "all_servers", {{QStringLiteral("scope"), QStringLiteral("all")}});
    all("/all/movies", "all_servers_movies", {{QStringLiteral("kind"), QStringLiteral("movies")}});
    all("/all/shows", "all_servers_shows", {{QStringLiteral("kind"), QStringLiteral("shows")}});
    all("/all/search", "all_servers_search", {});
    all("/all/continue-watching", "all_servers_continue_watching",
        {{QStringLiteral("listing"), QStringLiteral("continueWatching")}});
    all("/all/recently-added", "all_servers_recently_added", {}, [](const RouteState& state) {
        const auto kind = state.queryParameter(QStringLiteral("kind"));
        QVariantMap args{{QStringLiteral("listing"), QStringLiteral("recentlyAdded")}};
        // The key is present either way: "movies" and "shows" pass, anything else becomes an
        // invalid QVariant. An empty optional equals neither string, so the dereference runs with
        // a value.
        args.insert(QStringLiteral("kind"),
                    kind == QStringLiteral("movies") || kind == QStringLiteral("shows") ? QVariant(*kind) : QVariant());
        return ScreenSpec{state.name, args};
    });
    all("/all/favorites", "all_servers_favorites", {{QStringLiteral("listing"), QStringLiteral("favorites")}});
    all("/all/collections", "all_servers_collections", {});

    RouteDef root = route("/s/:sourceId", "source_root", shell);
    root.build = [](const RouteState& state) {
        // The scope "one" is the counterpart of "all" on the "/all" page; withArguments adds the
        // sourceId.
        return withArguments(state, {{QStringLiteral("scope"), QStringLiteral("one")}});
    };
    root.redirect = [readers](const RouteState& state) {
        // The id is passed decoded ("a:b" for "a%3Ab"), and the sources are read anew on each run.
        // Without a reader the list is empty.
        return sourceRootRedirect(state.pathParameter(QStringLiteral("sourceId")),
                                  readers.sources ? readers.sources() : std::vector<Source>{});
    };
    routes.push_back(root);
    routes.push_back(route("/s/:sourceId/library/:libraryId", "source_library", shell));
    routes.push_back(sourceCollectionRoute());
    routes.push_back(sourceItemRoute());
    for (RouteDef& detail : sourceDetailRoutes()) routes.push_back(detail);

    RouteDef search = route("/s/:sourceId/search", "source_search", shell);
    // Needs its own builder because the default passes path parameters alone and "q" comes from
    // the query.
    search.build = [](const RouteState& state) {
        return withArguments(state, {{QStringLiteral("q"), optionalValue(state.queryParameter(QStringLiteral("q")))}});
    };
    routes.push_back(search);

    // These pages need no argument but the sourceId, which the default builder supplies, so a path
    // and a name are enough.
    static const std::pair<const char*, const char*> listings[] = {
        {"/s/:sourceId/collections", "source_collections"},
        {"/s/:sourceId/calendar", "source_calendar"},
        {"/s/:sourceId/favorites", "source_favorites"},
        {"/s/:sourceId/unwatched", "source_unwatched"},
        {"/s/:sourceId/recently-added", "source_recently_added"},
        {"/s/:sourceId/continue-watching", "source_continue_watching"},
    };
    for (const auto& [path, name] : listings) routes.push_back(route(path, name, shell));
    routes.push_back(route("/s/:sourceId/filter/:filterId", "source_filter", shell));
    routes.push_back(legacyStub("/search", "search", shell));
    return routes;
}

}  // namespace

// The order of the three groups is the matching order. Each helper returns a fresh vector, so its
// routes can be moved out instead of copied.
std::vector<RouteDef> appRoutes(const RouteReaders& readers) {
    std::vector<RouteDef> routes = rootRoutesBeforeShell(readers);
    for (RouteDef& r : shellRoutes(readers)) routes.push_back(std::move(r));
    for (RouteDef& r : rootRoutesAfterShell()) routes.push_back(std::move(r));
    return routes;
}

bool wrapsInShellInset(const QString& routeName) {
    // Lists the exceptions: any other name, even an empty or unknown one, gets the insets. The
    // texts must equal the route names exactly, so renaming a listed route without changing this
    // list gives its page insets.
    static const QStringList unpadded{QStringLiteral("source_root"),          QStringLiteral("all_servers"),
                                      QStringLiteral("source_movie_detail"),  QStringLiteral("source_show_detail"),
                                      QStringLiteral("source_season_detail"), QStringLiteral("source_episode_detail")};
    return !unpadded.contains(routeName);
}

}  // namespace tavro
