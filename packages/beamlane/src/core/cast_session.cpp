/*
 * Guards the state changes of a cast session and publishes its state, position, duration and
 * volume as signals. Values are stored at once, while the signals are posted to the event loop, so
 * a handler never runs inside the call that caused it. A session relays its state machine's signal
 * as its own, and disposing the session disposes the machine too.
 */
#include "packages/beamlane/src/core/cast_session.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include <QMetaObject>

namespace beamlane {

QString name(SessionState state) {
    switch (state) {
        case SessionState::disconnected: return QStringLiteral("disconnected");
        case SessionState::connecting: return QStringLiteral("connecting");
        case SessionState::connected: return QStringLiteral("connected");
        case SessionState::loading: return QStringLiteral("loading");
        case SessionState::playing: return QStringLiteral("playing");
        case SessionState::paused: return QStringLiteral("paused");
        case SessionState::buffering: return QStringLiteral("buffering");
        case SessionState::idle: return QStringLiteral("idle");
    }
    return {};
}

QString toString(SessionState state) { return QStringLiteral("SessionState.") + name(state); }

namespace {

using S = SessionState;

// Lists the moves between different states, leaving out those to disconnected, which
// canTransitionTo() allows itself. A session in connecting, for example, must pass through
// connected before it can reach loading.
bool allowed(S from, S to) {
    switch (from) {
        case S::disconnected: return to == S::connecting;
        case S::connecting: return to == S::connected;
        case S::connected: return to == S::loading;
        case S::loading: return to == S::playing || to == S::buffering || to == S::paused || to == S::idle;
        case S::playing: return to == S::paused || to == S::buffering || to == S::idle || to == S::loading;
        case S::paused: return to == S::playing || to == S::idle || to == S::loading;
        case S::buffering: return to == S::playing || to == S::loading || to == S::paused;
        case S::idle: return to == S::loading || to == S::buffering || to == S::playing || to == S::paused;
    }
    return false;
}

// Publishes on a later turn; a posted call to a destroyed object is dropped.
template <typename Fn>
void later(QObject* self, Fn fn) {
    QMetaObject::invokeMethod(self, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

// Staying in the same state is not in the table: while playing, this answers false for playing,
// although transitionTo(playing) quietly returns.
bool SessionStateMachine::canTransitionTo(SessionState target) const {
    return target == SessionState::disconnected || allowed(state_, target);
}

void SessionStateMachine::transitionTo(SessionState target) {
    if (target == state_) return;
    if (!canTransitionTo(target)) {
        throw CastStateError(QStringLiteral("Invalid transition from ") + toString(state_) + QStringLiteral(" to ") +
                             toString(target));
    }
    // The state moves even after dispose(); only the signal is held back. Each posted call carries
    // its own target, so two quick changes arrive as two signals with their own values.
    state_ = target;
    if (disposed_) return;
    later(this, [this, target] { Q_EMIT stateChanged(target); });
}

void SessionStateMachine::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Posted behind the changes already queued for this object, so those are delivered before the
    // closing signal.
    later(this, [this] { Q_EMIT stateStreamClosed(); });
}

CastSession::CastSession(CastDevice device, QObject* parent) : QObject(parent), device_(std::move(device)) {
    // Relayed directly: the machine already publishes on a later turn.
    QObject::connect(&machine_, &SessionStateMachine::stateChanged, this, &CastSession::stateChanged);
}

CastSession::~CastSession() = default;

void CastSession::updatePosition(std::chrono::milliseconds position) {
    // Kept even after dispose(), so lastReportedPosition() still follows late reports that are no
    // longer published.
    lastPosition_ = position;
    if (disposed_) return;
    later(this, [this, position] { Q_EMIT positionChanged(position); });
}

void CastSession::updateDuration(std::chrono::milliseconds duration) {
    if (disposed_) return;
    later(this, [this, duration] { Q_EMIT durationChanged(duration); });
}

void CastSession::updateVolume(double level) {
    if (disposed_) return;
    later(this, [this, level] { Q_EMIT volumeChanged(level); });
}

void CastSession::dispose() {
    if (disposed_) return;
    disposed_ = true;
    machine_.dispose();
    later(this, [this] { Q_EMIT streamsClosed(); });
}

}  // namespace beamlane
