#pragma once

// Opening glass sheets: show(context, content, options) opens a GlassSheet
// over the window of `context` and returns it; its `finished(result)` signal
// gives the value of `sheet.close(value)` (undefined when dismissed). The
// content reads its sheet through the `sheet` property. Options:
// isScrollControlled, origin (the opening control), showDragHandle,
// reducedMotion (by default the platform's, `Motion.reduced`).
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace vitreon {

class GlassSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    Q_INVOKABLE static QObject* show(QQuickItem* context, QQmlComponent* content, const QVariantMap& options = {});
    static GlassSheets* create(QQmlEngine*, QJSEngine*) { return new GlassSheets; }
};

}  // namespace vitreon
