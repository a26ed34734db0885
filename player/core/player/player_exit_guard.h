#pragma once

// Makes an application exit wait, at most 3 s, until every open player has
// been released, so that engines shut down and server sessions end before
// the process does.
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QWindow;

namespace tavro {

class PlayerExitGuard {
public:
    using Release = std::function<QCoro::Task<void>()>;
    static constexpr std::chrono::seconds releaseTimeout{3};

    class Registration {
    public:
        void unregister();

    private:
        friend class PlayerExitGuard;
        Registration(std::weak_ptr<PlayerExitGuard*> guard, int id) : guard_(std::move(guard)), id_(id) {}
        std::weak_ptr<PlayerExitGuard*> guard_;
        int id_;
    };

    explicit PlayerExitGuard(Clock& clock = Clock::system(), TimerFactory& timers = TimerFactory::system());
    ~PlayerExitGuard();
    PlayerExitGuard(const PlayerExitGuard&) = delete;
    PlayerExitGuard& operator=(const PlayerExitGuard&) = delete;

    // The process's guard.
    static PlayerExitGuard& instance();

    // Keeps `release` for an exit. During an exit it runs at once and the
    // exit waits for it.
    std::shared_ptr<Registration> registerRelease(Release release);
    // Makes an exit wait for `work`; the answer completes (or fails) with it.
    QCoro::Task<void> track(QCoro::Task<void> work);
    // Releases every registered player and waits for all releases, at most
    // 3 s in all; then the exit may go on.
    QCoro::Task<void> onExitRequested();

    bool exiting() const { return exiting_; }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    QCoro::Task<void> guarded(Release release);

    Clock& clock_;
    TimerFactory& timers_;
    std::shared_ptr<PlayerExitGuard*> self_ = std::make_shared<PlayerExitGuard*>(this);
    std::map<int, Release> registrations_;
    std::map<int, Completer> pending_;
    int nextId_ = 0;
    bool exiting_ = false;
};

// Routes the window's close through the guard before the application quits
// (Qt has no asynchronous exit request): the first close is held, the guard
// releases the players, then the application quits.
void routeCloseThroughExitGuard(QWindow* window, PlayerExitGuard& guard = PlayerExitGuard::instance());
// The same for a quit command (the app menu's Quit).
void requestApplicationExit(PlayerExitGuard& guard = PlayerExitGuard::instance());

}  // namespace tavro
