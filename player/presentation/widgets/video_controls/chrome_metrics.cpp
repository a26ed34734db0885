/*
 * Turns a window width into the chrome's layout choices and derives the bar and overlay sizes from
 * them. The width picks one of three presets; heights are computed on demand from the title
 * measures, so changing compact or tallScrubber on a value changes its heights too.
 */
#include "player/presentation/widgets/video_controls/chrome_metrics.h"

namespace tavro {

const ChromeTitleMeasures& chromeTitleMeasures(ChromeTitleTier tier) {
    static const ChromeTitleMeasures pointer{18, 13, 28, 22, 46, 6};
    static const ChromeTitleMeasures compact{14, 11, 20, 15, 34, 4};
    return tier == ChromeTitleTier::compact ? compact : pointer;
}

double compactChromeBottomBarHeight() {
    static const double height = chromeTitleMeasures(ChromeTitleTier::compact).blockHeight + 12 + 4 + 44;
    return height;
}

double chromeBottomBarHeight(bool compact, ChromeTitleTier tier, bool tallScrubber) {
    if (compact) return compactChromeBottomBarHeight();
    const auto& m = chromeTitleMeasures(tier);
    // Standard layout: 46 + 24 + 6 + 32 + 8 + 44 = 160; the tall scrubber adds 12, giving 172.
    return m.blockHeight + 24 + m.tierGap + (tallScrubber ? 44 : 32) + 8 + 44;
}

ChromeMetrics ChromeMetrics::resolve(double width) {
    ChromeMetrics m;
    // The limits belong to the wider side: 599.5 is narrow, exactly 600 is medium and exactly 900
    // is wide.
    if (width < 600) {
        m.showVolume = false;
        m.tallScrubber = true;
        m.compactTransport = true;
        m.showAlwaysOnTop = false;
        m.clusterGap = 0;
        m.gutter = 16;
    } else if (width < 900) {
        m.showVolume = true;
        m.tallScrubber = false;
        m.compactTransport = false;
        m.showAlwaysOnTop = false;
        m.clusterGap = 6;
        m.gutter = 24;
    } else {
        m.showVolume = true;
        m.tallScrubber = false;
        m.compactTransport = false;
        m.showAlwaysOnTop = true;
        m.clusterGap = 8;
        m.gutter = 24;
    }
    m.compact = false;
    return m;
}

double ChromeMetrics::titleBlockExtent() const {
    const auto& m = chromeTitleMeasures(tier());
    return m.blockHeight + m.tierGap;
}

double ChromeMetrics::barHeight() const {
    return chromeBottomBarHeight(compact, tier(), tallScrubber);
}

QMarginsF ChromeMetrics::cornerPadding(const QMarginsF& safeArea) const {
    // Left and top stay zero even if the safe area has them. With 10 safe on the right, 20 below
    // and a 160 bar, the insets are 34 and 192.
    return QMarginsF(0, 0, safeArea.right() + 24, barHeight() + 12 + safeArea.bottom());
}

}  // namespace tavro
