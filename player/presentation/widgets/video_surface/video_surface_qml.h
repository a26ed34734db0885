#pragma once

namespace tavro {

// Registers "Tavro.VideoSurface" 1.0: the subtitle view's state and controller.
void registerVideoSurfaceQmlTypes();

}  // namespace tavro
