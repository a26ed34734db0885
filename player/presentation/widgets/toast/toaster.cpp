/*
 * Connects the attached Toaster object of a view to the controller of its layer. Mounting stores
 * the controller as a scoped value on an item, and showing and closing read that value back and
 * forward the call to it.
 */
#include "player/presentation/widgets/toast/toaster.h"

#include <QQmlEngine>

void qml_register_types_Tavro_Toast();

namespace tavro {

void registerToastQmlTypes() {
    // The static initialiser runs once per process however often this is called; the comma
    // expression only supplies a value to store.
    static const bool registered = (qml_register_types_Tavro_Toast(), true);
    Q_UNUSED(registered);
}

int ToasterScope::show(const QString& message, const QString& kind, const QString& icon, const QString& actionLabel,
                       const QJSValue& onAction, int durationMs) {
    ToastController* c = controller();
    if (!c) {
        if (QQmlEngine* engine = qmlEngine(parent())) {
            engine->throwError(QStringLiteral(
                "No ToastLayer found in context. Toaster.show() needs a ToastLayer above the calling view; the "
                "application mounts one in the router's builder. In an isolated host (a test, a separate window), "
                "place a ToastLayer around the content."));
        }
        // Matches no toast, since the controller's ids start at 0.
        return -1;
    }
    return c->showToast(message, kind, icon, actionLabel, onAction, durationMs);
}

void ToasterScope::close(int id) {
    if (ToastController* c = controller()) c->close(id);
}

void ToasterScope::mount(QQuickItem* item, ToastController* controller) {
    // Passing true creates the attached object when the item has none yet.
    if (auto* scope = qobject_cast<ToasterScope*>(qmlAttachedPropertiesObject<ToasterScope>(item, true))) {
        scope->setExplicit(ToasterValue{controller});
    }
    setDefaultValue(ToasterValue{controller});
}

void ToasterScope::mountLayer(ToastController* controller) {
    if (auto* item = qobject_cast<QQuickItem*>(parent())) mount(item, controller);
}

}  // namespace tavro
