#pragma once

#include "player/domain/enum_names.h"

#include <QString>

#include <optional>

namespace tavro {

// Subtitle text sizes, in this order; stored by name.
enum class SubtitleSize { small, medium, large, extraLarge };
TAVRO_ENUM_NAMES(SubtitleSize, "small", "medium", "large", "extraLarge");

// The size whose name is `text`; medium for none or an unknown name.
inline SubtitleSize subtitleSizeFromStorageKey(const std::optional<QString>& text) {
    return text ? enumFromName<SubtitleSize>(*text).value_or(SubtitleSize::medium) : SubtitleSize::medium;
}

// How the video fills the player: whole picture or cropped to the screen.
enum class VideoScaling { fit, fill };

}  // namespace tavro
