#pragma once

// What each subtitle size means: its text scale and its stored name.
#include "player/core/playback/subtitle_size.h"

#include <QString>

namespace tavro {

// How much each size scales the text: 0.8, 1.0, 1.25 and 1.5, growing from
// small to extra large.
constexpr double subtitleSizeScale(SubtitleSize size) {
    switch (size) {
    case SubtitleSize::small: return 0.8;
    case SubtitleSize::medium: return 1.0;
    case SubtitleSize::large: return 1.25;
    case SubtitleSize::extraLarge: return 1.5;
    }
    return 1.0;
}

// The stored name: "small", "medium", "large", "extraLarge".
inline QString subtitleSizeStorageKey(SubtitleSize size) {
    switch (size) {
    case SubtitleSize::small: return QStringLiteral("small");
    case SubtitleSize::medium: return QStringLiteral("medium");
    case SubtitleSize::large: return QStringLiteral("large");
    case SubtitleSize::extraLarge: return QStringLiteral("extraLarge");
    }
    return QStringLiteral("medium");
}

// The member of that name; medium for a missing or unknown one.
inline SubtitleSize subtitleSizeFromStorageKey(const QString& key) {
    for (auto size : {SubtitleSize::small, SubtitleSize::medium, SubtitleSize::large, SubtitleSize::extraLarge})
        if (subtitleSizeStorageKey(size) == key) return size;
    return SubtitleSize::medium;
}

}  // namespace tavro
