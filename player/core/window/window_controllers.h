#pragma once

// Controllers that follow the main window: the geometry controller (restore
// at start, save after moves and resizes), and the two that keep the
// full-screen and maximized signals current.
#include "player/core/window/window_channel.h"
#include "player/core/window/window_geometry.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// A process-wide boolean of the main window, false until set.
class WindowSignal : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY changed)
public:
    bool value() const { return value_; }
    void set(bool value) {
        if (value_ == value) return;
        value_ = value;
        Q_EMIT changed(value);
    }

Q_SIGNALS:
    void changed(bool value);

private:
    bool value_ = false;
};

WindowSignal& windowFullscreenSignal();
WindowSignal& windowMaximizedSignal();
WindowSignal& windowButtonsHiddenSignal();

using WorkAreaReader = std::function<QCoro::Task<std::vector<WorkArea>>()>;

// Identity of a pause of geometry saving; only the latest one resumes it.
using GeometryPauseToken = std::shared_ptr<const int>;

class WindowGeometryController final : public WindowEventListener {
public:
    static constexpr std::chrono::milliseconds defaultDebounce{500};

    WindowGeometryController(WindowController& window, WindowGeometryStore& store, WorkAreaReader readWorkAreas,
                             TimerFactory& timers = TimerFactory::system(),
                             std::chrono::milliseconds debounce = defaultDebounce);

    // Minimum size, then the stored frame (recovered when off every screen)
    // or the default one; maximizes when it was maximized. Never fails.
    QCoro::Task<void> restore();

    void onWindowMove() override { schedule(); }
    void onWindowResize() override { schedule(); }
    // Writes a pending save at once; the host's close waits for it
    // (closeWork).
    void onWindowClose() override;

    // Runs a pending save now and waits for it; nothing when none is pending.
    QCoro::Task<void> flush();
    // Ends when the flush started by the last close request has ended.
    QCoro::Task<void> closeWork();

    GeometryPauseToken pause();
    void resume(const GeometryPauseToken& token);

    bool paused() const { return paused_; }
    bool savePending() const { return pending_ != nullptr; }

private:
    void schedule();
    QCoro::Task<void> save();

    WindowController& window_;
    WindowGeometryStore& store_;
    WorkAreaReader readWorkAreas_;
    TimerFactory& timers_;
    std::chrono::milliseconds debounce_;
    std::unique_ptr<Timer> pending_;
    bool paused_ = false;
    GeometryPauseToken pauseToken_;
    int generation_ = 0;
    std::optional<Completer> closing_;
};

class WindowFullscreenController final : public WindowEventListener {
public:
    WindowFullscreenController(WindowController& window, WindowSignal& signal) : window_(window), signal_(signal) {}
    QCoro::Task<void> seed();
    void onWindowEnterFullScreen() override { signal_.set(true); }
    void onWindowLeaveFullScreen() override { signal_.set(false); }

private:
    WindowController& window_;
    WindowSignal& signal_;
};

class WindowMaximizedController final : public WindowEventListener {
public:
    WindowMaximizedController(WindowController& window, WindowSignal& signal) : window_(window), signal_(signal) {}
    QCoro::Task<void> seed();
    void onWindowMaximize() override { signal_.set(true); }
    void onWindowUnmaximize() override { signal_.set(false); }

private:
    WindowController& window_;
    WindowSignal& signal_;
};

}  // namespace tavro
