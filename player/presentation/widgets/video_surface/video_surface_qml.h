#pragma once

namespace tavro {

// Registers "Tavro.VideoSurface" 1.0: the subtitle view's state and
// controller, the video view's state (VideoSurfaceOutput); and "Lumaplane"
// for the view's HDR surface.
void registerVideoSurfaceQmlTypes();

}  // namespace tavro
