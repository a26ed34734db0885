#pragma once

// The state of a cast session and the base every protocol session builds on.
//
// Streams are Qt signals delivered a loop turn after the change, to the
// receivers connected by then, in the order they connected. What was published before dispose() still arrives, then the
// closing signal; nothing is published afterwards.
#include "packages/beamlane/src/core/cast_device.h"
#include "packages/beamlane/src/core/cast_media.h"

#include "player/foundation/async/clock.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace beamlane {

enum class SessionState { disconnected, connecting, connected, loading, playing, paused, buffering, idle };

// "loading" and so on.
QString name(SessionState state);
// "SessionState.loading" and so on.
QString toString(SessionState state);

class SessionStateMachine : public QObject {
    Q_OBJECT
public:
    explicit SessionStateMachine(QObject* parent = nullptr) : QObject(parent) {}

    SessionState state() const { return state_; }
    // Disconnected is always allowed; everything else follows the table.
    bool canTransitionTo(SessionState target) const;
    // Nothing happens for the current state; a forbidden change throws
    // CastStateError "Invalid transition from SessionState.x to SessionState.y".
    void transitionTo(SessionState target);
    // Ends the stream: nothing is published afterwards.
    void dispose();
    bool isDisposed() const { return disposed_; }

Q_SIGNALS:
    void stateChanged(beamlane::SessionState state);
    void stateStreamClosed();

private:
    SessionState state_ = SessionState::disconnected;
    bool disposed_ = false;
};

// What a protocol session can be given in place of the real clock, timers
// and local-address choice (tests give a FakeClock and 127.0.0.1).
struct CastSessionEnvironment {
    tavro::TimerFactory* timers = nullptr;
    tavro::Clock* clock = nullptr;
    // The address the session's media proxy listens on, for a receiver's address.
    std::function<std::optional<QString>(const std::optional<QString>&)> proxyAddress;

    tavro::TimerFactory& timerFactory() const { return timers ? *timers : tavro::TimerFactory::system(); }
    tavro::Clock& clockOrSystem() const { return clock ? *clock : tavro::Clock::system(); }
};

class CastSession : public QObject {
    Q_OBJECT
public:
    explicit CastSession(CastDevice device, QObject* parent = nullptr);
    ~CastSession() override;

    virtual QCoro::Task<void> connect() = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<void> loadMedia(CastMedia media) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(std::chrono::milliseconds position) = 0;
    // None turns subtitles off.
    virtual QCoro::Task<void> setSubtitle(std::optional<CastSubtitle> subtitle) = 0;

    const CastDevice& device() const { return device_; }
    SessionState state() const { return machine_.state(); }
    SessionStateMachine& stateMachine() { return machine_; }
    std::chrono::milliseconds lastReportedPosition() const { return lastPosition_; }

    // Closes the position, duration and volume streams and the state stream.
    // Protocol sessions do their own clean-up first, then call this.
    virtual void dispose();

Q_SIGNALS:
    void stateChanged(beamlane::SessionState state);
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void volumeChanged(double level);
    void streamsClosed();

protected:
    void updatePosition(std::chrono::milliseconds position);
    void updateDuration(std::chrono::milliseconds duration);
    void updateVolume(double level);

private:
    CastDevice device_;
    SessionStateMachine machine_;
    std::chrono::milliseconds lastPosition_{0};
    bool disposed_ = false;
};

}  // namespace beamlane

Q_DECLARE_METATYPE(beamlane::SessionState)
