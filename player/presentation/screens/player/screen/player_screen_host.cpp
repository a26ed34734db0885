/*
 * Ties a player screen state to a QML item: a location becomes a playback session, and the session
 * either updates the running state or gets a new one. Building waits until the component is
 * complete, and later location changes build again. Two asynchronous jobs run beside it: choosing
 * the video output, where a generation counter drops outdated answers, and placing the subtitles,
 * sent once to each engine and again when the lift changes. Callbacks and coroutines that may
 * outlive the item reach it through a QPointer and check it before use.
 */
#include "player/presentation/screens/player/screen/player_screen_host.h"

#include "player/core/player/glue/subtitle_glue.h"
#include "player/core/router/screen_registry.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/player/queue/queue_player_host.h"
#include "player/presentation/screens/player/route/source_player_params.h"
#include "player/presentation/widgets/video_surface/surface_output.h"

#include <QtQml/qqml.h>

namespace tavro {

namespace {

// Keeps the engine alive while its property is set.
QCoro::Task<void> positionSubtitles(VideoPlayerPtr player, double percent) {
    co_await applySubtitlePosition(*player, percent);
}

}  // namespace

PlayerScreenHost::PlayerScreenHost(QQuickItem* parent) : QQuickItem(parent) {
    // The texture output: the engine draws the subtitles into the picture,
    // so only its "sub-pos" moves them.
    const QPointer<PlayerScreenHost> self(this);
    // Each callback checks the item first and answers empty when the item, the state or its player
    // is missing, so an unknown size is never reported as a number.
    VideoStateSubtitleLift::View view;
    view.mounted = [self] { return self && self->video_; };
    view.size = [self]() -> std::optional<QSizeF> {
        // An item that has not been laid out has zero width or height, which counts as unknown.
        if (!self || !self->video_ || self->video_->width() <= 0 || self->video_->height() <= 0) return std::nullopt;
        return QSizeF(self->video_->width(), self->video_->height());
    };
    view.videoWidth = [self]() -> std::optional<int> {
        if (!self || !self->state_ || !self->state_->videoPlayer()) return std::nullopt;
        return self->state_->videoPlayer()->state().width;
    };
    view.videoHeight = [self]() -> std::optional<int> {
        if (!self || !self->state_ || !self->state_->videoPlayer()) return std::nullopt;
        return self->state_->videoPlayer()->state().height;
    };
    view.applyPosition = [self](double percent) {
        if (!self) return;
        self->subtitlePosition_ = percent;
        // Forgetting the engine served last makes the next call send the new percentage; otherwise
        // the same engine would be skipped as already positioned.
        self->positionedPlayer_.reset();
        self->liftSubtitlesOnEngine();
    };
    subtitleLift_ = new SubtitleLiftHandle(std::make_shared<VideoStateSubtitleLift>(std::move(view)), this);
}

void PlayerScreenHost::setVideo(QQuickItem* video) {
    if (video_ == video) return;
    video_ = video;
    Q_EMIT videoChanged();
}

// Runs on every change of the state, so it has to be cheap to repeat: it sends the position only
// to an engine that has not had it yet.
void PlayerScreenHost::liftSubtitlesOnEngine() {
    if (!state_) return;
    VideoPlayerPtr player = state_->player();
    if (!player || player->isDisposed() || positionedPlayer_.lock() == player) return;
    // Marked before the task finishes, so changes arriving meanwhile do not start it again. A
    // failed attempt is therefore not repeated for this engine until the percentage changes.
    positionedPlayer_ = player;
    spawnGuarded(QStringLiteral("subtitle lift"), positionSubtitles(std::move(player), subtitlePosition_));
}

PlayerScreenHost::~PlayerScreenHost() {
    // Running coroutines may still share the state, so dropping the pointer alone might not stop
    // it; it is ended explicitly.
    if (state_) state_->end();
}

void PlayerScreenHost::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    Q_EMIT locationChanged();
    // QML can set the location while the item is still being created; componentComplete then does
    // the first build.
    if (isComponentComplete()) build();
}

void PlayerScreenHost::componentComplete() {
    QQuickItem::componentComplete();
    build();
}

void PlayerScreenHost::build() {
    // An empty location leaves a running state as it is.
    if (location_.isEmpty()) return;
    ProviderContainer* container = ProviderScope::of(this);
    const auto params = SourcePlayerParams::fromLocation(location_);
    if (container && params) lockHold_.holdFor(*container, params->sourceId, window());
    std::shared_ptr<PlaybackSession> session;
    if (container && params) session = sourcePlayerSession(*container, *params);
    // Covers a missing container, a location that does not parse and an item without a session.
    // Past this point container and params are both set, so they are dereferenced without further
    // checks.
    if (!session) {
        // The page shows that the item cannot be played from here.
        if (state_) state_->end();
        state_.reset();
        unavailable_ = true;
        Q_EMIT screenChanged();
        return;
    }
    unavailable_ = false;
    // When the source is the same, the existing state takes the new parameters and its output
    // choice stands; only another source ends it and starts afresh.
    if (state_ && state_->params().session &&
        state_->params().session->source() == session->source()) {
        state_->didUpdateParams(params->screenParams(std::move(session)));
        return;
    }
    if (state_) state_->end();
    state_ = std::make_shared<PlayerScreenState>(*container, params->screenParams(std::move(session)), this);
    // A new state starts without the old one's marks: its engine still needs the subtitle
    // position, and the surface may be tried again.
    positionedPlayer_.reset();
    fellBack_ = false;
    spawnGuarded(QStringLiteral("video output choice"), chooseVideoOutput());
    // Every new engine gets the lift the chrome asks for.
    connect(state_.get(), &PlayerScreenState::changed, this, &PlayerScreenHost::liftSubtitlesOnEngine);
    // Signalled before start, so directly connected listeners already see the new state when it
    // begins.
    Q_EMIT screenChanged();
    state_->start();
}

QCoro::Task<void> PlayerScreenHost::chooseVideoOutput() {
    const QPointer<PlayerScreenHost> self(this);
    ProviderContainer* container = ProviderScope::of(this);
    if (!container) co_return;
    const SurfaceOutputServices services = container->read(surfaceOutputServicesProvider);
    // Each run takes a new number. If a second build raises it from 1 to 2 while the first run
    // waits, the first wakes holding 1 and leaves without touching the output.
    const int generation = ++outputGeneration_;
    SurfaceOutputChoice choice;
    // After a fallback the default choice is used without asking again, until build creates a new
    // state.
    if (!fellBack_) choice = co_await resolveSurfaceVideoOutput(services);
    if (!self || generation != outputGeneration_) co_return;
    const auto name = [](VideoOutputPath path) {
        return path == VideoOutputPath::surface ? QStringLiteral("surface") : QStringLiteral("texture");
    };
    qInfo().noquote() << QStringLiteral("[PlayerScreen] Video output: ") + name(choice.path) +
                             QStringLiteral(" (failedEarlier=") +
                             (choice.failedEarlier ? QStringLiteral("true") : QStringLiteral("false")) + u')';
    if (choice.path == VideoOutputPath::surface) {
        // No host of this build serves the HDR surface, so its attach answers
        // unavailable: this playback falls back to the texture without
        // recording a failure.
        fellBack_ = true;
        qInfo().noquote() << QStringLiteral(
            "[PlayerScreen] Surface did not start (attach: unavailable, records=false); using the texture");
        // The profile is told about the texture before the output is announced. This is a second
        // wait, so the item and the generation are checked again.
        co_await syncSurfaceProfileOutput(services, VideoOutputPath::texture);
        if (!self || generation != outputGeneration_) co_return;
        choice.path = VideoOutputPath::texture;
    }
    // Compared after any fallback, so a surface choice that ended as texture signals nothing if
    // texture was already in use.
    if (choice.path == videoOutput_) co_return;
    videoOutput_ = choice.path;
    Q_EMIT videoOutputChanged();
}

void registerPlayerScreen() {
    // The static local registers the QML types once however often this is called; the screen
    // binding and the queue player below run on every call.
    static const bool registered = [] {
        const char* uri = "Tavro.PlayerScreen";
        qmlRegisterType<PlayerScreenHost>(uri, 1, 0, "PlayerScreenHost");
        // QML may name this type and read its properties but cannot create one; instances come
        // from the host.
        qmlRegisterUncreatableType<PlayerScreenState>(uri, 1, 0, "PlayerScreenState",
                                                      QStringLiteral("made by PlayerScreenHost"));
        qmlRegisterUncreatableType<ChromePlayer>(uri, 1, 0, "ChromePlayer", QStringLiteral("made by the screen"));
        return true;
    }();
    (void)registered;
    ScreenRegistry::bind(QStringLiteral("source_player"), QUrl(QStringLiteral("qrc:/tavro/player_screen/PlayerScreen.qml")));
    registerQueuePlayer();
}

}  // namespace tavro
