/*
 * Decides from two environment variables whether the app starts in the gallery, and with which
 * section and look. The start location is parsed as a URL: its path names the route and its query
 * carries the choices. Both variables are read again on each call, and a missing choice falls back
 * to surfaces or liquid.
 */
#include "player/presentation/screens/debug/debug_routes.h"

#include <QUrlQuery>

namespace tavro {

bool DebugRoutes::enabled() { return qEnvironmentVariable("TAVRO_DEBUG_ROUTES") == QLatin1String("1"); }

QString DebugRoutes::startLocation() { return qEnvironmentVariable("TAVRO_START_LOCATION"); }

bool DebugRoutes::isGallery(const QString& location) {
    return QUrl(location).path() == QLatin1String("/debug/gallery");
}

QString DebugRoutes::queryValue(const QString& location, const QString& key, const QString& fallback) {
    const QUrlQuery query(QUrl(location).query());
    const QString value = query.queryItemValue(key);
    // An absent key and an empty value look the same here, so "?look=" gives the fallback too.
    return value.isEmpty() ? fallback : value;
}

bool DebugRoutes::gallery() const { return enabled() && isGallery(startLocation()); }

QString DebugRoutes::section() const {
    static const QStringList sections{QStringLiteral("surfaces"), QStringLiteral("buttons"), QStringLiteral("dialog"),
                                      QStringLiteral("sheet"),    QStringLiteral("slider"),  QStringLiteral("selection"),
                                      QStringLiteral("toasts"),   QStringLiteral("status")};
    const QString value = queryValue(startLocation(), QStringLiteral("section"), QStringLiteral("surfaces"));
    return sections.contains(value) ? value : QStringLiteral("surfaces");
}

QString DebugRoutes::look() const {
    const QString value = queryValue(startLocation(), QStringLiteral("look"), QStringLiteral("liquid"));
    return value == QLatin1String("frosted") ? value : QStringLiteral("liquid");
}

}  // namespace tavro
