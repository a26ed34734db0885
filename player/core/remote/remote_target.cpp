/*
 * Passes remote intents to the attached player screen and numbers the snapshots taken from it.
 * submit() picks the target attached at that moment and starts dispatch(), a coroutine that turns
 * the intent into calls on that target and logs what fails. The controller only borrows the
 * screen's pointer, so a screen has to detach itself before it goes away.
 */
#include "player/core/remote/remote_target.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

QString optionalText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

}  // namespace

QString remoteIntentText(const RemoteIntent& intent) {
    if (const auto* transport = std::get_if<TransportIntent>(&intent)) {
        switch (transport->action) {
        case TransportAction::play: return QStringLiteral("TransportIntent(play)");
        case TransportAction::pause: return QStringLiteral("TransportIntent(pause)");
        case TransportAction::stop: return QStringLiteral("TransportIntent(stop)");
        case TransportAction::seek:
            // A seek without a position is shown as 0 ms, which matches dispatch(), where it seeks
            // to the start.
            return QStringLiteral("TransportIntent(seek, %1 ms)").arg(transport->position.value_or(std::chrono::milliseconds(0)).count());
        }
    }
    if (const auto* volume = std::get_if<VolumeIntent>(&intent)) {
        return QStringLiteral("VolumeIntent(volume: %1, muted: %2)")
            .arg(volume->volume ? QString::number(*volume->volume) : QStringLiteral("null"),
                 volume->muted ? (*volume->muted ? QStringLiteral("true") : QStringLiteral("false"))
                               : QStringLiteral("null"));
    }
    if (const auto* track = std::get_if<TrackSelectionIntent>(&intent)) {
        return QStringLiteral("TrackSelectionIntent(%1, %2)")
            .arg(track->kind == TrackKind::audio ? QStringLiteral("audio") : QStringLiteral("subtitle"),
                 optionalText(track->id));
    }
    // The variant has four alternatives and the other three are handled above, so the episode step
    // is what remains.
    const auto& step = std::get<EpisodeStepIntent>(intent);
    return step.step == EpisodeStep::next ? QStringLiteral("EpisodeStepIntent(next)")
                                          : QStringLiteral("EpisodeStepIntent(previous)");
}

void RemoteTargetController::attachPlayer(RemotePlaybackTarget* screen) {
    if (attached_ == screen) return;
    attached_ = screen;
    notifyChanged();
}

void RemoteTargetController::detachPlayer(RemotePlaybackTarget* screen) {
    // If screen B attaches before screen A detaches, A's late call finds B here and leaves it in
    // place.
    if (!screen || attached_ != screen) return;
    attached_ = nullptr;
    notifyChanged();
}

void RemoteTargetController::notifyChanged() {
    if (!closed_) Q_EMIT changes();
}

std::optional<BridgePlaybackSnapshot> RemoteTargetController::snapshot() {
    if (!attached_) return std::nullopt;
    // The counter belongs to the controller, so numbers keep rising when the target changes; a
    // request without a target uses none up.
    return attached_->describe(++sequence_);
}

void RemoteTargetController::submit(const RemoteIntent& intent) {
    if (!attached_) {
        qInfo().noquote() << QStringLiteral("[RemoteControl] dropping ") + remoteIntentText(intent) +
                                 QStringLiteral(", no player attached");
        return;
    }
    spawnGuarded(QStringLiteral("remote intent"), dispatch(attached_, intent));
}

// The intent is taken by value because submit() returns while this coroutine may still be waiting,
// and the caller's reference may be gone by then.
QCoro::Task<void> RemoteTargetController::dispatch(RemotePlaybackTarget* target, RemoteIntent intent) {
    try {
        if (const auto* transport = std::get_if<TransportIntent>(&intent)) {
            switch (transport->action) {
            case TransportAction::play: co_await target->play(); break;
            case TransportAction::pause: co_await target->pause(); break;
            case TransportAction::stop: co_await target->stop(); break;
            case TransportAction::seek: {
                // The conversion to microseconds is implicit and exact: 1500 ms becomes 1,500,000.
                const std::chrono::microseconds position = transport->position.value_or(std::chrono::milliseconds(0));
                co_await target->seekToReal(position);
                break;
            }
            }
        } else if (const auto* volume = std::get_if<VolumeIntent>(&intent)) {
            // An absent field leaves that setting alone. When both are present the volume is
            // finished first, and if it throws, the mute change is not tried.
            if (volume->volume) co_await target->setVolume(*volume->volume);
            if (volume->muted) co_await target->setMuted(*volume->muted);
        } else if (const auto* track = std::get_if<TrackSelectionIntent>(&intent)) {
            const auto kind = track->kind;
            const auto id = track->id;
            co_await target->selectTrack(kind, id);
        } else {
            co_await target->stepEpisode(std::get<EpisodeStepIntent>(intent).step);
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[RemoteControl] dispatch failed: ") + QString::fromUtf8(error.what());
    }
}

const Provider<std::shared_ptr<RemoteTargetController>> remoteTargetControllerProvider{
    "remoteTargetControllerProvider", [](Ref) { return std::make_shared<RemoteTargetController>(); }};

}  // namespace tavro
