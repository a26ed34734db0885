#pragma once

// `Toaster`: the toast controller of the nearest ToastLayer above a view.
//
//   onClicked: Toaster.show(l10n.messages.downloadQueued, "success")
#include "packages/vitreon/src/core/scoped_attached.h"
#include "player/presentation/widgets/toast/toast_controller.h"

#include <QJSValue>
#include <QPointer>

namespace tavro {

struct ToasterValue {
    QPointer<ToastController> controller;
    friend bool operator==(const ToasterValue& a, const ToasterValue& b) { return a.controller == b.controller; }
};

class ToasterScope : public vitreon::ScopedAttached<ToasterScope, ToasterValue> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Toaster)
    QML_UNCREATABLE("Toaster is an attached property")
    QML_ATTACHED(ToasterScope)
    // The nearest layer's controller, or null (reading it registers no
    // dependency on the layer).
    Q_PROPERTY(tavro::ToastController* controller READ controller NOTIFY changed)
public:
    explicit ToasterScope(QObject* owner) : ScopedAttached(owner) {}
    static ToasterScope* qmlAttachedProperties(QObject* owner) { return new ToasterScope(owner); }
    ToastController* controller() const { return value().controller; }

    // Shows a toast through the nearest layer and returns its id; without a
    // layer it raises a QML error ("No ToastLayer found in context.").
    Q_INVOKABLE int show(const QString& message, const QString& kind = QStringLiteral("info"),
                         const QString& icon = {}, const QString& actionLabel = {}, const QJSValue& onAction = {},
                         int durationMs = -1);
    // Closes the toast with that id, when it is still the visible one.
    Q_INVOKABLE void close(int id);

    // Makes `controller` the layer of `item`'s subtree and of every view
    // outside any layer.
    static void mount(QQuickItem* item, ToastController* controller);
    Q_INVOKABLE void mountLayer(tavro::ToastController* controller);

Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

// Registers the types of "import Tavro.Toast" once per process, for every
// view that uses them (the application's style, the playback chrome). The
// engine also needs "qrc:/qt/qml" among its import paths for the QML files.
void registerToastQmlTypes();

}  // namespace tavro
