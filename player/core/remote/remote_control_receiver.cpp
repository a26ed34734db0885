/*
 * Takes one request from a paired device through permission, classification, hand-over and answer.
 * PeerRemoteControlReceiver::handle asks the roster first, answers queries from the controller's
 * snapshot, and passes other commands through remoteIntentFromRequest and then routeRemoteIntent.
 * CurrentDeviceRoster fetches the merged roster for each call and forwards the question to it.
 * Each return in handle follows exactly one answer, which keeps the sender from waiting on a
 * request that was turned down.
 */
#include "player/core/remote/remote_control_receiver.h"

#include "player/core/logging/log_line.h"

#include <QDebug>

#include <chrono>

namespace tavro {

namespace {

constexpr quint32 kProtocolVersion = 1;

// Without a snapshot all three capabilities are reported as present; with one, the player's own
// are, for example {true, false, false}.
BridgeTargetCapabilities capabilitiesOf(const std::optional<BridgePlaybackSnapshot>& snapshot) {
    if (snapshot) return snapshot->capabilities;
    return BridgeTargetCapabilities{true, true, true};
}

}  // namespace

// The roster is a local value so that it stays in this coroutine's frame until the inner task is
// done; `current_` is not used after the wait.
QCoro::Task<std::vector<RemoteDeviceEntry>> CurrentDeviceRoster::entries() {
    MergedRoster roster = current_();
    co_return co_await roster.entries();
}

QCoro::Task<std::vector<RemoteDeviceEntry>> CurrentDeviceRoster::onlineEntries() {
    MergedRoster roster = current_();
    co_return co_await roster.onlineEntries();
}

QCoro::Task<bool> CurrentDeviceRoster::allows(QString nodeId) {
    MergedRoster roster = current_();
    co_return co_await roster.allows(nodeId);
}

// Each command type maps to one intent at compile time. A request type that no branch names ends
// in nullopt, which handle answers with Unsupported.
std::optional<RemoteControlIntent> remoteIntentFromRequest(const BridgeRemoteControlRequest& request) {
    using R = BridgeRemoteControlRequest;
    using std::chrono::milliseconds;
    return std::visit(
        [](const auto& command) -> std::optional<RemoteControlIntent> {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, R::Play>) {
                // RemoteIntent is itself a variant inside RemoteControlIntent, so it is named here
                // to select the outer alternative.
                return RemoteIntent(TransportIntent{TransportAction::play, std::nullopt});
            } else if constexpr (std::is_same_v<C, R::Pause>) {
                return RemoteIntent(TransportIntent{TransportAction::pause, std::nullopt});
            } else if constexpr (std::is_same_v<C, R::Stop>) {
                return RemoteIntent(TransportIntent{TransportAction::stop, std::nullopt});
            } else if constexpr (std::is_same_v<C, R::Seek>) {
                // The position arrives in milliseconds and is made signed for chrono: 90'500
                // becomes 90'500 ms.
                return RemoteIntent(
                    TransportIntent{TransportAction::seek, milliseconds(static_cast<qint64>(command.positionMs))});
            } else if constexpr (std::is_same_v<C, R::SetVolume>) {
                // Level and mute share one intent; the half a command does not mention stays
                // empty, so setting the level says nothing about mute, and the reverse.
                return RemoteIntent(VolumeIntent{static_cast<double>(command.level), std::nullopt});
            } else if constexpr (std::is_same_v<C, R::SetMute>) {
                return RemoteIntent(VolumeIntent{std::nullopt, command.muted});
            } else if constexpr (std::is_same_v<C, R::SelectAudioTrack>) {
                return RemoteIntent(TrackSelectionIntent{TrackKind::audio, command.id});
            } else if constexpr (std::is_same_v<C, R::SelectSubtitleTrack>) {
                // The id may be empty, and is passed on as it is.
                return RemoteIntent(TrackSelectionIntent{TrackKind::subtitle, command.id});
            } else if constexpr (std::is_same_v<C, R::NextEpisode>) {
                return RemoteIntent(EpisodeStepIntent{EpisodeStep::next});
            } else if constexpr (std::is_same_v<C, R::PreviousEpisode>) {
                return RemoteIntent(EpisodeStepIntent{EpisodeStep::previous});
            } else if constexpr (std::is_same_v<C, R::LoadContent>) {
                // The source is still open here; routeRemoteIntent fills it in.
                return LoadContentIntent{command.value, std::nullopt};
            } else {
                return std::nullopt;  // Hello, GetState
            }
        },
        request.value);
}

void routeRemoteIntent(RemoteControlIntent intent, const std::vector<SourceId>& sources, InstanceIdOf instanceIdOf,
                       const std::shared_ptr<RemoteTargetController>& controller) {
    if (auto* direct = std::get_if<RemoteIntent>(&intent)) {
        // Without a controller the intent is dropped without a log line.
        if (controller) controller->submit(*direct);
        return;
    }
    LoadContentIntent load = std::get<LoadContentIntent>(intent);
    // Guards the call to front() below, which needs at least one source.
    if (sources.empty()) return;
    std::optional<SourceId> chosen;
    const auto& named = load.request.serverInstanceId;
    // With sources one and two, where only two has the id inst-2, a request naming inst-2 gets
    // two. A source without an id gives an empty optional, which never equals a name.
    if (named && instanceIdOf)
        for (const SourceId& source : sources)
            if (instanceIdOf(source) == *named) {
                chosen = source;
                break;
            }
    // A request that names no server takes the first source silently; only a name that found no
    // match is logged.
    if (!chosen) {
        chosen = sources.front();
        if (named)
            logLine(QStringLiteral("[LoadContentNavigation] No local instance matches the named server ") + *named +
                    QStringLiteral(", using ") + chosen->value);
    }
    load.instanceSourceId = chosen->value;
    if (controller) controller->submitLoadContent(load);
}

QCoro::Task<void> PeerRemoteControlReceiver::handle(BridgeInboundControlRequest request) {
    // Only copies are used past the wait: the receiver may go meanwhile.
    const auto roster = deps_.roster;
    const auto respond = deps_.respond;
    const auto controller = deps_.controller;
    const QString deviceName = deps_.deviceName;
    const auto instancesOf = deps_.instancesOf;
    const auto instanceIdOf = deps_.instanceIdOf;
    // Capturing `request` by reference holds across the waits, because it is a by-value parameter
    // and so lives in this coroutine's frame.
    auto answer = [respond, &request](BridgeRemoteControlResponse response) {
        if (respond) respond(request.requestId, response);
    };
    // Asks the controller anew at each call, so the result can differ before and after a wait.
    // Without a controller it counts as no player.
    auto takeSnapshot = [controller] { return controller ? controller->snapshot() : std::nullopt; };

    // Only a yes from the roster changes this: no roster, a no and an exception all lead to the
    // refusal below.
    bool allowed = false;
    if (roster) {
        try {
            const QString sender = request.peerId;
            allowed = co_await roster->allows(sender);
        } catch (...) {
            allowed = false;
        }
    }
    if (!allowed) {
        logLine(QStringLiteral("[RemoteControl] refused ") + request.peerId);
        answer(BridgeRemoteControlResponse::NotAuthorized{});
        co_return;
    }

    using R = BridgeRemoteControlRequest;
    if (request.request.is<R::Hello>()) {
        answer(BridgeRemoteControlResponse::Welcome{deviceName, kProtocolVersion, capabilitiesOf(takeSnapshot())});
        co_return;
    }
    if (request.request.is<R::GetState>()) {
        // Taken once for both the check and the answer, so the state sent is the one that was
        // found present.
        auto state = takeSnapshot();
        if (state)
            answer(BridgeRemoteControlResponse::State{*state});
        else
            answer(BridgeRemoteControlResponse::NotPlaying{});
        co_return;
    }
    auto intent = remoteIntentFromRequest(request.request);
    if (!intent) {
        answer(BridgeRemoteControlResponse::Unsupported{});
        co_return;
    }
    // Only player intents need something playing; a LoadContent goes on without a player, since it
    // may be what starts one.
    if (std::holds_alternative<RemoteIntent>(*intent) && !takeSnapshot()) {
        answer(BridgeRemoteControlResponse::NotPlaying{});
        co_return;
    }
    // A LoadContent opens the item through an own server that lists the
    // sender; with none, this device has nothing to open it with, and says
    // so rather than accepting what it cannot do.
    std::vector<SourceId> sources;
    // For player intents `sources` stays empty, which routeRemoteIntent does not look at for them.
    // If `instancesOf` is not set, a LoadContent finds no source and is answered with Unsupported.
    if (std::holds_alternative<LoadContentIntent>(*intent)) {
        const QString sender = request.peerId;
        if (instancesOf) sources = co_await instancesOf(sender);
        if (sources.empty()) {
            logLine(QStringLiteral("[LoadContentNavigation] No instance lists ") + sender +
                    QStringLiteral(", dropping LoadContent"));
            answer(BridgeRemoteControlResponse::Unsupported{});
            co_return;
        }
    }
    // Handed on before the answer (a command reaches the player now).
    routeRemoteIntent(std::move(*intent), sources, instanceIdOf, controller);
    // Tells the sender that the command was handed on, not that the player has carried it out.
    answer(BridgeRemoteControlResponse::Accepted{});
}

}  // namespace tavro
