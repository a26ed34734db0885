/*
 * Makes the detail pages usable from QML in two steps that do not depend on each other in code.
 * One registers the view models under the import "Tavro.Detail" 1.0, and the other ties route
 * names to the QML documents that draw them. Three of the four routes share one document, so that
 * page has to tell from its item's kind what was opened.
 */
#include "player/presentation/screens/detail/detail_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/detail/files_scan_banner.h"
#include "player/presentation/screens/detail/fix_match_model.h"
#include "player/presentation/screens/detail/media_info_model.h"
#include "player/presentation/screens/detail/movie_detail_model.h"
#include "player/presentation/screens/detail/show_detail_model.h"
#include "player/presentation/widgets/play_buttons/play_buttons_qml.h"

#include <QtQml/qqml.h>

namespace tavro {

void registerDetailQmlTypes() {
    // The static local's initialiser runs once, even with several callers, so a repeated call
    // registers nothing twice.
    static const bool registered = [] {
        const char* uri = "Tavro.Detail";
        // QML can name this type and read its properties but cannot create it, as its pure virtual
        // methods are filled in by the film and show models.
        qmlRegisterUncreatableType<DetailPageModel>(uri, 1, 0, "DetailPageModel", QStringLiteral("abstract"));
        qmlRegisterType<MovieDetailModel>(uri, 1, 0, "MovieDetailModel");
        qmlRegisterType<ShowDetailModel>(uri, 1, 0, "ShowDetailModel");
        qmlRegisterType<MediaInfoModel>(uri, 1, 0, "MediaInfoModel");
        qmlRegisterType<FixMatchModel>(uri, 1, 0, "FixMatchModel");
        qmlRegisterType<FilesScanBannerModel>(uri, 1, 0, "FilesScanBannerModel");
        qmlRegisterUncreatableType<SmartPlayModel>(uri, 1, 0, "SmartPlayModel", QStringLiteral("made by a page"));
        registerPlayButtonsQmlTypes();
        return true;
    }();
    (void)registered;
}

void bindDetailScreens() {
    const QUrl movie(QStringLiteral("qrc:/qt/qml/Tavro/App/MovieDetailScreen.qml"));
    const QUrl show(QStringLiteral("qrc:/qt/qml/Tavro/App/ShowDetailScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("source_movie_detail"), movie);
    for (const char* route : {"source_show_detail", "source_season_detail", "source_episode_detail"})
        ScreenRegistry::bind(QLatin1String(route), show);
}

}  // namespace tavro
