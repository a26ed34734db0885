/*
 * Switches the player's window in and out of full screen and reports that state as text for
 * diagnostics. The controller never sets its own state from a toggle: it asks the backend to act,
 * and `isFullscreen` changes only when `republish` reads the window's signal, which needs `attach`
 * first. What the controller works with sits in a shared `State`, so that a toggle waiting for its
 * answer can outlive it.
 */
#include "player/core/player/fullscreen_controller.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QWindow>

namespace tavro {

std::vector<std::pair<QString, QString>> FullscreenReport::rows() const {
    return {{QStringLiteral("Route"), QStringLiteral("osWindow")},
            {QStringLiteral("Ready"), ready ? QStringLiteral("yes") : QStringLiteral("no")}};
}

QString FullscreenReport::toString() const {
    auto flag = [](std::optional<bool> v) {
        return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
    };
    auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("FullscreenReport(mode: osWindow, ready: ") + boolText(ready) +
           QStringLiteral(", mediaElementBound: ") + boolText(mediaElementBound) + QStringLiteral(", demoted: ") +
           boolText(demoted) + QStringLiteral(", lastFailure: ") + lastFailure.value_or(QStringLiteral("null")) +
           QStringLiteral(", documentFullscreenEnabled: ") + flag(documentFullscreenEnabled) +
           QStringLiteral(", videoElementFullscreenSupported: ") + flag(videoElementFullscreenSupported) + u')';
}

QStringList fullscreenReportLines(const std::optional<FullscreenReport>& report) {
    if (!report) return {};
    QStringList lines{QStringLiteral("Fullscreen:")};
    // A ready report gives "Fullscreen:", "  Route: osWindow" and "  Ready: yes".
    for (const auto& [label, value] : report->rows()) lines << QStringLiteral("  ") + label + QStringLiteral(": ") + value;
    return lines;
}

void FullscreenReportSignal::set(std::optional<FullscreenReport> value) {
    if (value_ == value) return;
    value_ = std::move(value);
    Q_EMIT changed();
}

FullscreenReportSignal& fullscreenReportSignal() {
    static FullscreenReportSignal instance;
    return instance;
}

NativeFullscreenBackend NativeFullscreenBackend::forWindow(QWindow* window) {
    // The backend may be kept longer than the window. The guarded pointer turns null when the
    // window is destroyed, and entering or leaving then does nothing.
    QPointer<QWindow> target(window);
    return NativeFullscreenBackend{
        [target] {
            if (target) target->showFullScreen();
        },
        [target] {
            if (target) target->showNormal();
        },
        [target]() -> QCoro::Task<bool> {
            // Thrown inside the coroutine, so it surfaces at the `co_await` in `toggle`, which
            // then uses the last known state.
            if (!target) throw std::runtime_error("the player window is gone");
            co_return target->visibility() == QWindow::FullScreen;
        },
    };
}

FullscreenController::FullscreenController(FullscreenSignal signal, NativeFullscreenBackend backend, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
    state_->signal = std::move(signal);
    state_->backend = std::move(backend);
}

FullscreenController::~FullscreenController() {
    dispose();
}

void FullscreenController::attach() {
    if (state_->attached || state_->disposed) return;
    state_->attached = true;
    QPointer<FullscreenController> self(this);
    state_->unsubscribe = state_->signal.listen([self](bool) {
        if (self) self->republish();
    });
    // Takes over the value the signal already has, so a window that is in full screen before the
    // controller attaches is shown as such.
    republish();
}

void FullscreenController::republish() {
    const bool value = state_->signal.value();
    if (state_->isFullscreen == value) return;
    state_->isFullscreen = value;
    Q_EMIT isFullscreenChanged(value);
}

QCoro::Task<void> FullscreenController::toggle() {
    // From the first suspension on, the controller may be destroyed. This copy keeps the state
    // alive, and nothing below touches a member through `this`.
    auto state = state_;
    bool inFullScreen = state->isFullscreen;
    std::exception_ptr failure;
    try {
        // A lambda coroutine reads its captures through the function object, which must therefore
        // live until the answer is there; this local copy does.
        auto query = state->backend.isFullScreen;
        inFullScreen = co_await query();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[NativeFullscreen] Failed to read window state: ") +
                                    describeException(failure);
        inFullScreen = state->isFullscreen;
    }
    // Checked after the wait, because `dispose` may have run in the meantime; the window is then
    // left as it is.
    if (state->disposed) co_return;
    if (inFullScreen)
        state->backend.exit();
    else
        state->backend.enter();
}

void FullscreenController::exit() {
    if (!state_->disposed) state_->backend.exit();
}

FullscreenReport FullscreenController::report() const {
    FullscreenReport report;
    report.ready = available();
    return report;
}

void FullscreenController::dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    // The member is emptied before the cancel function runs, and the flag above is set already, so
    // a nested or repeated `dispose` cannot cancel twice.
    if (state_->unsubscribe) std::exchange(state_->unsubscribe, {})();
}

}  // namespace tavro
