/*
 * Keeps subtitles clear of the chrome by turning layout changes into padding and an engine
 * position. The setters of ChromeSubtitleLiftSync store their value and queue a single sync()
 * through afterFrame_, so several changes in one frame end in at most one apply(). applied_
 * remembers the last lift sent: it suppresses repeats, selects the rise or fall duration and tells
 * resetToRest() whether there is anything to lower.
 */
#include "player/presentation/widgets/video_controls/subtitle_lift.h"

#include "player/core/playback/subtitle_position.h"

#include <algorithm>

namespace tavro {

void VideoStateSubtitleLift::apply(std::chrono::milliseconds duration, double lift) {
    if (view_.mounted && !view_.mounted()) return;
    if (view_.padSubtitles) view_.padSubtitles(QMarginsF(16, 0, 16, lift), duration);
    const auto size = view_.size ? view_.size() : std::nullopt;
    // The padding has already gone out, as it needs no size; only the engine position depends on
    // layout.
    if (!size || !view_.applyPosition) return;
    view_.applyPosition(subPosForLift(*size, view_.videoHeight ? view_.videoHeight() : std::nullopt,
                                      view_.videoWidth ? view_.videoWidth() : std::nullopt, lift));
}

void SurfaceSubtitleLift::apply(std::chrono::milliseconds duration, double lift) {
    if (lift > restLift) {
        if (surface_.setPadding) surface_.setPadding(QMarginsF(16, 0, 16, lift), duration);
    } else if (surface_.resetPadding) {
        surface_.resetPadding(duration);
    }
    if (!surface_.applyPosition) return;
    // With fill the video's dimensions are withheld, so the position is worked out against the
    // whole view and not a letterboxed picture.
    const bool fit = scaling_ == VideoScaling::fit;
    const auto h = fit && surface_.videoHeight ? surface_.videoHeight() : std::nullopt;
    const auto w = fit && surface_.videoWidth ? surface_.videoWidth() : std::nullopt;
    surface_.applyPosition(subPosForLift(surface_.viewSize ? surface_.viewSize() : QSizeF(), h, w, lift));
}

ChromeSubtitleLiftSync::ChromeSubtitleLiftSync(Scheduler afterFrame)
    : afterFrame_(std::move(afterFrame)), alive_(std::make_shared<bool>(true)) {}

ChromeSubtitleLiftSync::~ChromeSubtitleLiftSync() {
    *alive_ = false;
}

void ChromeSubtitleLiftSync::report(QRectF rect) {
    if (lastRect_ == rect) return;
    lastRect_ = rect;
    scheduleSync();
}

void ChromeSubtitleLiftSync::setReferenceHeight(std::optional<double> height) {
    if (referenceHeight_ == height) return;
    referenceHeight_ = height;
    scheduleSync();
}

void ChromeSubtitleLiftSync::setChromeShown(bool shown) {
    chromeShown_ = shown;
    scheduleSync();
}

void ChromeSubtitleLiftSync::setGap(double gap) {
    if (gap_ == gap) return;
    gap_ = gap;
    scheduleSync();
}

void ChromeSubtitleLiftSync::setRestRoom(double room) {
    if (restRoom_ == room) return;
    restRoom_ = room;
    scheduleSync();
}

void ChromeSubtitleLiftSync::setLift(std::shared_ptr<SubtitleLift> lift) {
    if (lift_ == lift) return;
    // Must run before applied_ is cleared, since it reads it. Clearing it then makes the new lift
    // receive an apply even if the target is unchanged.
    resetToRest(lift_);
    lift_ = std::move(lift);
    applied_.reset();
    scheduleSync();
}

void ChromeSubtitleLiftSync::dispose() {
    resetToRest(lift_);
    lift_.reset();
}

double ChromeSubtitleLiftSync::target() const {
    if (!chromeShown_ || !lastRect_ || !referenceHeight_ || !(*referenceHeight_ > 0)) return rest();
    // A bar with its top at 640 in a height of 800 and a gap of 12 gives 800 - 640 + 12 = 172. The
    // result never drops below rest().
    return std::max(rest(), *referenceHeight_ - lastRect_->top() + gap_);
}

void ChromeSubtitleLiftSync::scheduleSync() {
    if (syncScheduled_) return;
    syncScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    afterFrame_([this, alive] {
        // The queued step may run after this object is destroyed; the lock then fails and `this`
        // is not touched.
        auto a = alive.lock();
        if (!a || !*a) return;
        sync();
    });
}

void ChromeSubtitleLiftSync::sync() {
    // Cleared before the early returns, or later changes could never queue another sync.
    syncScheduled_ = false;
    if (!lift_) return;
    const double next = target();
    if (applied_ && *applied_ == next) return;
    const double previous = applied_.value_or(SubtitleLift::restLift);
    applied_ = next;
    lift_->apply(next > previous ? SubtitleLift::riseDuration : SubtitleLift::fallDuration, next);
}

void ChromeSubtitleLiftSync::resetToRest(const std::shared_ptr<SubtitleLift>& lift) {
    if (!lift || !applied_ || *applied_ <= SubtitleLift::restLift) return;
    // The captured shared_ptr keeps the old lift alive until the step runs, after the caller has
    // let go of it.
    afterFrame_([lift] { lift->apply(SubtitleLift::fallDuration, SubtitleLift::restLift); });
}

}  // namespace tavro
