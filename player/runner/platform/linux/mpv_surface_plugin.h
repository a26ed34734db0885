#pragma once

// The host half of App's video surface: the view factory
// "lumaplane/surface-view" (MpvHostView), the method channel
// "lumaplane/surface" that binds an engine to a view and waits for its
// output, and the display events of "lumaplane/surface/events".
//
// Every engine call runs on one worker thread, in the order the calls came,
// and its answer comes back on the UI thread. Views the engine may still draw
// into are kept (`pendingDetach`) until the engine is known to have let go.
// This desktop offers no extended range: the display record is headroom 1.0,
// 1.0 and the screen's name, and App keeps its texture output (the surface
// is not eligible there); the channel answers all the same.
#include "player/foundation/async/clock.h"
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"
#include "player/runner/platform/linux/mpv_api.h"
#include "player/runner/platform/linux/mpv_host_view.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <thread>

class QQuickItem;
class QWindow;

namespace lumaplane {
class PlatformView;
}

namespace tavro::host {

struct DisplayInfo {
    double edrHeadroom = 1.0;
    double potentialHeadroom = 1.0;
    QString screenName;
    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The display record of the screen showing `window` (else the primary screen).
std::optional<DisplayInfo> screenInfoOf(QWindow* window);

// Runs work one item after another on a thread of its own, started by the
// first item (most runs never show a surface).
class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker();
    void post(std::function<void()> work);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
    void run();
};

class MpvSurfacePlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("lumaplane/surface");
    static inline const QString eventsName = QStringLiteral("lumaplane/surface/events");
    static inline const QString viewType = QStringLiteral("lumaplane/surface-view");
    // The outputs an engine without one of its own gets for a view: the GPU
    // one where there is OpenGL, else X11's own drawing.
    static inline const QString viewOutputs = QStringLiteral("gpu,x11");
    // The GPU output drawing into an X11 view: EGL on X11 only. Left to
    // choose, the engine also tries the console's display (DRM) when X11
    // offers no hardware drawing, and giving that up closes the process's
    // standard input (whose number the engine's X11 connection then takes;
    // whatever reads standard input then eats the engine's replies, and the
    // engine hangs, its picture black and every later call with it).
    static inline const QString viewGpuContext = QStringLiteral("x11egl");

    struct Environment {
        MpvApi* api = nullptr;
        // Seconds on a monotonic clock, and a pause of the worker (tests
        // move a clock of their own instead of waiting).
        std::function<double()> now;
        std::function<void(double seconds)> sleep;
        TimerFactory* timers = nullptr;
        std::function<std::optional<DisplayInfo>(QWindow*)> windowScreenInfo;
        // The application window (keyboard focus and the screen when no
        // view stands for the video).
        std::function<QWindow*()> fallbackWindow;
        static Environment live(std::function<QWindow*()> fallbackWindow);
    };

    MpvSurfacePlugin(ChannelEnd& hostEnd, Environment environment, QObject* parent = nullptr);
    ~MpvSurfacePlugin() override;

    // Registers the view factory with App's surface package.
    void registerViewFactory();
    // A view for a box (the factory's work), entered under a new id.
    std::unique_ptr<lumaplane::PlatformView> createView(QQuickItem& box);
    // Enters a view under `id`.
    void adopt(const std::shared_ptr<MpvHostView>& view, qint64 id);
    std::shared_ptr<MpvHostView> view(qint64 id) const;
    std::size_t pendingDetachViews() const;
    bool refreshRunning() const { return refresh_ != nullptr; }

    QCoro::Task<MethodResult> handle(MethodCall call);
    void reportDisplay(bool onlyIfChanged);
    void updateDisplayRefresh();

private:
    struct Shared;
    std::vector<std::shared_ptr<MpvHostView>> forgetAttachment(qint64 handle);
    std::shared_ptr<MpvHostView> hostView() const;
    void tick();
    QCoro::Task<MethodResult> attach(qint64 handle, ChannelValue arguments);
    QCoro::Task<bool> detachKeepingAlive(qint64 handle, std::vector<std::shared_ptr<MpvHostView>> views);

    std::shared_ptr<Shared> shared_;
    Environment env_;
    MethodChannel channel_;
    EventChannelServer events_;
    std::optional<EventSink> displaySink_;
    std::optional<DisplayInfo> lastDisplayInfo_;
    std::map<qint64, std::weak_ptr<MpvHostView>> views_;
    std::map<QUuid, std::vector<std::shared_ptr<MpvHostView>>> pendingDetach_;
    std::unique_ptr<Timer> refresh_;
    qint64 nextViewId_ = 1;
    std::vector<QMetaObject::Connection> screenWatch_;
};

}  // namespace tavro::host
