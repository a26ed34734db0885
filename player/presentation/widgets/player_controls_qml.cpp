/*
 * Gathers the registration of the QML types for artwork, controls, statistics, play buttons and
 * video surface in one call.
 */
#include "player/presentation/widgets/player_controls_qml.h"

#include "player/foundation/image_cache/artwork_image.h"
#include "player/presentation/widgets/play_buttons/play_buttons_qml.h"
#include "player/presentation/widgets/playback_stats/stats_panel_qml.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "player/presentation/widgets/video_surface/video_surface_qml.h"

namespace tavro {

void registerPlayerControlsQmlTypes() {
    registerArtworkQmlTypes();
    registerVideoControlsQmlTypes();
    // Harmless if the statistics types are registered already, as that function does its work only
    // once.
    registerPlaybackStatsQmlTypes();
    registerPlayButtonsQmlTypes();
    registerVideoSurfaceQmlTypes();
}

}  // namespace tavro
