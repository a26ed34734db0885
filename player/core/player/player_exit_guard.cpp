/*
 * Gives registered players a limited time to release before the application quits. Releases wait
 * in a map until onExitRequested starts them all; each then counts as pending work through track,
 * and the exit waits until none is left or the time is up. A window's close and a direct exit
 * request both take that path and then quit. The maps have no lock, so all calls belong on one
 * thread.
 */
#include "player/core/player/player_exit_guard.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace tavro {

void PlayerExitGuard::Registration::unregister() {
    // Does nothing once the guard is gone. Erasing an id that was already taken by an exit, or
    // never stored, is harmless too.
    if (auto guard = guard_.lock()) (*guard)->registrations_.erase(id_);
}

PlayerExitGuard::PlayerExitGuard(Clock& clock, TimerFactory& timers) : clock_(clock), timers_(timers) {}

PlayerExitGuard::~PlayerExitGuard() = default;

PlayerExitGuard& PlayerExitGuard::instance() {
    static PlayerExitGuard guard;
    return guard;
}

QCoro::Task<void> PlayerExitGuard::guarded(Release release) {
    std::exception_ptr failure;
    try {
        co_await release();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[PlayerExitGuard] Player release failed: ") + describeException(failure);
}

std::shared_ptr<PlayerExitGuard::Registration> PlayerExitGuard::registerRelease(Release release) {
    const int id = ++nextId_;
    // During an exit the map has already been emptied, so a late release runs at once and joins
    // the pending work the exit is waiting for.
    if (exiting_) {
        spawnGuarded(QStringLiteral("player release"), track(guarded(std::move(release))));
    } else {
        registrations_[id] = std::move(release);
    }
    return std::shared_ptr<Registration>(new Registration(self_, id));
}

QCoro::Task<void> PlayerExitGuard::track(QCoro::Task<void> work) {
    const int id = ++nextId_;
    Completer done;
    pending_[id] = done;
    // Shared between the watcher and this coroutine, as either frame may end first.
    auto failure = std::make_shared<std::exception_ptr>();
    // Runs now; the entry leaves the pending set when the work ends.
    auto watch = [](QCoro::Task<void> inner, std::weak_ptr<PlayerExitGuard*> guard, int id, Completer done,
                    std::shared_ptr<std::exception_ptr> failure) -> QCoro::Task<void> {
        // The lambda takes everything as parameters and captures nothing: a coroutine's frame
        // keeps its parameters, while captures would go away with the lambda object.
        try {
            co_await std::move(inner);
        } catch (...) {
            *failure = std::current_exception();
        }
        // Erased before completing, so an exit woken by this completer does not find the finished
        // entry still pending.
        if (auto g = guard.lock()) (*g)->pending_.erase(id);
        done.complete();
    };
    spawnGuarded(QStringLiteral("tracked player work"), watch(std::move(work), self_, id, done, failure));
    // Waits on the completer rather than the work itself, then passes the work's failure on to the
    // caller.
    co_await done.future();
    if (*failure) std::rethrow_exception(*failure);
}

QCoro::Task<void> PlayerExitGuard::onExitRequested() {
    exiting_ = true;
    // Moved out first, so a release that registers or unregisters cannot change the map during the
    // loop, and each release runs once.
    auto registrations = std::exchange(registrations_, {});
    for (auto& [id, release] : registrations)
        spawnGuarded(QStringLiteral("player release"), track(guarded(std::move(release))));

    const qint64 started = clock_.monotonicMs();
    const qint64 budget = std::chrono::milliseconds(releaseTimeout).count();
    // Loops because new work may be added during a wait, and that work is not in the round copied
    // below.
    while (!pending_.empty()) {
        // One budget covers all rounds: if the first takes 400 ms, the second gets 400 ms less.
        // The monotonic clock keeps changes of the system time out of it.
        const qint64 remaining = budget - (clock_.monotonicMs() - started);
        bool timedOut = remaining <= 0;
        if (!timedOut) {
            std::vector<Completer> round;
            for (const auto& [id, done] : pending_) round.push_back(done);
            auto waitAll = [](std::vector<Completer> all) -> QCoro::Task<void> {
                for (const auto& done : all) co_await done.future();
            };
            try {
                co_await withTimeout(waitAll(std::move(round)), std::chrono::milliseconds(remaining), timers_);
            } catch (const TimeoutError&) {
                timedOut = true;
            }
        }
        if (timedOut) {
            qWarning().noquote() << QStringLiteral("[PlayerExitGuard] Player release timed out; exiting anyway");
            break;
        }
    }
    // Registrations made after this point are stored again rather than released at once.
    exiting_ = false;
}

namespace {

// Holds the window's first close until the guard has run, then quits.
// Quitting closes every window again, and a window that refuses that close
// cancels the quit: once the players are released, closes go through.
class CloseRouter : public QObject {
public:
    // The window is the parent, so the router is deleted along with it.
    CloseRouter(QWindow* window, PlayerExitGuard& guard) : QObject(window), guard_(guard) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        if (released_) return QObject::eventFilter(watched, event);
        // Together with the true returned below, this keeps the window open while the players
        // release. Further closes in that time end here too, without starting a second exit.
        event->ignore();
        if (!started_) {
            started_ = true;
            // The window, and this router with it, may be destroyed during the wait. The guard is
            // therefore captured on its own, and the application still quits.
            QPointer<CloseRouter> self(this);
            PlayerExitGuard& guard = guard_;
            spawnGuarded(QStringLiteral("application exit"), [self, &guard]() -> QCoro::Task<void> {
                co_await guard.onExitRequested();
                if (self) self->released_ = true;
                QCoreApplication::quit();
            });
        }
        return true;
    }

private:
    PlayerExitGuard& guard_;
    bool started_ = false;
    bool released_ = false;
};

}  // namespace

// A null window is ignored. The new router belongs to the window, so no pointer is kept.
void routeCloseThroughExitGuard(QWindow* window, PlayerExitGuard& guard) {
    if (window) new CloseRouter(window, guard);
}

// Exits without a close event. The guard is captured by reference and must live until the task
// ends.
void requestApplicationExit(PlayerExitGuard& guard) {
    spawnGuarded(QStringLiteral("application exit"), [&guard]() -> QCoro::Task<void> {
        co_await guard.onExitRequested();
        QCoreApplication::quit();
    });
}

}  // namespace tavro
