/*
 * Makes the pairing sheet's models and QML files available as "Tavro.Pairing" and adds a debug
 * route that shows them. The types are registered before the route is added, so they exist by the
 * time its page can be opened.
 */
#include "player/presentation/screens/connections/pairing/pairing_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/connections/pairing/pair_device_sheet_model.h"
#include "player/presentation/screens/connections/pairing/pairing_showcase.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/widgets/qr/qr_code_image.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro {

void registerPairingQmlTypes() {
    // The scanner's sheet.
    registerSourcesQmlTypes();
    // A static local's initializer runs once, on the first call, so later calls register nothing
    // twice here. The sources' registration above stands outside it and is called each time.
    static const bool registered = [] {
        registerQrQmlTypes();
        const char* uri = "Tavro.Pairing";
        qmlRegisterType<PairDeviceSheetModel>(uri, 1, 0, "PairDeviceSheetModel");
        qmlRegisterType<PairingBackupLink>(uri, 1, 0, "PairingBackupLink");
        qmlRegisterType<PairingShowcase>(uri, 1, 0, "PairingShowcase");
        // Each name serves as file name and QML type name: "PairDeviceSheet" loads
        // qrc:/tavro/pairing/PairDeviceSheet.qml.
        for (const char* name : {"PairDeviceSheetBody", "PairDeviceSheet"}) {
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/pairing/") + QLatin1String(name) + QStringLiteral(".qml")),
                            uri, 1, 0, name);
        }
        return true;
    }();
    (void)registered;
}

void bindPairingScreens() {
    registerPairingQmlTypes();
    // Test-only (TAVRO_DEBUG_ROUTES=1): the sheet in each of its states.
    ScreenRegistry::addDebugRoute({QStringLiteral("/debug/pairing"), QStringLiteral("debug_pairing"),
                                   NavigatorKind::root, QUrl(QStringLiteral("qrc:/tavro/pairing/PairingDebugPage.qml"))});
}

}  // namespace tavro
