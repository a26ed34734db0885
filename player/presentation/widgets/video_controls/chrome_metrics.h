#pragma once

// Layout of the playback chrome by window width, and the sizes the overlays
// around it (up-next prompt, skip button, statistics panel) keep clear of.
#include <QMarginsF>

namespace tavro {

// The two tiers of the chrome's title block.
enum class ChromeTitleTier { pointer, compact };

struct ChromeTitleMeasures {
    double kickerLineHeight;
    double kickerFontSize;
    double titleLineHeight;
    double titleFontSize;
    double blockHeight;
    double tierGap;  // space between the block and the progress row
};

// Sizes of a title tier: pointer 18/13/28/22, block 46, gap 6; compact
// 14/11/20/15, block 34, gap 4.
const ChromeTitleMeasures& chromeTitleMeasures(ChromeTitleTier tier);

// Height of the bottom bar: the compact bar is 94 high; the standard one is
// the title block, 24 of padding, the tier gap, the progress row (44 tall or
// 32), an 8 gap and the 44 control row.
double chromeBottomBarHeight(bool compact, ChromeTitleTier tier, bool tallScrubber);

// Height of the compact bottom bar: compact title block + 12 + 4 + 44.
double compactChromeBottomBarHeight();

class ChromeMetrics {
public:
    // Only the width matters: below 600 the narrow layout, from 900 the wide.
    static ChromeMetrics resolve(double width);

    bool showVolume = true;
    bool tallScrubber = false;
    bool compactTransport = false;
    bool showAlwaysOnTop = false;
    double clusterGap = 6;
    double gutter = 24;
    // No width selects the compact layout; the compact variants exist for a
    // metrics value built with it.
    bool compact = false;

    ChromeTitleTier tier() const { return compact ? ChromeTitleTier::compact : ChromeTitleTier::pointer; }
    // Title block height plus the tier gap (52 in the standard layout).
    double titleBlockExtent() const;
    // 160 from 600 up, 172 below, 94 compact.
    double barHeight() const;
    double cornerInsetBottom() const { return barHeight() + 12; }
    // Insets of the corner overlays: right = safe right + 24, bottom = bar
    // height + 12 + safe bottom.
    QMarginsF cornerPadding(const QMarginsF& safeArea) const;

    friend bool operator==(const ChromeMetrics&, const ChromeMetrics&) = default;
};

}  // namespace tavro
