#pragma once

// The window follows playback: while a video plays the window takes the
// video's shape (inside its screen, never below the minimum size) and the
// host keeps that shape while the user resizes; when the last player goes,
// the window gets back the frame it had before. Meanwhile geometry saving is
// paused, so a video's shape never becomes the remembered window size.
#include "player/core/player/engine/engine_tracks.h"
#include "player/core/window/window_channel.h"
#include "player/core/window/window_controllers.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QQuickWindow;

namespace tavro {

// The engine's stream of video parameters.
class VideoParamsStream : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void params(const tavro::VideoParams& params);
    void failed(const QString& error);
};

class PlayerWindowSizer {
public:
    virtual ~PlayerWindowSizer() = default;
    virtual QCoro::Task<void> attach() = 0;
    virtual QCoro::Task<void> detach() = 0;
    virtual void bindVideoParams(VideoParamsStream* stream) = 0;
};

// Used when there is no managed window: playback never touches it.
class NoopPlayerWindowSizer final : public PlayerWindowSizer {
public:
    QCoro::Task<void> attach() override;
    QCoro::Task<void> detach() override;
    void bindVideoParams(VideoParamsStream*) override {}
};

class NativePlayerWindowSizer;

// Runs `callback` once after the next frame is drawn and asks for a frame.
// Throws when no window is there to draw one.
void runAfterCurrentFrame(std::function<void()> callback);
// The window whose frames runAfterCurrentFrame waits for (App's root sets it).
void setFrameWindow(QQuickWindow* window);

// The one session of the process: counts the attached sizers, owns the frame
// from before playback and the pause of geometry saving.
class PlayerWindowSession final : public WindowEventListener {
public:
    using Defer = std::function<void(std::function<void()>)>;
    static constexpr std::chrono::milliseconds defaultFullscreenExitTimeout{2000};

    PlayerWindowSession(WindowController& window, WindowGeometryController& geometry,
                        Defer defer = &runAfterCurrentFrame, TimerFactory& timers = TimerFactory::system(),
                        std::chrono::milliseconds fullscreenExitTimeout = defaultFullscreenExitTimeout);

    QCoro::Task<void> join(const PlayerWindowSizer* sizer);
    void leave(const PlayerWindowSizer* sizer);
    void onWindowLeaveFullScreen() override;

    bool active() const { return active_; }
    const std::optional<QRectF>& snapshot() const { return snapshot_; }

private:
    bool overtaken(int generation) const { return generation_ != generation || !members_.empty(); }
    QCoro::Task<void> endUnlessRejoined(int generation);
    QCoro::Task<void> awaitFullscreenExit();
    void end();

    WindowController& window_;
    WindowGeometryController& geometry_;
    Defer defer_;
    TimerFactory& timers_;
    std::chrono::milliseconds fullscreenExitTimeout_;
    std::set<const PlayerWindowSizer*> members_;
    bool active_ = false;
    std::optional<QRectF> snapshot_;
    GeometryPauseToken pauseToken_;
    int generation_ = 0;
    std::optional<Completer> fullscreenExit_;
};

class NativePlayerWindowSizer final : public PlayerWindowSizer, public WindowEventListener {
public:
    NativePlayerWindowSizer(std::unique_ptr<WindowController> window, PlayerWindowSession& session,
                            WorkAreaReader readWorkAreas, std::function<void()> onDispose);
    ~NativePlayerWindowSizer() override;

    QCoro::Task<void> attach() override;
    QCoro::Task<void> detach() override;
    void bindVideoParams(VideoParamsStream* stream) override;

    void onWindowEnterFullScreen() override { suspend(); }
    void onWindowMaximize() override { suspend(); }
    void onWindowLeaveFullScreen() override { unsuspend(); }
    void onWindowUnmaximize() override { unsuspend(); }

    // The fit of one update of the video parameters (the stream's handler).
    QCoro::Task<void> fit(VideoParams params);

    std::optional<double> lockedAspect() const { return lockedAspect_; }

private:
    void suspend();
    void unsuspend();
    void sendLock(double ratio, const char* failure);

    std::unique_ptr<WindowController> window_;
    PlayerWindowSession& session_;
    WorkAreaReader readWorkAreas_;
    std::function<void()> onDispose_;
    bool attached_ = false;
    bool disposed_ = false;
    QMetaObject::Connection paramsConnection_;
    QMetaObject::Connection errorConnection_;
    std::optional<double> lastAspect_;
    std::optional<double> lockedAspect_;
    bool suspended_ = false;
    // Guards coroutines that outlive the sizer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The aspect (width / height) of the parameters: display size, else stored
// size (each at least 1), else the reported ratio when above 0.
std::optional<double> videoAspectOf(const VideoParams& params);

// The sizer of a new player screen: the no-op one when start-up left no
// managed window.
std::unique_ptr<PlayerWindowSizer> createPlayerWindowSizer();

}  // namespace tavro

