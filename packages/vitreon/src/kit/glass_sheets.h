#pragma once

// Opening glass sheets: show(context, content, options) opens a GlassSheet
// and returns it; its `finished(result)` signal gives the value of
// `sheet.close(value)` (undefined when dismissed). The content reads its
// sheet through the `sheet` property. Options: isScrollControlled, origin
// (the opening control), showDragHandle, reducedMotion (by default the
// platform's, `Motion.reduced`).
//
// Where the application hands in a route opener, the sheet opens through it
// (a popup of the navigator the opener lives in, so it leaves with its page);
// where the opener declines (nothing routes there), over the window of
// `context`.
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace vitreon {

class GlassSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Opens `sheet` (a GlassSheet component) with `properties` for the
    // control `context`; answers the sheet made, or null to decline.
    using RouteOpener = std::function<QObject*(QQuickItem* context, const QUrl& sheet, const QVariantMap& properties)>;

    Q_INVOKABLE static QObject* show(QQuickItem* context, QQmlComponent* content, const QVariantMap& options = {});
    static GlassSheets* create(QQmlEngine*, QJSEngine*) { return new GlassSheets; }

    static void setRouteOpener(RouteOpener opener);
    // The sheet's own component.
    static QUrl sheetUrl();
};

}  // namespace vitreon
