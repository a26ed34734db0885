/*
 * Makes the downloads view models known to QML under the Tavro.Downloads import, and ties the
 * "downloads" screen name to the QML page that shows it.
 */
#include "player/presentation/screens/downloads/downloads_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/downloads/collection_download_model.h"
#include "player/presentation/screens/downloads/downloads_view_model.h"
#include "player/presentation/screens/downloads/item_download_control.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/presentation/screens/downloads/series_downloads_view_model.h"
#include "player/presentation/screens/downloads/storage_sheet_model.h"

#include <QtQml/qqml.h>

namespace tavro {

void registerDownloadsQmlTypes() {
    // The static's initialiser runs on the first call and not again, even if threads race for it,
    // so a repeated call registers nothing twice.
    static const bool registered = [] {
        const char* uri = "Tavro.Downloads";
        qmlRegisterType<DownloadsViewModel>(uri, 1, 0, "DownloadsViewModel");
        qmlRegisterType<SeriesDownloadsViewModel>(uri, 1, 0, "SeriesDownloadsViewModel");
        qmlRegisterType<StorageSheetModel>(uri, 1, 0, "StorageSheetModel");
        qmlRegisterType<CollectionDownloadModel>(uri, 1, 0, "CollectionDownloadModel");
        // QML may name these two types but not create them: an attempt fails with the text given
        // here. The objects have to be made in C++ and handed to the view.
        qmlRegisterUncreatableType<QualityDialogModel>(uri, 1, 0, "QualityDialogModel",
                                                       QStringLiteral("made by pickDownloadOption"));
        qmlRegisterUncreatableType<ItemDownloadControl>(uri, 1, 0, "ItemDownloadControl",
                                                        QStringLiteral("made by a page"));
        return true;
    }();
    (void)registered;
}

// Only the name and the address are tied together here; no page is loaded.
void bindDownloadsScreens() {
    ScreenRegistry::bind(QStringLiteral("downloads"), QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/DownloadsScreen.qml")));
}

}  // namespace tavro
