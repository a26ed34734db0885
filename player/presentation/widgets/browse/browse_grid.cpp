/*
 * Maps a width to a column count through falling thresholds, where the first match wins: 1300
 * fails 1400, passes 1200 and gives 7 posters.
 */
#include "player/presentation/widgets/browse/browse_grid.h"

namespace tavro {

int browseGridColumns(double width) {
    if (width > 1400) return 8;
    if (width > 1200) return 7;
    if (width > 1000) return 6;
    if (width > 800) return 5;
    if (width > 600) return 4;
    if (width > 400) return 3;
    return 2;
}

int collectionsGridColumns(double width) {
    if (width > 1400) return 6;
    if (width > 1200) return 5;
    if (width > 1000) return 4;
    if (width > 800) return 3;
    return 2;
}

}  // namespace tavro
