/*
 * Makes the application's C++ types usable from QML and ties screen names to the QML pages that
 * draw them. registerAppQmlTypes does its work once per process, calling the registration
 * functions of the separate areas between its own, and hands the glass-sheet kit openSheetRoute,
 * so that later sheets can open as popup routes. bindAppScreens fills ScreenRegistry, partly with
 * pages built through appQml and partly through the areas' own functions, then adds two debug
 * routes. Neither function calls the other, so start-up code has to call both.
 */
#include "player/presentation/app/app_qml_types.h"

#include "packages/vitreon/src/kit/glass_sheets.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/focus/region_traversal.h"
#include "player/core/layout/breakpoints.h"
#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/core/router/screen_registry.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/presentation/app/app_root_model.h"
#include "player/presentation/app/stored_data_notice.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/screens/backup/google/google_sign_in_screens.h"
#include "player/presentation/screens/browse/browse_screens.h"
#include "player/presentation/screens/calendar/calendar_screens.h"
#include "player/presentation/screens/connections/connections_screens.h"
#include "player/presentation/screens/detail/compatibility/compatibility_banner.h"
#include "player/presentation/screens/detail/detail_screens.h"
#include "player/presentation/screens/downloads/downloads_screens.h"
#include "player/presentation/screens/settings/devices/devices_section_model.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"
#include "player/presentation/screens/settings/diagnostics/diagnostics_screens.h"
#include "player/presentation/screens/settings/sections/settings_sections_registration.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"
#include "player/presentation/widgets/cast/cast_view_models.h"
#include "player/presentation/widgets/status/connection_status.h"
#include "player/presentation/app/startup_gate.h"

#include <QtQml/qqml.h>

namespace tavro {

namespace {
// The file name is appended to a fixed resource folder: "BlankPage.qml" becomes
// qrc:/qt/qml/Tavro/App/BlankPage.qml. Pages kept in other folders need their full URL written
// out.
QUrl appQml(const char* file) { return QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/") + QLatin1String(file)); }

// A glass sheet opens as a popup route of the navigator its opener lives in,
// so Back closes it and it leaves with its page. Outside any drawn navigator
// the kit opens it over the window.
QObject* openSheetRoute(QQuickItem* context, const QUrl& sheet, const QVariantMap& properties) {
    // A value that is not a Navigator casts to null, so it takes the same nullptr return as a
    // navigator that is not mounted yet.
    auto* navigator = qobject_cast<Navigator*>(InheritedScope::lookup(context, QStringLiteral("navigator")).value<QObject*>());
    if (!navigator || !navigator->isMounted()) return nullptr;
    NavRoute* route = navigator->openPopup(QVariant::fromValue(sheet), properties, QStringLiteral("glass_sheet"));
    // A route without an item has nothing to draw. It is taken off again before nullptr is
    // returned; otherwise an empty popup would stay on the navigator although the caller was told
    // that no sheet opened there.
    if (!route->item()) {
        navigator->removeRoute(route);
        return nullptr;
    }
    return route->item();
}
}  // namespace

void registerAppQmlTypes() {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together, so repeated calls register nothing twice. A new registration belongs inside this
    // lambda to get the same protection.
    static const bool registered = [] {
        InheritedScope::registerType();
        const char* uri = "Tavro.Core";
        // QML reports this text as the error when a page tries to create one of the uncreatable
        // types. Pages can still name those types, for instance for properties and enums, but
        // receive the objects from C++.
        const QString attached = QStringLiteral("made by the router");
        qmlRegisterUncreatableType<Navigator>(uri, 1, 0, "Navigator", attached);
        qmlRegisterUncreatableType<NavRoute>(uri, 1, 0, "NavRoute", attached);
        qmlRegisterUncreatableType<AppRouter>(uri, 1, 0, "AppRouter", attached);
        qmlRegisterType<AppRootModel>(uri, 1, 0, "AppRootModel");
        qmlRegisterType<StoredDataNotice>(uri, 1, 0, "StoredDataNotice");
        registerShellQmlTypes();
        registerStatusQmlTypes();
        registerCastQmlTypes();
        registerBrowseQmlTypes();
        vitreon::GlassSheets::setRouteOpener(openSheetRoute);
        qmlRegisterUncreatableType<StartupGate>(uri, 1, 0, "StartupGate", attached);
        qmlRegisterUncreatableType<StartupReportController>(uri, 1, 0, "StartupReportController", attached);
        registerFocusQmlTypes();
        // The callback runs when an engine first needs Breakpoints, and that engine then owns the
        // returned object. Each engine therefore gets its own instance, which must not be deleted
        // elsewhere.
        qmlRegisterSingletonType<BreakpointsObject>(
            uri, 1, 0, "Breakpoints", [](QQmlEngine*, QJSEngine*) -> QObject* { return new BreakpointsObject; });
        registerDetailQmlTypes();
        registerSourcesQmlTypes();
        registerCompatibilityBanner();
        registerCalendarQmlTypes();
        registerDownloadsQmlTypes();
        registerConnectionsQmlTypes();
        registerDevicesSection();
        registerSettingsDialog();
        registerSettingsSections();
        registerGoogleSignInQmlTypes();
        return true;
    }();
    (void)registered;
}

void bindAppScreens() {
    ScreenRegistry::bind(QLatin1String(router_screens::blank), appQml("BlankPage.qml"));
    ScreenRegistry::bind(QLatin1String(router_screens::error), appQml("RouterErrorPage.qml"));
    ScreenRegistry::bind(QLatin1String(router_screens::emptyQueue), appQml("EmptyQueuePage.qml"));
    ScreenRegistry::bind(QLatin1String(router_screens::appShell), appQml("AppShell.qml"));
    registerSourcesScreens();
    registerBackupScreens();
    bindBrowseScreens();
    bindDetailScreens();
    bindCalendarScreens();
    bindDownloadsScreens();
    registerDiagnosticsScreens();
    // The key is a plain string here, not a router_screens constant, so renaming it means changing
    // the places that look the screen up by this name as well.
    ScreenRegistry::bind(QStringLiteral("settings"), appQml("SettingsScreen.qml"));
    bindConnectionsScreens();
    bindGoogleSignInScreens();

    // Test-only pages (TAVRO_DEBUG_ROUTES=1).
    ScreenRegistry::addDebugRoute({QStringLiteral("/debug/gallery"), QStringLiteral("debug_gallery"),
                                   NavigatorKind::root,
                                   QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Screens/Debug/GalleryScreen.qml"))});
    // This page lies under a different resource prefix from App's own pages, so appQml cannot
    // build its URL.
    ScreenRegistry::addDebugRoute({QStringLiteral("/debug/player-controls"), QStringLiteral("debug_player_controls"),
                                   NavigatorKind::root,
                                   QUrl(QStringLiteral("qrc:/tavro/video_controls/PlayerControlsDebugPage.qml"))});
}

}  // namespace tavro
