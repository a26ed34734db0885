#pragma once

namespace tavro {

// Registers the QML types of the player controls, the pickers, the play
// buttons, the statistics panel, the video surface and artwork images. Once
// per process, before views that import them load.
void registerPlayerControlsQmlTypes();

}  // namespace tavro
