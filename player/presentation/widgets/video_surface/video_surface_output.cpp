/*
 * Holds the state of one video view and tells the rest of the app when that view shows the native
 * surface. The setters ignore an unchanged value, so a signal means a real change. Both an output
 * change and the end of QML construction lead to claimSurface, which turns the current output into
 * one claim or one release on the provider. The subtitle lift reaches back into the item through
 * callbacks that check a guarded pointer first, because the lift can outlive the item.
 */
#include "player/presentation/widgets/video_surface/video_surface_output.h"

#include "player/core/player/device_profile/video_output.h"
#include "player/core/player/glue/subtitle_glue.h"
#include "player/core/playback/subtitle_size.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"

namespace tavro {

namespace {

// Takes the guarded pointer by value, so the coroutine owns its copy and sees null if the player
// is gone when the body runs.
QCoro::Task<void> positionSurfaceSubtitles(QPointer<VideoPlayer> player, double percent) {
    if (!player || player->isDisposed()) co_return;
    co_await applySubtitlePosition(*player, percent);
}

}  // namespace

VideoSurfaceOutput::VideoSurfaceOutput(QQuickItem* parent) : QQuickItem(parent) {
    // Comes before the lift, whose padding callbacks use the controller without a null check. The
    // item is its parent and deletes it.
    subtitleController_ = new TavroSubtitleViewController(this);
    makeSurfaceLift();
}

VideoSurfaceOutput::~VideoSurfaceOutput() {
    // A claim left behind would keep a pointer to a destroyed item in the provider.
    if (claimed_ && container_) container_->notifier(videoSurfaceOutputProvider)->release(this);
}

void VideoSurfaceOutput::setOutput(int output) {
    // Any number other than the surface's falls back to the texture, so 7 is stored as texture.
    const auto path = output == int(VideoOutputPath::surface) ? VideoOutputPath::surface : VideoOutputPath::texture;
    if (path == output_) return;
    output_ = path;
    // Settled before the signal, so a handler of outputChanged finds the provider already up to
    // date.
    claimSurface();
    Q_EMIT outputChanged();
}

void VideoSurfaceOutput::setScaling(int scaling) {
    if (scaling == scaling_) return;
    scaling_ = scaling;
    // The surfaceLift property notifies through scalingChanged, so the new lift must be in place
    // before that signal.
    makeSurfaceLift();
    Q_EMIT scalingChanged();
}

void VideoSurfaceOutput::setPlayer(VideoPlayer* player) {
    if (player_ == player) return;
    player_ = player;
    Q_EMIT playerChanged();
}

void VideoSurfaceOutput::setSubtitleSize(int size) {
    if (size == subtitleSize_) return;
    subtitleSize_ = size;
    Q_EMIT subtitleSizeChanged();
}

double VideoSurfaceOutput::subtitleTextScale() const {
    // The number comes from QML unchecked: -1 or 4 would be no valid enum value and reads as
    // medium, while the property itself keeps what was set.
    const auto size = subtitleSize_ >= 0 && subtitleSize_ <= int(SubtitleSize::extraLarge)
                          ? static_cast<SubtitleSize>(subtitleSize_)
                          : SubtitleSize::medium;
    return subtitleViewConfigurationFor(laidOutSize_, size).textScale;
}

void VideoSurfaceOutput::noteLayout(double width, double height) {
    const QSizeF size(width, height);
    if (size == laidOutSize_) return;
    laidOutSize_ = size;
    Q_EMIT laidOutSizeChanged();
    // The text scale depends on the laid-out size too and notifies through this signal, so its
    // bindings would go stale without it.
    Q_EMIT subtitleSizeChanged();
}

void VideoSurfaceOutput::componentComplete() {
    QQuickItem::componentComplete();
    container_ = ProviderScope::of(this);
    // An output set while QML was still building the item found no container and claimed nothing;
    // this call makes up for it.
    claimSurface();
}

void VideoSurfaceOutput::claimSurface() {
    if (!container_) return;
    const bool claim = surface();
    // Acting only on a change keeps claims and releases paired, however often this is called.
    if (claim == claimed_) return;
    claimed_ = claim;
    auto* notifier = container_->notifier(videoSurfaceOutputProvider).get();
    if (claim) notifier->claim(this);
    else notifier->release(this);
}

void VideoSurfaceOutput::makeSurfaceLift() {
    const QPointer<VideoSurfaceOutput> self(this);
    SurfaceSubtitleLift::Surface surface;
    surface.setPadding = [self](QMarginsF padding, std::chrono::milliseconds duration) {
        if (self) self->subtitleController_->setPadding(padding, int(duration.count()));
    };
    surface.resetPadding = [self](std::chrono::milliseconds duration) {
        if (self) self->subtitleController_->resetPadding(int(duration.count()));
    };
    // Read at the moment of each call, so the lift sees the latest layout without being made
    // again.
    surface.viewSize = [self] { return self ? self->laidOutSize_ : QSizeF(); };
    surface.videoWidth = [self]() -> std::optional<int> {
        return self && self->player_ ? self->player_->state().width : std::nullopt;
    };
    surface.videoHeight = [self]() -> std::optional<int> {
        return self && self->player_ ? self->player_->state().height : std::nullopt;
    };
    surface.applyPosition = [self](double percent) {
        if (!self || !self->player_) return;
        spawnGuarded(QStringLiteral("surface subtitle position"), positionSurfaceSubtitles(self->player_, percent));
    };
    auto* previous = surfaceLift_;
    surfaceLift_ = new SubtitleLiftHandle(
        std::make_shared<SurfaceSubtitleLift>(std::move(surface), scaling_ == 1 ? VideoScaling::fill : VideoScaling::fit),
        this);
    // Deleted later because QML bindings still hold the old handle until scalingChanged has been
    // handled.
    if (previous) previous->deleteLater();
}

}  // namespace tavro
