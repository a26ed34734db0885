#pragma once

// Lifting subtitles above the chrome's bottom bar while it is shown.
//
// `ChromeSubtitleLiftSync` decides the lift from where the bar was laid out
// and whether the chrome is shown, at most once per frame, and hands it to a
// `SubtitleLift`, which moves one output's subtitles: the texture output's
// subtitle view and the engine's "sub-pos" (`VideoStateSubtitleLift`), or the
// subtitle view over the HDR surface (`SurfaceSubtitleLift`).
#include "player/core/playback/subtitle_size.h"

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class SubtitleLift {
public:
    // The rest position: subtitles 24 logical pixels above the bottom.
    static constexpr double restLift = 24;
    static constexpr std::chrono::milliseconds riseDuration{150};
    static constexpr std::chrono::milliseconds fallDuration{200};

    virtual ~SubtitleLift() = default;
    // Moves the subtitles so their bottom edge sits `lift` above the bottom of
    // the video view, animating over `duration`.
    virtual void apply(std::chrono::milliseconds duration, double lift) = 0;
};

// The texture output: pads the video view's text subtitles and sets the
// engine's "sub-pos" for the subtitles it draws itself.
class VideoStateSubtitleLift : public SubtitleLift {
public:
    struct View {
        // False once the video view is gone: lifts then do nothing.
        std::function<bool()> mounted;
        std::function<void(QMarginsF padding, std::chrono::milliseconds duration)> padSubtitles;
        // The view's laid-out size, none before layout.
        std::function<std::optional<QSizeF>()> size;
        std::function<std::optional<int>()> videoWidth;
        std::function<std::optional<int>()> videoHeight;
        // Sets "sub-pos" (the engine glue logs its failures).
        std::function<void(double percent)> applyPosition;
    };
    explicit VideoStateSubtitleLift(View view) : view_(std::move(view)) {}
    void apply(std::chrono::milliseconds duration, double lift) override;

private:
    View view_;
};

// The HDR surface: pads the subtitle view drawn over the surface (reset at
// rest) and sets "sub-pos"; while scaling is fill the picture covers the view.
class SurfaceSubtitleLift : public SubtitleLift {
public:
    struct Surface {
        std::function<void(QMarginsF padding, std::chrono::milliseconds duration)> setPadding;
        std::function<void(std::chrono::milliseconds duration)> resetPadding;
        std::function<QSizeF()> viewSize;
        std::function<std::optional<int>()> videoWidth;
        std::function<std::optional<int>()> videoHeight;
        std::function<void(double percent)> applyPosition;
    };
    SurfaceSubtitleLift(Surface surface, VideoScaling scaling) : surface_(std::move(surface)), scaling_(scaling) {}
    void apply(std::chrono::milliseconds duration, double lift) override;

private:
    Surface surface_;
    VideoScaling scaling_;
};

// The decision of ChromeSubtitleLift. Every change schedules one sync after
// the current frame; the sync applies the lift only when the target changed,
// rising over 150 ms and falling over 200 ms.
class ChromeSubtitleLiftSync {
public:
    using Scheduler = std::function<void(std::function<void()>)>;

    // `afterFrame` runs a step after the current frame.
    explicit ChromeSubtitleLiftSync(Scheduler afterFrame);
    ~ChromeSubtitleLiftSync();

    // The bar was laid out at `rect` in the reference box's coordinates.
    void report(QRectF rect);
    void setReferenceHeight(std::optional<double> height);
    // Shown while the chrome fades in or is shown; hidden as soon as it
    // starts fading out.
    void setChromeShown(bool shown);
    void setGap(double gap);
    // Room taken at the bottom of the page by what floats over it (the cast
    // bar): subtitles at rest keep that much higher.
    void setRestRoom(double room);
    // A different lift: the old one returns to rest and the new one is lifted.
    void setLift(std::shared_ptr<SubtitleLift> lift);
    // The chrome goes away: the current lift returns to rest.
    void dispose();

    std::optional<double> applied() const { return applied_; }
    double target() const;

private:
    void scheduleSync();
    void sync();
    void resetToRest(const std::shared_ptr<SubtitleLift>& lift);
    double rest() const { return SubtitleLift::restLift + restRoom_; }

    Scheduler afterFrame_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<SubtitleLift> lift_;
    std::optional<QRectF> lastRect_;
    std::optional<double> referenceHeight_;
    bool chromeShown_ = true;
    double gap_ = 12;
    double restRoom_ = 0;
    std::optional<double> applied_;
    bool syncScheduled_ = false;
};

}  // namespace tavro
