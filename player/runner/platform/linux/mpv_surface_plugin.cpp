#include "player/runner/platform/linux/mpv_surface_plugin.h"

#include "packages/lumaplane/src/hdr_video.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/spawn.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace tavro::host {

namespace {

constexpr double pollSeconds = 0.05;
constexpr double outputWaitSeconds = 2.0;
constexpr double detachWaitSeconds = 3.0;
// App's answer to a detach waits no longer than this, even when an engine
// call itself never returns (the engine stuck with its output).
constexpr auto detachAnswerBound = std::chrono::milliseconds(3500);

QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

MethodError channelError(const char* code, QString message) {
    return MethodError{QString::fromLatin1(code), std::move(message), {}};
}

bool setChecked(MpvApi& api, qint64 handle, const QString& name, const QString& value) {
    const int result = api.setOption(handle, name, value);
    if (result == 0) return true;
    qInfo().noquote() << QStringLiteral("[lumaplane] set %1=%2 failed: %3").arg(name, value).arg(result);
    return false;
}

// The entries of "track-list" whose type is video; none when unreadable.
std::optional<QJsonArray> trackList(MpvApi& api, qint64 handle) {
    const auto text = api.getString(handle, QStringLiteral("track-list"));
    if (!text) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isArray()) return std::nullopt;
    for (const auto& entry : doc.array())
        if (!entry.isObject()) return std::nullopt;
    return doc.array();
}

QJsonArray videoTracks(const QJsonArray& tracks) {
    QJsonArray video;
    for (const auto& entry : tracks)
        if (entry.toObject().value(QStringLiteral("type")).toString() == QLatin1String("video")) video.append(entry);
    return video;
}

// Whether the engine gave the video track up, as it does when the output
// fails. While it is still choosing a newly opened file's tracks, "vid" reads
// what it was asked for ("auto") and the track list shows the video track not
// selected yet: that is not a failure.
bool videoDeselected(MpvApi& api, qint64 handle) { return api.getString(handle, QStringLiteral("vid")) == QStringLiteral("no"); }

std::optional<std::vector<std::pair<QString, QString>>> parseOptions(const ChannelValue* value) {
    std::vector<std::pair<QString, QString>> options;
    if (!value) return options;
    const auto* list = value->list();
    if (!list) return std::nullopt;
    for (const auto& entry : *list) {
        const auto* pair = entry.list();
        if (!pair || pair->size() != 2) return std::nullopt;
        const auto name = (*pair)[0].toString();
        const auto text = (*pair)[1].toString();
        if (!name || !text) return std::nullopt;
        options.emplace_back(*name, *text);
    }
    return options;
}

// A platform view of App's surface box.
class HostPlatformView final : public lumaplane::PlatformView {
public:
    HostPlatformView(std::shared_ptr<MpvHostView> view, qint64 id) : view_(std::move(view)), id_(id) {}
    ~HostPlatformView() override { view_->leaveWindow(); }
    qint64 id() const override { return id_; }
    void setGeometry(const QRectF& rect) override { view_->setGeometry(rect.toAlignedRect()); }

private:
    std::shared_ptr<MpvHostView> view_;
    qint64 id_;
};

}  // namespace

std::optional<DisplayInfo> screenInfoOf(QWindow* window) {
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // No extended range on this desktop: standard white is the top.
    return DisplayInfo{1.0, 1.0, screen->name()};
}

void SerialWorker::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

struct MpvSurfacePlugin::Shared {
    Shared(MpvApi* a, std::function<double()> n, std::function<void(double)> s)
        : api(a), now(std::move(n)), sleep(std::move(s)) {}
    MpvApi* api;
    std::function<double()> now;
    std::function<void(double)> sleep;
    SerialWorker worker;

    // Runs `work` on the worker; its value comes back on the UI thread.
    template <typename T>
    static QCoro::Task<T> run(std::shared_ptr<Shared> shared, std::function<T(Shared&)> work) {
        struct State {
            Completer done;
            std::optional<T> value;
        };
        auto state = std::make_shared<State>();
        Shared* raw = shared.get();
        shared->worker.post([state, raw, work = std::move(work)] {
            T value = work(*raw);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, value] {
                    state->value = value;
                    state->done.complete();
                },
                Qt::QueuedConnection);
        });
        co_await state->done.future();
        co_return T(*state->value);
    }
};

MpvSurfacePlugin::Environment MpvSurfacePlugin::Environment::live(std::function<QWindow*()> fallbackWindow) {
    Environment env;
    env.api = &LiveMpvApi::shared();
    env.now = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    };
    env.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    env.timers = &TimerFactory::system();
    env.windowScreenInfo = screenInfoOf;
    env.fallbackWindow = std::move(fallbackWindow);
    return env;
}

MpvSurfacePlugin::MpvSurfacePlugin(ChannelEnd& hostEnd, Environment environment, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>(environment.api, environment.now, environment.sleep)),
      env_(std::move(environment)),
      channel_(channelName, hostEnd),
      events_(eventsName, hostEnd) {
    QPointer<MpvSurfacePlugin> self(this);
    channel_.setMethodCallHandler([self](MethodCall call) {
        if (!self) return ready(MethodNotImplemented{});
        return self->handle(std::move(call));
    });
    events_.setStreamHandler(
        [this](const ChannelValue&, EventSink sink) -> std::optional<MethodError> {
            displaySink_ = sink;
            reportDisplay(false);
            return std::nullopt;
        },
        [this](const ChannelValue&) {
            displaySink_.reset();
            lastDisplayInfo_.reset();
        });
    if (auto* app = qGuiApp) {
        const auto screensChanged = [this] { reportDisplay(false); };
        screenWatch_.push_back(connect(app, &QGuiApplication::screenAdded, this, screensChanged));
        screenWatch_.push_back(connect(app, &QGuiApplication::screenRemoved, this, screensChanged));
        screenWatch_.push_back(connect(app, &QGuiApplication::primaryScreenChanged, this, screensChanged));
    }
    if (QWindow* window = env_.fallbackWindow ? env_.fallbackWindow() : nullptr) {
        // The application window moved to another screen while no view
        // stands for the video.
        connect(window, &QWindow::screenChanged, this, [this] {
            if (!hostView()) reportDisplay(false);
        });
    }
}

MpvSurfacePlugin::~MpvSurfacePlugin() {
    channel_.setMethodCallHandler({});
    events_.clearStreamHandler();
    lumaplane::registerPlatformViewFactory(viewType, {});
}

void MpvSurfacePlugin::registerViewFactory() {
    QPointer<MpvSurfacePlugin> self(this);
    lumaplane::registerPlatformViewFactory(viewType, [self](QQuickItem& box) -> std::unique_ptr<lumaplane::PlatformView> {
        return self ? self->createView(box) : nullptr;
    });
}

std::unique_ptr<lumaplane::PlatformView> MpvSurfacePlugin::createView(QQuickItem& box) {
    auto view = std::make_shared<MpvHostView>(box.window());
    const qint64 id = nextViewId_++;
    adopt(view, id);
    if (view->inWindow()) reportDisplay(true);
    return std::make_unique<HostPlatformView>(view, id);
}

void MpvSurfacePlugin::adopt(const std::shared_ptr<MpvHostView>& view, qint64 id) {
    QPointer<MpvSurfacePlugin> self(this);
    std::weak_ptr<MpvHostView> weak = view;
    view->onLeaveWindow = [self, weak](qint64 handle) {
        if (!self || handle == 0) return;
        std::vector<std::shared_ptr<MpvHostView>> keep;
        if (auto leaving = weak.lock()) keep.push_back(leaving);
        for (auto& other : self->forgetAttachment(handle)) keep.push_back(std::move(other));
        // No channel traffic: the engine lets go of the views it drew into.
        spawnGuarded(QStringLiteral("surface detach on leaving the window"),
                     self->detachKeepingAlive(handle, std::move(keep)));
    };
    views_[id] = view;
}

std::shared_ptr<MpvHostView> MpvSurfacePlugin::view(qint64 id) const {
    auto it = views_.find(id);
    return it == views_.end() ? nullptr : it->second.lock();
}

std::size_t MpvSurfacePlugin::pendingDetachViews() const {
    std::size_t count = 0;
    for (const auto& [token, views] : pendingDetach_) count += views.size();
    return count;
}

std::vector<std::shared_ptr<MpvHostView>> MpvSurfacePlugin::forgetAttachment(qint64 handle) {
    std::vector<std::shared_ptr<MpvHostView>> found;
    for (const auto& [id, weak] : views_) {
        auto view = weak.lock();
        if (view && view->attachedHandle == handle) {
            view->attachedHandle.reset();
            found.push_back(std::move(view));
        }
    }
    updateDisplayRefresh();
    return found;
}

std::shared_ptr<MpvHostView> MpvSurfacePlugin::hostView() const {
    std::shared_ptr<MpvHostView> inWindow;
    for (const auto& [id, weak] : views_) {
        auto view = weak.lock();
        if (!view || !view->inWindow()) continue;
        if (view->attachedHandle) return view;
        if (!inWindow) inWindow = view;
    }
    return inWindow;
}

void MpvSurfacePlugin::reportDisplay(bool onlyIfChanged) {
    if (!displaySink_ || !env_.windowScreenInfo) return;
    const auto host = hostView();
    QWindow* window = host ? host->hostWindow() : (env_.fallbackWindow ? env_.fallbackWindow() : nullptr);
    const auto info = env_.windowScreenInfo(window);
    if (!info) return;
    if (onlyIfChanged && lastDisplayInfo_ && lastDisplayInfo_->screenName == info->screenName &&
        std::abs(lastDisplayInfo_->edrHeadroom - info->edrHeadroom) <= 0.01 &&
        std::abs(lastDisplayInfo_->potentialHeadroom - info->potentialHeadroom) <= 0.01)
        return;
    lastDisplayInfo_ = info;
    displaySink_->success(ChannelValue::Map{{QStringLiteral("edrHeadroom"), info->edrHeadroom},
                                            {QStringLiteral("potentialHeadroom"), info->potentialHeadroom},
                                            {QStringLiteral("screenName"), info->screenName}});
}

void MpvSurfacePlugin::updateDisplayRefresh() {
    bool attached = false;
    for (const auto& [id, weak] : views_)
        if (auto view = weak.lock(); view && view->attachedHandle) attached = true;
    if (attached && !refresh_ && env_.timers) {
        QPointer<MpvSurfacePlugin> self(this);
        refresh_ = env_.timers->periodic(std::chrono::seconds(1), [self] {
            if (self) self->tick();
        });
    } else if (!attached && refresh_) {
        refresh_.reset();
    }
}

void MpvSurfacePlugin::tick() {
    updateDisplayRefresh();
    if (!refresh_) return;
    for (const auto& [id, weak] : views_)
        if (auto view = weak.lock(); view && view->attachedHandle) view->commitEdrState();
    reportDisplay(true);
}

QCoro::Task<MethodResult> MpvSurfacePlugin::handle(MethodCall call) {
    const QString method = call.method;
    if (method == QLatin1String("eligibility"))
        co_return MethodSuccess{ChannelValue::Map{{QStringLiteral("eligible"), true}}};
    if (method == QLatin1String("setRect") || method == QLatin1String("appliedTarget")) co_return MethodSuccess{};
    const ChannelValue arguments = call.arguments.map() ? call.arguments : ChannelValue(ChannelValue::Map{});
    const ChannelValue* handleValue = arguments.value(QStringLiteral("handle"));
    const auto handle = handleValue ? handleValue->toInt() : std::nullopt;
    if (!handle || *handle == 0) co_return channelError("bad-args", method + QStringLiteral(": missing handle"));
    const qint64 h = *handle;
    auto shared = shared_;

    if (method == QLatin1String("attach")) {
        MethodResult result = co_await attach(h, arguments);
        co_return result;
    }
    if (method == QLatin1String("setOption")) {
        const auto name = arguments.value(QStringLiteral("name")) ? arguments.value(QStringLiteral("name"))->toString()
                                                                   : std::nullopt;
        const auto value = arguments.value(QStringLiteral("value"))
                               ? arguments.value(QStringLiteral("value"))->toString()
                               : std::nullopt;
        if (!name || !value) co_return channelError("bad-args", QStringLiteral("setOption: name and value"));
        const QString n = *name;
        const QString v = *value;
        std::function<bool(Shared&)> work = [h, n, v](Shared& s) { return setChecked(*s.api, h, n, v); };
        co_await Shared::run<bool>(shared, std::move(work));
        co_return MethodSuccess{};
    }
    if (method == QLatin1String("awaitVideoOutput")) {
        enum Outcome { started, failed, timedOut };
        std::function<int(Shared&)> poll = [h](Shared& s) {
            const double deadline = s.now() + outputWaitSeconds;
            for (;;) {
                if (const auto tracks = trackList(*s.api, h); tracks && !tracks->isEmpty()) {
                    if (videoTracks(*tracks).isEmpty()) return int(started);  // audio only
                    const auto vo = s.api->getString(h, QStringLiteral("current-vo"));
                    if (vo && !vo->isEmpty()) return int(started);
                    if (videoDeselected(*s.api, h)) {
                        qInfo().noquote() << QStringLiteral("[lumaplane] mpv deselected the video track: the video output failed");
                        return int(failed);
                    }
                }
                if (s.now() >= deadline) {
                    qInfo().noquote() << QStringLiteral("[lumaplane] video output did not start within %1s")
                                             .arg(outputWaitSeconds, 0, 'f', 1);
                    return int(timedOut);
                }
                s.sleep(pollSeconds);
            }
        };
        const int outcome = co_await Shared::run<int>(shared, std::move(poll));
        co_return MethodSuccess{ChannelValue::Map{{QStringLiteral("started"), outcome == started},
                                                  {QStringLiteral("failed"), outcome == failed}}};
    }
    if (method == QLatin1String("detach")) {
        auto views = forgetAttachment(h);
        co_await detachKeepingAlive(h, std::move(views));
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

QCoro::Task<MethodResult> MpvSurfacePlugin::attach(qint64 handle, ChannelValue arguments) {
    const ChannelValue* idValue = arguments.value(QStringLiteral("viewId"));
    const auto id = idValue ? idValue->toInt() : std::nullopt;
    std::shared_ptr<MpvHostView> target = id ? view(*id) : nullptr;
    if (!target) co_return channelError("no-view", QStringLiteral("attach: unknown viewId"));
    const auto options = parseOptions(arguments.value(QStringLiteral("options")));
    if (!options) co_return channelError("bad-args", QStringLiteral("attach: bad options"));
    const qint64 wid = target->wid();
    if (wid == 0) {
        qInfo().noquote() << QStringLiteral("[lumaplane] no X11 window for the engine on this desktop");
        co_return channelError("attach-failed", QStringLiteral("attach: mpv refused wid or vid"));
    }

    std::vector<std::shared_ptr<MpvHostView>> superseded;
    for (auto& view : forgetAttachment(handle))
        if (view != target) superseded.push_back(std::move(view));
    const QUuid token = QUuid::createUuid();
    if (!superseded.empty()) pendingDetach_[token] = superseded;
    target->attachedHandle = handle;
    updateDisplayRefresh();

    QPointer<MpvSurfacePlugin> self(this);
    const auto pairs = *options;
    std::function<bool(Shared&)> bind = [handle, wid, pairs](Shared& s) {
        bool accepted = setChecked(*s.api, handle, QStringLiteral("wid"), QString::number(wid));
        for (const auto& [name, value] : pairs) setChecked(*s.api, handle, name, value);
        // An output reads the window id only when it is made: an engine that
        // has none of its own yet makes one now, in this view.
        if (s.api->getString(handle, QStringLiteral("vo")) == QLatin1String("null")) {
            setChecked(*s.api, handle, QStringLiteral("gpu-context"), viewGpuContext);
            setChecked(*s.api, handle, QStringLiteral("vo"), viewOutputs);
        }
        accepted = setChecked(*s.api, handle, QStringLiteral("vid"), QStringLiteral("auto")) && accepted;
        return accepted;
    };
    const bool ok = co_await Shared::run<bool>(shared_, std::move(bind));
    if (!ok) co_return channelError("attach-failed", QStringLiteral("attach: mpv refused wid or vid"));
    // The engine draws into the new view: the old ones may go.
    if (self) self->pendingDetach_.erase(token);
    co_return MethodSuccess{};
}

QCoro::Task<bool> MpvSurfacePlugin::detachKeepingAlive(qint64 handle, std::vector<std::shared_ptr<MpvHostView>> views) {
    const QUuid token = QUuid::createUuid();
    const std::size_t count = views.size();
    if (!views.empty()) pendingDetach_[token] = std::move(views);
    QPointer<MpvSurfacePlugin> self(this);
    std::function<bool(Shared&)> release = [handle](Shared& s) {
        setChecked(*s.api, handle, QStringLiteral("vid"), QStringLiteral("no"));
        const double deadline = s.now() + detachWaitSeconds;
        for (;;) {
            const auto vo = s.api->getString(handle, QStringLiteral("current-vo"));
            if (!vo || vo->isEmpty()) {
                // The next attach makes the output again, for its own view.
                if (s.api->getString(handle, QStringLiteral("vo")) == viewOutputs) {
                    setChecked(*s.api, handle, QStringLiteral("vo"), QStringLiteral("null"));
                    setChecked(*s.api, handle, QStringLiteral("gpu-context"), QStringLiteral("auto"));
                }
                return true;
            }
            if (s.now() >= deadline) {
                qInfo().noquote() << QStringLiteral("[lumaplane] detach timed out after %1s waiting for current-vo to clear")
                                         .arg(detachWaitSeconds, 0, 'f', 1);
                return false;
            }
            s.sleep(pollSeconds);
        }
    };
    // The engine's answer, or none when the bound came first; an answer that
    // comes later still lets the views go once the output is known gone.
    struct Outcome {
        Completer done;
        std::optional<bool> cleared;
    };
    auto outcome = std::make_shared<Outcome>();
    Shared* raw = shared_.get();
    shared_->worker.post([outcome, raw, release = std::move(release), self, token] {
        const bool cleared = release(*raw);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [outcome, cleared, self, token] {
                if (outcome->done.isCompleted()) {
                    if (cleared && self) self->pendingDetach_.erase(token);
                    return;
                }
                outcome->cleared = cleared;
                outcome->done.complete();
            },
            Qt::QueuedConnection);
    });
    std::unique_ptr<Timer> bound;
    if (env_.timers) {
        // Resumed outside the timer's own callback: the timer goes as the wait ends.
        bound = env_.timers->singleShot(detachAnswerBound, [outcome] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [outcome] { outcome->done.complete(); },
                                      Qt::QueuedConnection);
        });
    }
    co_await outcome->done.future();
    bound.reset();
    if (!outcome->cleared)
        qInfo().noquote() << QStringLiteral("[lumaplane] detach timed out after %1s: the engine did not answer")
                                 .arg(double(detachAnswerBound.count()) / 1000.0, 0, 'f', 1);
    const bool cleared = outcome->cleared.value_or(false);
    if (!self) co_return cleared;
    if (cleared) {
        self->pendingDetach_.erase(token);
    } else if (count > 0) {
        qInfo().noquote() << QStringLiteral("[lumaplane] keeping %1 host view(s) alive: the output may still use them").arg(count);
    }
    co_return cleared;
}

}  // namespace tavro::host
