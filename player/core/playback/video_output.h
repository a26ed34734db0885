#pragma once

namespace tavro {

// Where the engine draws: into a texture of the view, or on the host's HDR
// surface (this build has no such host and always draws on the texture).
// Its text form, toString, is beside the device profile's HDR formats.
enum class VideoOutputPath { texture, surface };

}  // namespace tavro
