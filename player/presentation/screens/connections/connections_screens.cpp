/*
 * Puts the connections models, painters and QML components under one import and maps route names
 * to the QML files that show them. Binding the screens registers the types first, so a QML file
 * loaded for a route can resolve the names it imports. Type registration can be repeated, as a
 * function-local static keeps this module's part to a single run.
 */
#include "player/presentation/screens/connections/connections_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/connections/account_detail_model.h"
#include "player/presentation/screens/connections/connections_hub_model.h"
#include "player/presentation/screens/connections/constellation_painters.h"
#include "player/presentation/screens/connections/pairing/pairing_screens.h"
#include "player/presentation/screens/connections/smb_address_sheet_model.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro {

namespace {

// Joins the name on unescaped, so "HubChip.qml" becomes "qrc:/tavro/connections/HubChip.qml".
// Names have to be plain Latin-1 and match the resource's spelling exactly.
QUrl connectionsUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/tavro/connections/") + QLatin1String(file));
}

}  // namespace

// The initialiser of the static runs on the first call only. The pairing registration stands
// outside it and is therefore called each time.
void registerConnectionsQmlTypes() {
    registerPairingQmlTypes();
    static const bool registered = [] {
        const char* uri = "Tavro.Connections";
        qmlRegisterType<ConnectionsHubModel>(uri, 1, 0, "ConnectionsHubModel");
        qmlRegisterType<AccountDetailModel>(uri, 1, 0, "AccountDetailModel");
        qmlRegisterType<SmbAddressSheetModel>(uri, 1, 0, "SmbAddressSheetModel");
        qmlRegisterType<ConstellationLines>(uri, 1, 0, "ConstellationLines");
        qmlRegisterType<DashedOutline>(uri, 1, 0, "DashedOutline");
        // Each entry serves as both the QML type name and the file name without ".qml", so
        // renaming a component means renaming its file too.
        for (const char* name : {"HubCardSurface", "HubChip", "HubServerCard", "HubDeviceCard",
                                 "HubAddServerGhost", "HubPairCta", "ServerMonogram", "GhostNode", "ThisDeviceNode",
                                 "ConnectionsConstellationCard", "ConnectionsRouteScaffold", "ConnectionsHubBody",
                                 "ConnectionsHubScreen", "ShowHiddenSourcesRow", "AccountDetailBody",
                                 "AccountDetailPage", "SmbAddressSheet"}) {
            // The temporary std::string lives until the end of this statement, long enough for
            // connectionsUrl to copy its characters into the URL.
            qmlRegisterType(connectionsUrl((std::string(name) + ".qml").c_str()), uri, 1, 0, name);
        }
        return true;
    }();
    (void)registered;
}

void bindConnectionsScreens() {
    registerConnectionsQmlTypes();
    bindPairingScreens();
    // Routes load their page by URL rather than by type name, so the file name here has to follow
    // a rename in the list above as well.
    ScreenRegistry::bind(QStringLiteral("manage_sources"), connectionsUrl("ConnectionsHubScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("manage_account"), connectionsUrl("AccountDetailPage.qml"));
    // Test-only (TAVRO_DEBUG_ROUTES=1): the diagram in its forms beside the embedded hub.
    ScreenRegistry::addDebugRoute({QStringLiteral("/debug/connections"), QStringLiteral("debug_connections"),
                                   NavigatorKind::root, connectionsUrl("ConnectionsDebugPage.qml")});
}

}  // namespace tavro
