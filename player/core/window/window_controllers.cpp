/*
 * Restores the window's frame at start, saves it after changes, and seeds the full-screen and
 * maximized signals. Changes go through schedule(), which delays the save; flush() brings a
 * waiting save forward when the window closes, and closeWork() lets others wait for that. While a
 * player session holds a pause, nothing is saved. Because save() suspends several times, it checks
 * the pause state again before it writes.
 */
#include "player/core/window/window_controllers.h"
#include "player/core/window/window_log.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

}  // namespace

// This signal and the two below are created on first use and not deleted, so they can still be
// used while other statics are destroyed at exit.
WindowSignal& windowFullscreenSignal() {
    static auto* signal = new WindowSignal;
    return *signal;
}

WindowSignal& windowMaximizedSignal() {
    static auto* signal = new WindowSignal;
    return *signal;
}

WindowSignal& windowButtonsHiddenSignal() {
    static auto* signal = new WindowSignal;
    return *signal;
}

// The window, store and timer factory are held by reference and must outlive the controller.
WindowGeometryController::WindowGeometryController(WindowController& window, WindowGeometryStore& store,
                                                   WorkAreaReader readWorkAreas, TimerFactory& timers,
                                                   std::chrono::milliseconds debounce)
    : window_(window), store_(store), readWorkAreas_(std::move(readWorkAreas)), timers_(timers), debounce_(debounce) {}

QCoro::Task<void> WindowGeometryController::restore() {
    // The minimum size has its own try block, so a failure there does not stop the frame from
    // being restored.
    try {
        co_await window_.setMinimumSize();
    } catch (...) {
        logWindowFailure(QStringLiteral("[WindowGeometry] Failed to set minimum size: "), std::current_exception());
    }
    try {
        const std::vector<WorkArea> areas = co_await readWorkAreas_();
        const std::optional<WindowGeometry> stored = store_.get();
        std::optional<QRectF> target;
        if (stored) {
            target = recoverOffscreenWindow(stored->bounds, areas);
        } else {
            target = defaultWindowRect(areas);
        }
        // With no target the window stays where the host put it.
        if (!target) co_return;
        co_await window_.setBounds(*target);
        // Maximizing comes last, so the stored frame is set on a window that is not yet maximized.
        if (stored && stored->maximized) co_await window_.maximize();
        qInfo().noquote() << QStringLiteral("[WindowGeometry] Restored %1,%2 %3x%4")
                                 .arg(target->x())
                                 .arg(target->y())
                                 .arg(target->width())
                                 .arg(target->height());
    } catch (...) {
        logWindowFailure(QStringLiteral("[WindowGeometry] Failed to restore window geometry: "), std::current_exception());
    }
}

void WindowGeometryController::schedule() {
    if (paused_) return;
    // Replacing the handle restarts the wait, so a burst of moves leads to one save after the last
    // of them.
    pending_ = timers_.singleShot(debounce_, [this] {
        // Cleared before the save starts, so that flush() does not take this timer for one still
        // waiting.
        pending_.reset();
        spawnGuarded(QStringLiteral("window geometry save"), save());
    });
}

QCoro::Task<void> WindowGeometryController::save() {
    if (paused_) co_return;
    // Remembered before the first suspension, to detect a pause that begins during the awaits
    // below.
    const int generation = generation_;
    try {
        if (co_await window_.isFullScreen()) co_return;
        WindowGeometry next;
        if (co_await window_.isMaximized()) {
            const std::optional<WindowGeometry> stored = store_.get();
            if (stored && stored->maximized) co_return;
            if (stored) {
                // Keeps the stored normal frame and marks it maximized. The current bounds are
                // those of the maximized window and would be useless for going back.
                next = stored->markedMaximized();
            } else {
                const std::vector<WorkArea> areas = co_await readWorkAreas_();
                const auto rect = defaultWindowRect(areas);
                if (!rect) co_return;
                next = WindowGeometry{*rect, true};
            }
        } else {
            next = WindowGeometry{co_await window_.getBounds(), false};
        }
        // The flag alone is not enough. If pause() and resume() both happen during the awaits,
        // paused_ is false again, but the generation has gone from, say, 4 to 5, and the frame
        // read earlier is dropped.
        if (paused_ || generation_ != generation) co_return;
        co_await store_.save(next);
        qInfo().noquote() << QStringLiteral("[WindowGeometry] Saved %1,%2 %3x%4%5")
                                 .arg(next.bounds.x())
                                 .arg(next.bounds.y())
                                 .arg(next.bounds.width())
                                 .arg(next.bounds.height())
                                 .arg(next.maximized ? QStringLiteral(" maximized") : QString());
    } catch (...) {
        logWindowFailure(QStringLiteral("[WindowGeometry] Failed to save window geometry: "), std::current_exception());
    }
}

QCoro::Task<void> WindowGeometryController::flush() {
    if (!pending_) co_return;
    // Drops the timer first, so the same change is not saved a second time.
    pending_.reset();
    co_await save();
}

void WindowGeometryController::onWindowClose() {
    Completer done;
    // Set before the flush is spawned, so closeWork() finds it. The copies share one completion.
    closing_ = done;
    spawnGuarded(QStringLiteral("window geometry flush"), [this, done]() -> QCoro::Task<void> {
        try {
            co_await flush();
        } catch (...) {
            // Completed on failure too, otherwise closeWork() would wait forever. The exception
            // then goes on to spawnGuarded.
            done.complete();
            throw;
        }
        done.complete();
    });
}

QCoro::Task<void> WindowGeometryController::closeWork() {
    if (!closing_) co_return;
    // A copy, since another close event may replace closing_ during the wait.
    const Completer done = *closing_;
    co_await done.future();
}

GeometryPauseToken WindowGeometryController::pause() {
    // The token's value means nothing; its address identifies the pause. After pauses A and B,
    // resume(A) does nothing and resume(B) ends the pause.
    auto token = std::make_shared<const int>(0);
    pauseToken_ = token;
    paused_ = true;
    ++generation_;
    pending_.reset();
    return token;
}

void WindowGeometryController::resume(const GeometryPauseToken& token) {
    // Clears the flag without scheduling a save, so the next save needs a new schedule() call.
    if (token && token == pauseToken_) paused_ = false;
}

QCoro::Task<void> WindowFullscreenController::seed() {
    try {
        // If the read fails, the signal keeps the value it had.
        signal_.set(co_await window_.isFullScreen());
    } catch (...) {
        logWindowFailure(QStringLiteral("[WindowFullscreen] Failed to read fullscreen state: "), std::current_exception());
    }
}

QCoro::Task<void> WindowMaximizedController::seed() {
    try {
        signal_.set(co_await window_.isMaximized());
    } catch (...) {
        logWindowFailure(QStringLiteral("[WindowMaximized] Failed to read maximized state: "), std::current_exception());
    }
}

}  // namespace tavro
