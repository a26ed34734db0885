#pragma once

// Which QML component each screen is. Screens are named by the route that
// shows them ("add_source", "source_library", ...). A screen nobody has bound
// shows the placeholder: a page whose objectName is the route name and which
// lists its arguments.
//
// A module that builds a screen binds it once at start-up, before the router
// is made (see docs/architecture/router.md):
//
//   ScreenRegistry::bind(QStringLiteral("add_source"),
//                        QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/AddSourceScreen.qml")));
//
// Test-only pages ("/debug/...") are extra routes that exist only when
// TAVRO_DEBUG_ROUTES=1:
//
//   ScreenRegistry::addDebugRoute({"/debug/gallery", "debug_gallery", NavigatorKind::root,
//                                  QUrl("qrc:/qt/qml/Tavro/App/GalleryPage.qml")});
#include "player/core/router/route.h"

#include <QUrl>

#include <vector>

namespace tavro {

struct DebugRoute {
    QString path;
    QString name;
    NavigatorKind navigator = NavigatorKind::root;
    QUrl component;  // gets the path parameters and every query parameter as arguments
};

class ScreenRegistry {
public:
    static void bind(const QString& screen, const QUrl& component);
    // The component of a screen: its bound one, else the placeholder.
    static QUrl componentOf(const QString& screen);
    static bool isBound(const QString& screen);

    static void addDebugRoute(const DebugRoute& route);
    // The debug routes as routes, only when TAVRO_DEBUG_ROUTES is "1".
    static std::vector<RouteDef> debugRoutes();
    static bool debugRoutesEnabled();

    // Forgets every binding and debug route (tests).
    static void reset();

    static constexpr auto placeholderUrl = "qrc:/qt/qml/Tavro/App/PlaceholderScreen.qml";
};

}  // namespace tavro
