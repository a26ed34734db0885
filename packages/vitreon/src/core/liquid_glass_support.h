#pragma once

// Whether the lens can run here. Start-up calls initialize() once; every
// glass view then picks liquid glass only when `available` is true, and its
// frosted or painted form otherwise.
#include <QObject>
#include <QQmlEngine>

namespace vitreon {

class LiquidGlassSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
    // Whether the renderer runs shader effects at all (the frosted blur too).
    Q_PROPERTY(bool shaderEffects READ shaderEffects CONSTANT)

public:
    // Loads the lens program when the scene graph renders through the RHI
    // and a GL context can be made; logs and remembers "unavailable"
    // otherwise. Never fails; later calls do nothing.
    static void initialize();

    static bool available();
    static bool shaderEffects();
    // The compiled lens, or empty before initialize() or when unavailable.
    static QByteArray program();

    // Tests: forget the outcome so initialize() runs again.
    static void resetForTests();

    static LiquidGlassSupport* create(QQmlEngine*, QJSEngine*) { return new LiquidGlassSupport; }
};

}  // namespace vitreon
