#pragma once

// Whether frames are drawn by a GPU or rasterised on the CPU. Without a GPU
// (llvmpipe and its kin, as on a server or a VM) every frame of a full
// window costs tens of milliseconds of CPU, so what moves without need moves
// less there.
#include <QByteArrayView>

#include <optional>

namespace tavro {

// True for the GL_RENDERER string of a software rasteriser.
bool rastersOnTheCpu(QByteArrayView glRenderer);

// For the GL context current on this thread; nullopt when none is.
std::optional<bool> currentContextRastersOnTheCpu();

}  // namespace tavro
