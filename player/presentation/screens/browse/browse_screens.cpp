/*
 * Makes the browse screens reachable in two separate steps. registerBrowseQmlTypes() gives QML the
 * view models and helper types under one module name, and bindBrowseScreens() ties each screen
 * name to the QML file that shows it. A screen file can use these types only if they are
 * registered before it is loaded. Neither function makes a view model or loads a screen.
 */
#include "player/presentation/screens/browse/browse_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/presentation/screens/browse/all_servers_grid_view_model.h"
#include "player/presentation/screens/browse/all_servers_search_view_model.h"
#include "player/presentation/screens/browse/all_servers_view_model.h"
#include "player/presentation/screens/browse/collections_view_model.h"
#include "player/presentation/screens/browse/continue_watching_view_model.h"
#include "player/presentation/screens/browse/filter_editor_model.h"
#include "player/presentation/screens/browse/filter_screen_view_model.h"
#include "player/presentation/screens/browse/home_view_model.h"
#include "player/presentation/screens/browse/library_view_model.h"
#include "player/presentation/screens/browse/search_view_model.h"
#include "player/presentation/screens/browse/server_lock_flow.h"
#include "player/presentation/screens/browse/source_item_view_model.h"
#include "player/presentation/screens/browse/source_listing_view_model.h"
#include "player/presentation/screens/browse/unlock_view_model.h"
#include "player/presentation/widgets/browse/browse_grid.h"
#include "player/presentation/widgets/browse/freshness_state.h"
#include "player/presentation/widgets/browse/home_hero.h"
#include "player/presentation/widgets/browse/pin_setup_model.h"
#include "player/presentation/widgets/browse/rail_grab_cursor.h"
#include "player/presentation/widgets/browse/poster_backdrop_hover.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QtQml/qqml.h>

namespace tavro {

void registerBrowseQmlTypes() {
    // The lambda runs in the initialiser of a function-local static, so the types are registered
    // once however often this is called, and a second thread arriving meanwhile waits for it to
    // finish.
    static const bool registered = [] {
        registerArtworkQmlTypes();  // the posters draw through ArtworkImage
        const char* uri = "Tavro.Browse";
        // qmlRegisterType lets QML create the object itself, which needs a constructor callable
        // without arguments. AllServersListingViewModel is made this way through its parent-only
        // constructor, so it starts out without a container.
        qmlRegisterType<SourceLibraryViewModel>(uri, 1, 0, "SourceLibraryViewModel");
        qmlRegisterType<SourceSearchViewModel>(uri, 1, 0, "SourceSearchViewModel");
        qmlRegisterType<HomeViewModel>(uri, 1, 0, "HomeViewModel");
        qmlRegisterType<HomeHeroGeometry>(uri, 1, 0, "HomeHeroGeometry");
        qmlRegisterType<SourceContinueWatchingViewModel>(uri, 1, 0, "SourceContinueWatchingViewModel");
        qmlRegisterType<FilterEditorModel>(uri, 1, 0, "FilterEditorModel");
        qmlRegisterType<AllServersListingViewModel>(uri, 1, 0, "AllServersListingViewModel");
        qmlRegisterType<UnlockViewModel>(uri, 1, 0, "UnlockViewModel");
        qmlRegisterType<PinSetupModel>(uri, 1, 0, "PinSetupModel");
        // QML can name this type and use its properties but not create it; an attempt gives this
        // text as the error.
        qmlRegisterUncreatableType<PinPadModel>(uri, 1, 0, "PinPadModel", QStringLiteral("made by a view model"));
        qmlRegisterType<SourceListingViewModel>(uri, 1, 0, "SourceListingViewModel");
        qmlRegisterType<CollectionsViewModel>(uri, 1, 0, "CollectionsViewModel");
        qmlRegisterType<FilterScreenViewModel>(uri, 1, 0, "FilterScreenViewModel");
        qmlRegisterType<AllServersGridViewModel>(uri, 1, 0, "AllServersGridViewModel");
        qmlRegisterType<AllServersSearchViewModel>(uri, 1, 0, "AllServersSearchViewModel");
        qmlRegisterType<ServerLockFlow>(uri, 1, 0, "ServerLockFlow");
        qmlRegisterType<SourceItemViewModel>(uri, 1, 0, "SourceItemViewModel");
        qmlRegisterUncreatableType<FreshnessState>(uri, 1, 0, "FreshnessState", QStringLiteral("made by a view model"));
        // The engine calls the factory when the singleton is first used and takes ownership of the
        // object, so nothing here deletes it. Each engine gets its own.
        qmlRegisterSingletonType<BrowseGridMath>(uri, 1, 0, "BrowseGridMath",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new BrowseGridMath; });
        qmlRegisterType<RailGrabCursor>(uri, 1, 0, "RailGrabCursor");
        qmlRegisterType<PosterBackdropHover>(uri, 1, 0, "PosterBackdropHover");
        // Rows reach QML through a view model, such as the posters of AllServersListingViewModel,
        // which makes the model as its own child.
        qmlRegisterUncreatableType<PosterListModel>(uri, 1, 0, "PosterListModel",
                                                    QStringLiteral("made by a view model"));
        return true;
    }();
    (void)registered;
}

// Each call binds again; there is no once-only guard as in registerBrowseQmlTypes(). Building a
// QUrl does not check that the file exists, so a misspelt path passes here and shows only when the
// screen is loaded.
void bindBrowseScreens() {
    // A source and All servers open on their home pages.
    for (const char* home : {"source_root", "all_servers"})
        ScreenRegistry::bind(QString::fromLatin1(home), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/HomeScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("source_library"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SourceLibraryScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("source_search"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SourceSearchScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("source_continue_watching"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/ContinueWatchingScreen.qml")));
    // Three names share one file, and the binding carries only a name and a URL, so nothing here
    // tells the screen which listing it shows. The names are plain char pointers in the loop,
    // hence fromLatin1: QStringLiteral takes only literals.
    for (const char* listing : {"source_favorites", "source_unwatched", "source_recently_added"})
        ScreenRegistry::bind(QString::fromLatin1(listing),
                             QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SourceListingScreen.qml")));
    for (const char* grid : {"all_servers_movies", "all_servers_shows"})
        ScreenRegistry::bind(QString::fromLatin1(grid), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/AllServersGridScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("all_servers_search"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/AllServersSearchScreen.qml")));
    for (const char* collections : {"source_collections", "all_servers_collections"})
        ScreenRegistry::bind(QString::fromLatin1(collections), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/CollectionsScreen.qml")));
    // This name differs from source_collections above by one letter, and the two lead to different
    // files.
    ScreenRegistry::bind(QStringLiteral("source_collection"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/CollectionDetailScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("source_item"), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SourceItemScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("source_filter"), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/FilterScreen.qml")));
    ScreenRegistry::bind(QStringLiteral("unlock"), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/UnlockScreen.qml")));
    // These use a file of their own: all_servers_favorites opens AllServersListingScreen.qml,
    // while source_favorites opens SourceListingScreen.qml.
    for (const char* listing : {"all_servers_continue_watching", "all_servers_recently_added", "all_servers_favorites"})
        ScreenRegistry::bind(QString::fromLatin1(listing),
                             QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/AllServersListingScreen.qml")));
}

}  // namespace tavro
