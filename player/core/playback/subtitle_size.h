#pragma once

namespace tavro {

// Subtitle text sizes, in this order.
enum class SubtitleSize { small, medium, large, extraLarge };

// How the video fills the player: whole picture or cropped to the screen.
enum class VideoScaling { fit, fill };

}  // namespace tavro
