#pragma once

// How many pixels an artwork image is decoded at: the width it is shown at in
// physical pixels, rounded up to a multiple of 64 and capped.
#include <optional>

class QQuickItem;

namespace tavro {

// None when the physical width is not a positive finite number (the image is
// then decoded at its own size).
std::optional<int> artworkDecodeWidth(int max, double logicalWidth, double devicePixelRatio);

// A full-width backdrop: capped at 1280 for the window that shows `item`.
std::optional<int> viewportDecodeWidth(const QQuickItem* item);

}  // namespace tavro
