/*
 * Links the playback state and the host's menu over one method channel, in both directions.
 * Outward, `NowPlayingPublisher` decides which player may speak and what is worth sending, and
 * `sendNowPlaying` makes the call and logs a failure. Inward, `AppMenuCommands` turns the host's
 * calls into navigation callbacks and remote intents. A player has to claim before it publishes,
 * and commands are handled only between `attach` and `detach`.
 */
#include "player/core/app_menu/app_menu.h"

#include "player/core/platform/host_channels.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

ChannelValue NowPlaying::toWire() const {
    return ChannelValue::Map{{QStringLiteral("title"), title},
                             {QStringLiteral("isPlaying"), isPlaying},
                             {QStringLiteral("hasNext"), hasNext}};
}

// `record` is taken by value because the coroutine can go on after its caller returns; `end` is a
// reference and must outlive the call.
QCoro::Task<void> sendNowPlaying(std::optional<NowPlaying> record, ChannelEnd& end) {
    MethodChannel channel(appMenuChannelName, end);
    const QString method = record ? QStringLiteral("setNowPlaying") : QStringLiteral("clearNowPlaying");
    ChannelValue arguments = record ? record->toWire() : ChannelValue();
    const MethodResult result = co_await channel.invokeMethod(method, std::move(arguments));
    if (std::holds_alternative<MethodSuccess>(result)) co_return;
    const QString error = hostCallError(result, appMenuChannelName, method);
    if (isMissingHost(result)) {
        qInfo().noquote() << QStringLiteral("[AppMenu] Now Playing host unavailable: ") + error;
    } else {
        qInfo().noquote() << QStringLiteral("[AppMenu] Now Playing update failed: ") + error;
    }
}

// The latest claim wins. A record left by the previous player is withdrawn at once, so it does not
// linger until the new player publishes.
void NowPlayingPublisher::claim(Player player) {
    claimant_ = player;
    if (last_) {
        last_.reset();
        send_(std::nullopt);
    }
}

void NowPlayingPublisher::publish(Player player, NowPlaying record) {
    if (!player || player != claimant_) return;
    // Masked before the comparison below: while locked, a change of title alone gives an equal
    // record and sends nothing.
    if (isLocked_ && isLocked_()) record.title = QStringLiteral("Tavro");
    if (last_ == record) return;
    last_ = record;
    send_(record);
}

// Also gives up the claim, so the same player must claim again before it can publish.
void NowPlayingPublisher::clear(Player player) {
    if (!player || player != claimant_) return;
    claimant_ = nullptr;
    last_.reset();
    send_(std::nullopt);
}

std::shared_ptr<NowPlayingPublisher> makeNowPlayingPublisher(Ref ref) {
    ChannelEnd* end = ref.watch(hostChannelEndProvider);
    auto lock = ref.notifier(sourceLockProvider);
    return std::make_shared<NowPlayingPublisher>(
        [end](std::optional<NowPlaying> record) {
            spawnGuarded(QStringLiteral("now playing"), sendNowPlaying(std::move(record), *end));
        },
        [lock] { return lock && lock->holds() > 0; });
}

// ---------------------------------------------------------------------------

namespace {

// The handler has to return a task; this wraps a result that is already known.
QCoro::Task<MethodResult> answer(MethodResult result) { co_return result; }

}  // namespace

AppMenuCommands::AppMenuCommands(ChannelEnd& end, std::function<void(QString)> onNavigate,
                                 std::function<void()> onBack, std::shared_ptr<RemoteTargetController> remote,
                                 std::function<std::optional<NowPlaying>()> nowPlaying)
    : channel_(appMenuChannelName, end),
      onNavigate_(std::move(onNavigate)),
      onBack_(std::move(onBack)),
      remote_(std::move(remote)),
      nowPlaying_(std::move(nowPlaying)),
      self_(std::make_shared<AppMenuCommands*>(this)) {}

// Clears the shared pointer before removing the handler, so a handler copy that outlives this
// object answers not implemented instead of calling into it.
AppMenuCommands::~AppMenuCommands() {
    *self_ = nullptr;
    detach();
}

void AppMenuCommands::attach() {
    std::weak_ptr<AppMenuCommands*> weak = self_;
    channel_.setMethodCallHandler([weak](MethodCall call) {
        auto self = weak.lock();
        if (!self || !*self) return answer(MethodNotImplemented{});
        return answer((*self)->handle(call));
    });
}

void AppMenuCommands::detach() { channel_.setMethodCallHandler({}); }

// Known commands report success even when they do nothing, for instance a toggle with no record or
// a route without a leading slash; only an unknown name is reported as not implemented.
MethodResult AppMenuCommands::handle(const MethodCall& call) {
    const QString& method = call.method;
    if (method == QStringLiteral("navigate")) {
        const auto route = call.arguments.toString();
        if (route && route->startsWith(QLatin1Char('/'))) {
            if (onNavigate_) onNavigate_(*route);
        } else {
            qInfo().noquote() << QStringLiteral("[AppMenu] Ignoring navigate to ") + channelValueText(call.arguments);
        }
        return MethodSuccess{};
    }
    if (method == QStringLiteral("back")) {
        if (onBack_) onBack_();
        return MethodSuccess{};
    }
    if (method == QStringLiteral("togglePlayPause")) {
        // Asked at the time of the call, since the action depends on the current state: playing
        // gives pause, otherwise play.
        const auto record = nowPlaying_ ? nowPlaying_() : std::nullopt;
        if (record && remote_) {
            remote_->submit(TransportIntent{record->isPlaying ? TransportAction::pause : TransportAction::play});
        }
        return MethodSuccess{};
    }
    if (method == QStringLiteral("nextEpisode")) {
        if (remote_) remote_->submit(EpisodeStepIntent{EpisodeStep::next});
        return MethodSuccess{};
    }
    // Unknown to App: the host sees the call as not implemented.
    qInfo().noquote() << QStringLiteral("AppMenu: no handler for ") + method;
    return MethodNotImplemented{};
}

const Provider<std::shared_ptr<NowPlayingPublisher>> nowPlayingPublisherProvider{
    "nowPlayingPublisherProvider", &makeNowPlayingPublisher};

}  // namespace tavro
