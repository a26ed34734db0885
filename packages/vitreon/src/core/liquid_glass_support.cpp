/*
 * Decides whether shader effects and the lens can run, and keeps the answer with the loaded
 * program in one static record. initialize() checks the renderer, then the GL context, then the
 * shader resource, and stops at the first failure; the accessors just read the record, so before
 * that call they report nothing available.
 */
#include "packages/vitreon/src/core/liquid_glass_support.h"

#include <QDebug>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <optional>

namespace vitreon {

namespace {

struct Outcome {
    bool initialised = false;
    bool shaderEffects = false;
    QByteArray program;
};

Outcome& outcome() {
    static Outcome value;
    return value;
}

const QString lensPath = QStringLiteral(":/qt/qml/Vitreon/shaders/liquid_glass.frag.qsb");

bool rhiRenderer() {
    // The environment can force software rendering, so it is checked before the API that the
    // window class reports.
    if (qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software") ||
        qEnvironmentVariable("QMLSCENE_DEVICE") == QLatin1String("softwarecontext"))
        return false;
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    return api != QSGRendererInterface::Software && api != QSGRendererInterface::OpenVG &&
           QSGRendererInterface::isApiRhiBased(api);
}

bool glContextCanBeMade() {
    // Only OpenGL is probed, by making a throwaway context current on an offscreen surface; other
    // APIs pass without a test.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) return true;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
}

}  // namespace

void LiquidGlassSupport::initialize() {
    Outcome& o = outcome();
    if (o.initialised) return;
    // Set before the checks, so a failed start is remembered and not tried again.
    o.initialised = true;
    if (!rhiRenderer() || !glContextCanBeMade()) {
        qInfo().noquote() << QStringLiteral("[LiquidGlass] shader filters unsupported, using frosted glass");
        return;
    }
    // Set before the lens is loaded: a missing or short program rules out the lens but still
    // reports shader effects as usable.
    o.shaderEffects = true;
    QFile file(lensPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("[LiquidGlass] shader failed to load, using frosted glass: ") +
                                    file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    // A serialized shader pack starts with its version number, never empty.
    if (bytes.size() < 8) {
        qWarning().noquote() << QStringLiteral("[LiquidGlass] shader failed to load, using frosted glass: ") +
                                    QStringLiteral("the program is empty");
        return;
    }
    o.program = bytes;
}

bool LiquidGlassSupport::available() { return !outcome().program.isEmpty(); }

bool LiquidGlassSupport::shaderEffects() { return outcome().shaderEffects; }

QByteArray LiquidGlassSupport::program() { return outcome().program; }

void LiquidGlassSupport::resetForTests() { outcome() = Outcome{}; }

}  // namespace vitreon
