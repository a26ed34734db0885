#include "packages/vitreon/src/kit/glass_sheets.h"

#include "packages/vitreon/src/surface/glass_scopes.h"

#include <QDebug>
#include <QQuickWindow>

namespace vitreon {

namespace {
GlassSheets::RouteOpener& routeOpener() {
    static GlassSheets::RouteOpener opener;
    return opener;
}
}  // namespace

void GlassSheets::setRouteOpener(RouteOpener opener) { routeOpener() = std::move(opener); }

QUrl GlassSheets::sheetUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Vitreon/qml/GlassSheet.qml")); }

QObject* GlassSheets::show(QQuickItem* context, QQmlComponent* content, const QVariantMap& options) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine || !context->window()) return nullptr;
    QVariantMap properties{
        {QStringLiteral("contentComponent"), QVariant::fromValue(content)},
        {QStringLiteral("scrollControlled"), options.value(QStringLiteral("isScrollControlled")).toBool()},
    };
    if (options.contains(QStringLiteral("origin"))) properties.insert(QStringLiteral("origin"), options.value(QStringLiteral("origin")));
    if (options.contains(QStringLiteral("reducedMotion")))
        properties.insert(QStringLiteral("reducedMotion"), options.value(QStringLiteral("reducedMotion")).toBool());
    if (options.contains(QStringLiteral("showDragHandle")))
        properties.insert(QStringLiteral("showDragHandle"), options.value(QStringLiteral("showDragHandle")));
    // The sheet lives in the overlay, away from the item that opens it: glass
    // opened where nothing is read (a pane of an opaque dialog) reads nothing
    // either, or the page under the dialog would show through it.
    if (auto* backdrop = qobject_cast<BackdropScope*>(qmlAttachedPropertiesObject<BackdropScope>(context, true));
        backdrop && !backdrop->source())
        properties.insert(QStringLiteral("readsBackdrop"), false);

    if (routeOpener()) {
        // The route owns the sheet: it destroys it once it has closed.
        if (QObject* sheet = routeOpener()(context, sheetUrl(), properties)) return sheet;
    }

    QQmlComponent component(engine, sheetUrl());
    properties.insert(QStringLiteral("parent"), QVariant::fromValue(context->window()->contentItem()));
    QObject* sheet = component.createWithInitialProperties(properties, qmlContext(context));
    if (!sheet) {
        qWarning().noquote() << QStringLiteral("[Vitreon] sheet failed: ") + component.errorString();
        return nullptr;
    }
    sheet->setParent(context->window()->contentItem());
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    QObject::connect(sheet, SIGNAL(finished(QVariant)), sheet, SLOT(deleteLater()));
    QMetaObject::invokeMethod(sheet, "open");
    return sheet;
}

}  // namespace vitreon
