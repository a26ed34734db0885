#pragma once

// The shared layout rules: width thresholds 600, 900 and 1200 (inclusive
// lower bounds) and what derives from them, the room a page keeps free at its
// end for the dock and the cast bar, and the title-bar band.
#include <QObject>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>

namespace tavro {

struct CardSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const CardSize&, const CardSize&) = default;
};

namespace breakpoints {
// A width that is not a number counts as below every threshold, and as not
// below 600 for isMobile.
bool isMobile(double width);
bool isDesktop(double width);
// Whether the floating rail shows: the host draws no tab bar, and 600 or more.
bool showsRail(double width, bool hostTabBar);
double horizontalPadding(double width);
double cardSpacing(double width);
CardSize episodeCardSize(double width);
double episodeRailHeight(double width);
double downloadedEpisodeRailHeight(double width);
}  // namespace breakpoints

// Room below a page's content: 32 with the rail (no bottom bar), else the
// bottom safe area + 16; plus the cast bar's height + 8 while it shows.
double dockBottomInset(bool showsRail, double bottomSafeArea, double castBarHeight);

struct WindowChromeInsets {
    double height = 0;
    double leading = 0;
    double trailing = 0;

    WindowChromeInsets copyWith(std::optional<double> leading, std::optional<double> trailing) const {
        return {height, leading.value_or(this->leading), trailing.value_or(this->trailing)};
    }
    QString toString() const;
    friend bool operator==(const WindowChromeInsets&, const WindowChromeInsets&) = default;
};

// Zero in full screen; else a band of 40 with 80 reserved on the window's
// left side (leading for left-to-right text, trailing for right-to-left).
// The decoration layout does not change the result.
WindowChromeInsets windowChromeInsetsFor(const QString& decorationLayout, bool fullscreen, bool rightToLeft);
// The top padding a page sees below the band, never below 0.
double topPaddingWithoutBand(double inheritedTop, const WindowChromeInsets& insets);

double tvCanvasScale(QSizeF size);
// Zero when reduced motion is asked for.
std::chrono::milliseconds reducedMotionDuration(bool reduceMotion, std::chrono::milliseconds duration);

// The rules for QML ("Breakpoints" singleton of Tavro.Core).
class BreakpointsObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool isMobile(double w) const { return breakpoints::isMobile(w); }
    Q_INVOKABLE bool isDesktop(double w) const { return breakpoints::isDesktop(w); }
    // Reads the host's navigation mode.
    Q_INVOKABLE bool showsRail(double w) const;
    Q_INVOKABLE double horizontalPadding(double w) const { return breakpoints::horizontalPadding(w); }
    Q_INVOKABLE double cardSpacing(double w) const { return breakpoints::cardSpacing(w); }
    Q_INVOKABLE QSizeF episodeCardSize(double w) const {
        const CardSize s = breakpoints::episodeCardSize(w);
        return {s.width, s.height};
    }
    Q_INVOKABLE double episodeRailHeight(double w) const { return breakpoints::episodeRailHeight(w); }
    Q_INVOKABLE double downloadedEpisodeRailHeight(double w) const {
        return breakpoints::downloadedEpisodeRailHeight(w);
    }
    Q_INVOKABLE double dockBottom(double w, double bottomSafeArea, double castBarHeight) const {
        return dockBottomInset(showsRail(w), bottomSafeArea, castBarHeight);
    }
    Q_INVOKABLE int reducedMotionDuration(bool reduceMotion, int ms) const { return reduceMotion ? 0 : ms; }
};

}  // namespace tavro
