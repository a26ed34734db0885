#include "packages/vitreon/src/kit/glass_sheets.h"

#include <QDebug>
#include <QQuickWindow>

namespace vitreon {

QObject* GlassSheets::show(QQuickItem* context, QQmlComponent* content, const QVariantMap& options) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine || !context->window()) return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Vitreon/qml/GlassSheet.qml")));
    QVariantMap properties{
        {QStringLiteral("contentComponent"), QVariant::fromValue(content)},
        {QStringLiteral("scrollControlled"), options.value(QStringLiteral("isScrollControlled")).toBool()},
        {QStringLiteral("parent"), QVariant::fromValue(context->window()->contentItem())},
    };
    if (options.contains(QStringLiteral("origin"))) properties.insert(QStringLiteral("origin"), options.value(QStringLiteral("origin")));
    if (options.contains(QStringLiteral("reducedMotion")))
        properties.insert(QStringLiteral("reducedMotion"), options.value(QStringLiteral("reducedMotion")).toBool());
    if (options.contains(QStringLiteral("showDragHandle")))
        properties.insert(QStringLiteral("showDragHandle"), options.value(QStringLiteral("showDragHandle")));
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
