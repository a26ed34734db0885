/*
 * Computes page sizes and insets from the window width and the state of its surroundings. The
 * width rules test the largest threshold first and fall through to the smallest size. Nothing is
 * stored between calls, and only the QML-facing showsRail looks beyond its arguments, at the
 * host's tab bar mode.
 */
#include "player/core/layout/breakpoints.h"

#include "player/core/platform/native_tab_bar_channel.h"

#include <cmath>

namespace tavro {

namespace {
// A width that is not a number is never at or above a threshold.
bool atLeast(double width, double threshold) { return !std::isnan(width) && width >= threshold; }
}  // namespace

namespace breakpoints {

// A NaN width is neither mobile nor desktop, so a false result here does not mean the rail shows.
bool isMobile(double width) { return !std::isnan(width) && width < 600; }
bool isDesktop(double width) { return atLeast(width, 900); }
bool showsRail(double width, bool hostTabBar) { return !hostTabBar && atLeast(width, 600); }

double horizontalPadding(double width) {
    if (atLeast(width, 1200)) return 32;
    if (atLeast(width, 900)) return 24;
    return 20;
}

double cardSpacing(double width) {
    // The order matters: a width of 1200 would also pass the 900 test.
    if (atLeast(width, 1200)) return 24;
    if (atLeast(width, 900)) return 20;
    return 16;
}

CardSize episodeCardSize(double width) {
    if (atLeast(width, 1200)) return {300, 169};
    if (atLeast(width, 900)) return {240, 135};
    return {200, 113};
}

double episodeRailHeight(double width) { return episodeCardSize(width).height + 64; }
double downloadedEpisodeRailHeight(double width) { return episodeCardSize(width).height + 84; }

}  // namespace breakpoints

double dockBottomInset(bool showsRail, double bottomSafeArea, double castBarHeight) {
    // The rail case ignores the safe area, so a safe area of 50 still gives 32.
    const double base = showsRail ? 32 : bottomSafeArea + 16;
    return base + (castBarHeight > 0 ? castBarHeight + 8 : 0);
}

QString WindowChromeInsets::toString() const {
    return QStringLiteral("WindowChromeInsets(height: %1, leading: %2, trailing: %3)").arg(height).arg(leading).arg(trailing);
}

WindowChromeInsets windowChromeInsetsFor(const QString&, bool fullscreen, bool rightToLeft) {
    if (fullscreen) return {};
    return rightToLeft ? WindowChromeInsets{40, 0, 80} : WindowChromeInsets{40, 80, 0};
}

double topPaddingWithoutBand(double inheritedTop, const WindowChromeInsets& insets) {
    // Without a band the inherited value passes through unclamped.
    if (insets.height == 0) return inheritedTop;
    return std::max(0.0, inheritedTop - insets.height);
}

double tvCanvasScale(QSizeF) { return 1.0; }

std::chrono::milliseconds reducedMotionDuration(bool reduceMotion, std::chrono::milliseconds duration) {
    return reduceMotion ? std::chrono::milliseconds(0) : duration;
}

bool BreakpointsObject::showsRail(double w) const {
    return breakpoints::showsRail(w, NativeTabBarSupport::mode() == NativeTabBarMode::bar);
}

}  // namespace tavro
