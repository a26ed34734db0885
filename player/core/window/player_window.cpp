/*
 * Fits the window to the playing video and puts its old frame back after the last sizer leaves.
 * Video parameters arrive through bindVideoParams and start fit, which sets the aspect lock and
 * then the bounds; maximizing or entering full screen lifts the lock for the time being. Sizers
 * join one shared session on attach and leave it on detach or destruction. The session snapshots
 * the bounds when it becomes active and defers the restore, so a sizer that joins in between keeps
 * it going. State can change while a coroutine waits, so the session and fit check again before
 * they act.
 */
#include "player/core/window/player_window.h"
#include "player/core/window/window_log.h"

#include "player/core/window/desktop_window.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QPointer>
#include <QQuickWindow>

#include <cmath>

namespace tavro {

namespace {

// The QPointer turns null when the window is destroyed, so runAfterCurrentFrame then throws
// instead of using a dead pointer.
QPointer<QQuickWindow>& frameWindowSlot() {
    static QPointer<QQuickWindow> window;
    return window;
}

}  // namespace

QCoro::Task<void> NoopPlayerWindowSizer::attach() { co_return; }
QCoro::Task<void> NoopPlayerWindowSizer::detach() { co_return; }

void setFrameWindow(QQuickWindow* window) { frameWindowSlot() = window; }

void runAfterCurrentFrame(std::function<void()> callback) {
    QQuickWindow* window = frameWindowSlot();
    if (!window) throw std::runtime_error("no window draws frames");
    // The slot needs its own connection handle to disconnect itself after one run, but connect
    // returns the handle only after the lambda is made, hence the shared cell.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::afterAnimating, window, [connection, callback] {
        QObject::disconnect(*connection);
        callback();
    });
    // An idle scene draws no frames, so without this request the callback could wait indefinitely.
    window->requestUpdate();
}

std::optional<double> videoAspectOf(const VideoParams& p) {
    // Display size wins because pixels need not be square: 1024x576 shown from a stored 720x576
    // gives 1.78, not 1.25.
    if (p.dw && p.dh && *p.dw >= 1 && *p.dh >= 1) {
        return double(*p.dw) / double(*p.dh);
    }
    if (p.w && p.h && *p.w >= 1 && *p.h >= 1) return double(*p.w) / double(*p.h);
    if (p.aspect && *p.aspect > 0) return *p.aspect;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

PlayerWindowSession::PlayerWindowSession(WindowController& window, WindowGeometryController& geometry, Defer defer,
                                         TimerFactory& timers, std::chrono::milliseconds fullscreenExitTimeout)
    : window_(window),
      geometry_(geometry),
      defer_(std::move(defer)),
      timers_(timers),
      fullscreenExitTimeout_(fullscreenExitTimeout) {}

QCoro::Task<void> PlayerWindowSession::join(const PlayerWindowSizer* sizer) {
    members_.insert(sizer);
    // Raised even when the session is already active, so that an end still pending from an earlier
    // leave sees a different generation and gives up.
    ++generation_;
    if (active_) co_return;
    // Set before the first wait, so a second sizer joining meanwhile does not take another
    // snapshot. Saving is paused before the bounds are read for the same reason: nothing may slip
    // in between.
    active_ = true;
    pauseToken_ = geometry_.pause();
    try {
        snapshot_ = co_await window_.getBounds();
    } catch (...) {
        snapshot_.reset();
        logWindowFailure(QStringLiteral("[PlayerWindowSession] Failed to snapshot window bounds: "), std::current_exception());
    }
}

void PlayerWindowSession::leave(const PlayerWindowSizer* sizer) {
    const bool wasMember = members_.erase(sizer) > 0;
    if (!wasMember || !members_.empty() || !active_) return;
    // If this leave makes the generation 2 and a new sizer joins, it becomes 3 and the deferred
    // end for 2 does nothing. The session stays active and keeps its first snapshot, not the
    // video-shaped bounds.
    const int generation = ++generation_;
    auto run = [this, generation] { spawnGuarded(QStringLiteral("player window session end"), endUnlessRejoined(generation)); };
    try {
        defer_(run);
    } catch (...) {
        logWindowFailure(QStringLiteral("[PlayerWindowSession] Failed to defer session end: "), std::current_exception());
        // Without a window to draw a frame the default defer throws; ending at once still lifts
        // the lock and resumes geometry saving.
        run();
    }
}

QCoro::Task<void> PlayerWindowSession::endUnlessRejoined(int generation) {
    if (overtaken(generation)) co_return;
    bool fullScreen = false;
    try {
        fullScreen = co_await window_.isFullScreen();
    } catch (...) {
        logWindowFailure(QStringLiteral("[PlayerWindowSession] Failed to check fullscreen: "), std::current_exception());
    }
    if (fullScreen) co_await awaitFullscreenExit();
    if (overtaken(generation)) co_return;
    try {
        // Ratio 0 lifts the lock before the old frame, which may have another shape, is set. The
        // frame is skipped while the window is maximized or still in full screen, and when no
        // snapshot could be taken.
        co_await window_.setAspectRatio(0);
        bool busy = co_await window_.isMaximized();
        if (!busy) busy = co_await window_.isFullScreen();
        if (overtaken(generation)) co_return;
        if (snapshot_ && !busy) co_await window_.setBounds(*snapshot_);
    } catch (...) {
        logWindowFailure(QStringLiteral("[PlayerWindowSession] Failed to restore window: "), std::current_exception());
    }
    if (overtaken(generation)) co_return;
    end();
}

QCoro::Task<void> PlayerWindowSession::awaitFullscreenExit() {
    Completer exit;
    fullscreenExit_ = exit;
    // Copies of the completer share one state, so either the leave event or this timer ends the
    // wait; a missing event cannot hold up the session's end for good.
    auto timer = timers_.singleShot(fullscreenExitTimeout_, [exit] { exit.complete(); });
    co_await exit.future();
    timer.reset();
    // A later wait may have put its own completer in the slot, and that one must stay.
    if (fullscreenExit_ && *fullscreenExit_ == exit) fullscreenExit_.reset();
}

void PlayerWindowSession::onWindowLeaveFullScreen() {
    if (fullscreenExit_ && !fullscreenExit_->isCompleted()) fullscreenExit_->complete();
}

void PlayerWindowSession::end() {
    active_ = false;
    snapshot_.reset();
    const GeometryPauseToken token = std::move(pauseToken_);
    pauseToken_.reset();
    geometry_.resume(token);
}

// ---------------------------------------------------------------------------

NativePlayerWindowSizer::NativePlayerWindowSizer(std::unique_ptr<WindowController> window, PlayerWindowSession& session,
                                                 WorkAreaReader readWorkAreas, std::function<void()> onDispose)
    : window_(std::move(window)),
      session_(session),
      readWorkAreas_(std::move(readWorkAreas)),
      onDispose_(std::move(onDispose)) {}

// Clearing the flag first tells suspended coroutines not to touch the members. A sizer destroyed
// without detach still leaves the session and runs the dispose callback here; after detach both
// are skipped.
NativePlayerWindowSizer::~NativePlayerWindowSizer() {
    *alive_ = false;
    QObject::disconnect(paramsConnection_);
    QObject::disconnect(errorConnection_);
    if (attached_) session_.leave(this);
    if (!disposed_ && onDispose_) onDispose_();
}

QCoro::Task<void> NativePlayerWindowSizer::attach() {
    if (attached_) co_return;
    attached_ = true;
    lastAspect_.reset();
    lockedAspect_.reset();
    suspended_ = false;
    co_await session_.join(this);
}

QCoro::Task<void> NativePlayerWindowSizer::detach() {
    QObject::disconnect(paramsConnection_);
    QObject::disconnect(errorConnection_);
    lastAspect_.reset();
    lockedAspect_.reset();
    if (attached_) {
        attached_ = false;
        session_.leave(this);
    }
    if (!disposed_) {
        // Marked before the call, so a repeated detach or the destructor does not run the callback
        // again.
        disposed_ = true;
        if (onDispose_) onDispose_();
    }
    co_return;
}

// Binding replaces the earlier stream; null only unbinds.
void NativePlayerWindowSizer::bindVideoParams(VideoParamsStream* stream) {
    QObject::disconnect(paramsConnection_);
    QObject::disconnect(errorConnection_);
    if (!stream) return;
    std::weak_ptr<bool> alive = alive_;
    paramsConnection_ = QObject::connect(stream, &VideoParamsStream::params, stream, [this, alive](const VideoParams& p) {
        if (alive.expired()) return;
        spawnGuarded(QStringLiteral("player window fit"), fit(p));
    });
    errorConnection_ = QObject::connect(stream, &VideoParamsStream::failed, stream, [](const QString& error) {
        qWarning().noquote() << QStringLiteral("[PlayerWindowSizer] Video params stream error: ") + error;
    });
}

QCoro::Task<void> NativePlayerWindowSizer::fit(VideoParams params) {
    if (!attached_) co_return;
    const auto aspect = videoAspectOf(params);
    if (!aspect) co_return;
    // Small differences are no new shape: 1366x768 after 16:9 differs by about 0.001 and is
    // ignored, while 1.85 after 1.78 fits again.
    if (lastAspect_ && std::abs(*lastAspect_ - *aspect) < 0.01) co_return;
    // The coroutine keeps its own reference to the flag, so it can still read it once the sizer is
    // gone. Each new wait needs this check before any member is used.
    const std::shared_ptr<bool> alive = alive_;
    try {
        // Returning before lastAspect_ is set lets a later update with the same shape try again.
        if (co_await window_->isMaximized()) co_return;
        if (!*alive) co_return;
        if (co_await window_->isFullScreen()) co_return;
        if (!*alive) co_return;
        const QRectF bounds = co_await window_->getBounds();
        if (!*alive) co_return;
        const std::vector<WorkArea> areas = co_await readWorkAreas_();
        if (!*alive) co_return;
        const auto area = areaContaining(bounds, areas);
        if (!area) co_return;
        const QRectF fitted = fitToAspect(bounds, area->rect, *aspect);
        // The sizer may have been detached, or the window maximized, during the waits above.
        if (!attached_ || suspended_) co_return;
        std::optional<double> lock;
        // The fitted frame can miss the ratio. At 800x450 for ratio 2.0 it has 1.78, so no lock is
        // kept and 0 is sent.
        if (std::abs(fitted.width() / fitted.height() - *aspect) < 0.01) lock = *aspect;
        lastAspect_ = *aspect;
        lockedAspect_ = lock;
        // Caught separately so that a failed lock does not stop the resize below.
        try {
            co_await window_->setAspectRatio(lock.value_or(0));
        } catch (...) {
            logWindowFailure(QStringLiteral("[PlayerWindowSizer] Failed to set aspect lock: "), std::current_exception());
        }
        if (!*alive) co_return;
        co_await window_->setBounds(fitted);
    } catch (...) {
        logWindowFailure(QStringLiteral("[PlayerWindowSizer] Failed to fit window to video: "), std::current_exception());
    }
}

void NativePlayerWindowSizer::sendLock(double ratio, const char*) {
    auto* window = window_.get();
    std::shared_ptr<bool> alive = alive_;
    spawnGuarded(QStringLiteral("player window aspect lock"), [window, alive, ratio]() -> QCoro::Task<void> {
        if (!*alive) co_return;
        try {
            co_await window->setAspectRatio(ratio);
        } catch (...) {
            logWindowFailure(QStringLiteral("[PlayerWindowSizer] Failed to set aspect lock: "), std::current_exception());
        }
    });
}

// lockedAspect_ is kept while suspended, since unsuspend sends that same ratio again.
void NativePlayerWindowSizer::suspend() {
    suspended_ = true;
    if (attached_ && lockedAspect_) sendLock(0, "clear");
}

void NativePlayerWindowSizer::unsuspend() {
    suspended_ = false;
    if (attached_ && lockedAspect_) sendLock(*lockedAspect_, "restore");
}

}  // namespace tavro
