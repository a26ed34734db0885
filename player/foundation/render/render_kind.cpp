/*
 * Tells software rendering from a GPU by searching the OpenGL renderer name for known rasterisers.
 */
#include "player/foundation/render/render_kind.h"

#include <QByteArray>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace tavro {

bool rastersOnTheCpu(QByteArrayView glRenderer) {
    // Lowered because the names searched for are lower case.
    const QByteArray renderer = glRenderer.toByteArray().toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (renderer.contains(software)) return true;
    return false;
}

std::optional<bool> currentContextRastersOnTheCpu() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    // A null from glGetString yields false; nullopt is kept for a missing context.
    return rastersOnTheCpu(QByteArrayView(text ? text : ""));
}

}  // namespace tavro
