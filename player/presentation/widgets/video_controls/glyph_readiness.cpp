#include "player/presentation/widgets/video_controls/glyph_readiness.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace tavro {

bool GlyphReadiness::prepare(QQuickItem* canvas) {
    if (!canvas || !canvas->window() || !canvas->window()->isSceneGraphInitialized()) return false;
    if (canvas->property("available").toBool()) return true;
    // What the canvas does itself a turn later; doing it twice is harmless
    // (one more paint request).
    QMetaObject::invokeMethod(canvas, "sceneGraphInitialized", Qt::DirectConnection);
    return canvas->property("available").toBool();
}

}  // namespace tavro
