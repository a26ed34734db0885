/*
 * Puts a player's video on a native HDR surface through a method channel, and passes display
 * information from an event channel on to listeners. The controller's attach() waits for the view
 * id, takes the player's engine handle, sends the default options, then keeps the colorspace hint
 * in step with the video's transfer. The handle, the cancel flag and the lost flag are shared by
 * its methods and read again after a wait, because detach() or markLost() may run meanwhile.
 * Display listeners on one channel end share a single feed, which lives as long as a subscription
 * holds it.
 */
#include "hdr_surface.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>

#include <map>

namespace lumaplane {

using tavro::Completer;
using tavro::MethodError;
using tavro::MethodNoHandler;
using tavro::MethodNotImplemented;
using tavro::MethodSuccess;

namespace {
void logLine(const QString& line) { qWarning().noquote() << QStringLiteral("[lumaplane] ") + line; }

// A missing key gives nullopt, not an error, so the caller chooses the default or leaves the field
// unset.
std::optional<double> number(const ChannelValue& map, const char* key) {
    const ChannelValue* value = map.value(QString::fromLatin1(key));
    return value ? value->toDouble() : std::nullopt;
}
std::optional<QString> text(const ChannelValue& map, const char* key) {
    const ChannelValue* value = map.value(QString::fromLatin1(key));
    return value ? value->toString() : std::nullopt;
}
}  // namespace

// A map without headroom values reads as 1.0 for both. Transfer, primaries and the luminances stay
// unset when the host leaves them out, so "not reported" differs from a real value.
HdrDisplayInfo HdrDisplayInfo::fromMap(const ChannelValue& map) {
    HdrDisplayInfo info;
    info.edrHeadroom = number(map, "edrHeadroom").value_or(1.0);
    info.potentialHeadroom = number(map, "potentialHeadroom").value_or(1.0);
    info.screenName = text(map, "screenName").value_or(QString());
    const ChannelValue* hdr = map.value(QStringLiteral("hdr"));
    // Anything but a definite true, a missing key included, counts as not HDR.
    info.hdr = hdr && hdr->toBool() == true;
    info.transfer = text(map, "transfer");
    info.primaries = text(map, "primaries");
    info.maxLuminance = number(map, "maxLuminance");
    info.referenceLuminance = number(map, "referenceLuminance");
    return info;
}

QString HdrDisplayInfo::toString() const {
    return QStringLiteral("HdrDisplayInfo(%1, headroom %2/%3, hdr %4)")
        .arg(screenName)
        .arg(edrHeadroom)
        .arg(potentialHeadroom)
        .arg(hdr ? QStringLiteral("true") : QStringLiteral("false"));
}

// Sent as a list of pairs, which keeps this order on its way to the host. The controller's
// constructor also reads target-colorspace-hint from here as its starting hint, so changing that
// value changes when the first hint is sent.
std::vector<std::pair<QString, QString>> defaultHdrAttachOptions() {
    return {{"vo", "gpu-next"},
            {"gpu-api", "vulkan"},
            {"gpu-context", "macvk"},
            {"target-colorspace-hint", "no"},
            {"hwdec", "videotoolbox"},
            {"scale", "lanczos"},
            {"dscale", "hermite"},
            {"dither", "fruit"},
            {"correct-downscaling", "yes"},
            {"linear-downscaling", "yes"},
            {"sigmoid-upscaling", "yes"},
            {"hdr-compute-peak", "auto"}};
}

// nullopt means "not known yet, keep the current hint", which is different from "no". For example
// "pq" and "hlg" give "yes", "bt.1886" gives "no", and "auto", an empty string or an unset
// transfer give nullopt.
std::optional<QString> colorspaceHintFor(const std::optional<QString>& transfer) {
    if (!transfer || transfer->isEmpty() || *transfer == QLatin1String("auto")) return std::nullopt;
    if (*transfer == QLatin1String("pq") || *transfer == QLatin1String("hlg")) return QStringLiteral("yes");
    return QStringLiteral("no");
}

// --- Display feed ---------------------------------------------------------

class HdrDisplayFeed : public std::enable_shared_from_this<HdrDisplayFeed> {
public:
    explicit HdrDisplayFeed(ChannelEnd& end) : end_(&end) {}

    // The map holds weak pointers, so it never keeps a feed alive. Once the last subscription is
    // gone, lock() fails and the next caller gets a new feed in the same slot.
    static std::shared_ptr<HdrDisplayFeed> forEnd(ChannelEnd& end) {
        static std::map<ChannelEnd*, std::weak_ptr<HdrDisplayFeed>> feeds;
        auto& slot = feeds[&end];
        if (auto feed = slot.lock()) return feed;
        auto feed = std::make_shared<HdrDisplayFeed>(end);
        slot = feed;
        return feed;
    }

    std::unique_ptr<HdrDisplaySubscription> add(HdrSurfaceChannel::DisplayListener onDisplay,
                                                HdrSurfaceChannel::ErrorListener onError) {
        const int id = nextId_++;
        listeners_[id] = {std::move(onDisplay), std::move(onError)};
        // Only the first listener starts the host's events. A later one is handed the last known
        // display at once, since the host may not send another event until something changes. That
        // call happens before add() returns, so the listener can run before its caller holds the
        // subscription.
        if (listeners_.size() == 1) start();
        else if (latest_ && listeners_[id].first) listeners_[id].first(HdrDisplayInfo::fromMap(*latest_));
        // The subscription receives a share of the feed; forEnd() keeps none.
        return std::unique_ptr<HdrDisplaySubscription>(new HdrDisplaySubscription(shared_from_this(), id));
    }

    // Called from the subscription's destructor. The host's events go on as long as another
    // listener is left.
    void remove(int id) {
        listeners_.erase(id);
        if (!listeners_.empty() || !events_) return;
        // The last listener left: stop the host's events and forget.
        auto events = std::shared_ptr<tavro::EventChannel>(std::move(events_));
        // Without this, a second listener joining after a restart would be handed a display from
        // before the stop.
        latest_.reset();
        tavro::spawnGuarded(QStringLiteral("display events cancel"), [events]() -> QCoro::Task<void> {
            co_await events->cancel();
        });
    }

private:
    void start() {
        events_ = std::make_unique<tavro::EventChannel>(QString::fromLatin1(HdrSurfaceChannel::eventsName), *end_);
        QObject::connect(events_.get(), &tavro::EventChannel::eventReceived, [this](const ChannelValue& event) {
            // A map with an "event" key is not a display description: it is neither remembered nor
            // passed on. latest_ is set before the listeners run, so one that subscribes from
            // inside a callback gets this event through add().
            if (!event.value(QStringLiteral("event"))) latest_ = event;
            // Iterates over a copy, because a callback may add or drop a subscription and so
            // change listeners_ during the loop.
            const auto listeners = listeners_;
            if (event.value(QStringLiteral("event"))) return;
            const HdrDisplayInfo info = HdrDisplayInfo::fromMap(event);
            for (const auto& [id, listener] : listeners)
                if (listener.first) listener.first(info);
        });
        QObject::connect(events_.get(), &tavro::EventChannel::errorReceived,
                         [this](const QString& code, const QString& message, const ChannelValue&) {
                             const auto listeners = listeners_;
                             for (const auto& [id, listener] : listeners)
                                 if (listener.second) listener.second(code, message);
                         });
        // Listening starts after both signals are connected, so that an early event or error finds
        // its handler.
        tavro::spawnGuarded(QStringLiteral("display events"), events_->listen());
    }

    ChannelEnd* end_;
    // Null while nobody listens; start() creates it and remove() moves it out.
    std::unique_ptr<tavro::EventChannel> events_;
    std::optional<ChannelValue> latest_;
    // Keyed by rising id, so listeners are called in the order they subscribed.
    std::map<int, std::pair<HdrSurfaceChannel::DisplayListener, HdrSurfaceChannel::ErrorListener>> listeners_;
    int nextId_ = 1;
};

HdrDisplaySubscription::~HdrDisplaySubscription() { feed_->remove(id_); }

// --- Channel --------------------------------------------------------------

HdrSurfaceChannel::HdrSurfaceChannel(ChannelEnd& end) : end_(&end), channel_(QString::fromLatin1(channelName), end) {}

// Turns the channel's reply into a value or an exception: a host error keeps its code and message,
// a method the host doesn't implement becomes the code "notImplemented" with the method name as
// message, and what remains is HdrNoHandler. The parameters are taken by value because they must
// outlive the suspension.
QCoro::Task<ChannelValue> HdrSurfaceChannel::call(QString method, ChannelValue arguments) {
    const auto result = co_await channel_.invokeMethod(method, std::move(arguments));
    if (const auto* success = std::get_if<MethodSuccess>(&result)) co_return success->value;
    if (const auto* error = std::get_if<MethodError>(&result)) throw HdrPlatformError(error->code, error->message);
    if (std::holds_alternative<MethodNotImplemented>(result))
        throw HdrPlatformError(QStringLiteral("notImplemented"), method);
    throw HdrNoHandler();
}

QCoro::Task<void> HdrSurfaceChannel::attach(qint64 handle, qint64 viewId, std::vector<std::pair<QString, QString>> options) {
    ChannelValue::List list;
    for (const auto& [name, value] : options) list.push_back(ChannelValue(ChannelValue::List{name, value}));
    ChannelValue::Map arguments;
    arguments.emplace_back(ChannelValue("handle"), ChannelValue(handle));
    arguments.emplace_back(ChannelValue("viewId"), ChannelValue(viewId));
    arguments.emplace_back(ChannelValue("options"), ChannelValue(std::move(list)));
    co_await call(QStringLiteral("attach"), ChannelValue(std::move(arguments)));
}

QCoro::Task<void> HdrSurfaceChannel::setOption(qint64 handle, QString name, QString value) {
    ChannelValue::Map arguments;
    arguments.emplace_back(ChannelValue("handle"), ChannelValue(handle));
    arguments.emplace_back(ChannelValue("name"), ChannelValue(name));
    arguments.emplace_back(ChannelValue("value"), ChannelValue(value));
    co_await call(QStringLiteral("setOption"), ChannelValue(std::move(arguments)));
}

// Started is looked at first and wins if both flags are true. An answer with neither flag set to
// true counts as timedOut.
QCoro::Task<HdrOutputStart> HdrSurfaceChannel::awaitVideoOutput(qint64 handle) {
    ChannelValue::Map arguments;
    arguments.emplace_back(ChannelValue("handle"), ChannelValue(handle));
    const ChannelValue answer = co_await call(QStringLiteral("awaitVideoOutput"), ChannelValue(std::move(arguments)));
    const ChannelValue* started = answer.value(QStringLiteral("started"));
    const ChannelValue* failed = answer.value(QStringLiteral("failed"));
    if (started && started->toBool() == true) co_return HdrOutputStart::started;
    if (failed && failed->toBool() == true) co_return HdrOutputStart::failed;
    co_return HdrOutputStart::timedOut;
}

QCoro::Task<void> HdrSurfaceChannel::detach(qint64 handle) {
    ChannelValue::Map arguments;
    arguments.emplace_back(ChannelValue("handle"), ChannelValue(handle));
    co_await call(QStringLiteral("detach"), ChannelValue(std::move(arguments)));
}

std::unique_ptr<HdrDisplaySubscription> HdrSurfaceChannel::display(DisplayListener onDisplay, ErrorListener onError) {
    return HdrDisplayFeed::forEnd(*end_)->add(std::move(onDisplay), std::move(onError));
}

// --- Controller -----------------------------------------------------------

HdrVideoController::HdrVideoController(tavro::VideoPlayer& player, ChannelEnd& end, tavro::TimerFactory& timers,
                                       QObject* parent)
    : QObject(parent), player_(&player), channel_(end), timers_(timers) {
    // hint_ mirrors what attach() will send, so applyVideoParams() can skip a hint the surface
    // already has.
    const auto options = defaultHdrAttachOptions();
    hint_ = QStringLiteral("auto");
    for (const auto& [name, value] : options)
        if (name == QLatin1String("target-colorspace-hint")) hint_ = value;
}

// Destruction sends nothing to the host; releasing the native surface is the work of detach().
HdrVideoController::~HdrVideoController() { disconnect(videoParams_); }

void HdrVideoController::onViewCreated(qint64 viewId) {
    // The first view id stays for the controller's life. It is stored before viewReady_ completes,
    // because attach() dereferences it once that wait ends.
    if (viewId_) return;
    viewId_ = viewId;
    viewReady_.complete();
}

// The signal goes out at most once, and the flag is set first so that slots already see the loss.
// From then on detach() sends no call to the host.
void HdrVideoController::markLost() {
    if (lost_) return;
    lost_ = true;
    Q_EMIT lost();
}

QCoro::Task<HdrAttachResult> HdrVideoController::attach() {
    // The controller may be destroyed while this coroutine is suspended. After each co_await, self
    // has to be checked before any member is touched.
    QPointer<HdrVideoController> self(this);
    if (!viewReady_.isCompleted()) {
        Completer timedOut;
        auto timer = timers_.singleShot(viewWait, [timedOut] { timedOut.complete(); });
        // Waits for whichever comes first: the view, a detach() or the timer. The checks below
        // read the state itself instead of asking which one won, so a view that arrives together
        // with the timeout still counts.
        co_await Completer::firstOf(Completer::firstOf(viewReady_, cancelled_), timedOut).future();
        if (!self) co_return HdrAttachResult::cancelled;
        if (isCancelled_) co_return HdrAttachResult::cancelled;
        if (!viewReady_.isCompleted()) {
            logLine(QStringLiteral("platform view never appeared"));
            co_return HdrAttachResult::unavailable;
        }
    }
    if (isCancelled_) co_return HdrAttachResult::cancelled;
    const std::optional<qint64> handle = player_ ? player_->engineHandle() : std::nullopt;
    if (!handle) {
        logLine(QStringLiteral("the player has no engine handle"));
        co_return HdrAttachResult::unavailable;
    }
    // Set before the host replies, so a detach() during a pending or failed attach still has a
    // handle to release.
    handle_ = handle;
    try {
        co_await tavro::withTimeout(channel_.attach(*handle, *viewId_, defaultHdrAttachOptions()), attachReplyWait,
                                    timers_);
        if (!self || isCancelled_) co_return HdrAttachResult::cancelled;
        if (lost_) co_return HdrAttachResult::lost;
    } catch (const HdrPlatformError& error) {
        logLine(QStringLiteral("attach failed: ") + error.code + u' ' + error.message);
        if (!self) co_return HdrAttachResult::cancelled;
        if (lost_) co_return HdrAttachResult::lost;
        // Only the code "attach-failed" means the host refused the surface. Others, such as
        // "notImplemented", count as unavailable.
        co_return error.code == QLatin1String("attach-failed") ? HdrAttachResult::refused : HdrAttachResult::unavailable;
    } catch (const HdrNoHandler&) {
        logLine(QStringLiteral("no native surface plugin on this platform"));
        co_return HdrAttachResult::unavailable;
    } catch (const tavro::TimeoutError&) {
        logLine(QStringLiteral("attach got no reply within 5s"));
        co_return HdrAttachResult::unavailable;
    }
    // Catches up on a fit chosen before the handle was known, when setFit() could only store it. A
    // failure here is logged and does not fail the attach.
    if (fit_) {
        try {
            co_await channel_.setOption(*handle_, QStringLiteral("panscan"),
                                        *fit_ == HdrVideoFit::cover ? QStringLiteral("1.0") : QStringLiteral("0.0"));
        } catch (const HdrPlatformError& error) {
            logLine(QStringLiteral("panscan failed: ") + error.code + u' ' + error.message);
        } catch (const HdrNoHandler&) {
            logLine(QStringLiteral("panscan: no native surface plugin"));
        }
        if (!self) co_return HdrAttachResult::cancelled;
    }
    // detach() may have run during the panscan call; following the colorspace now would connect
    // the signal again after runDetach() cut it.
    if (isCancelled_) co_return HdrAttachResult::cancelled;
    followColorspace();
    co_return HdrAttachResult::attached;
}

void HdrVideoController::followColorspace() {
    if (!player_) return;
    videoParams_ = connect(player_, &tavro::VideoPlayer::videoParamsChanged, this,
                           [this](const tavro::VideoParams& params) { applyVideoParams(params); });
    // The signal only tells of later changes, so parameters the player already has are applied
    // here.
    applyVideoParams(player_->state().videoParams);
}

void HdrVideoController::applyVideoParams(const tavro::VideoParams& params) {
    const auto hint = colorspaceHintFor(params.gamma);
    // With hint_ starting at "no", a "bt.1886" video sends nothing, a switch to "pq" sends "yes",
    // and a further switch to "hlg" sends nothing, as the hint is "yes" already. hint_ records
    // what was last requested, not what the host confirmed.
    if (!hint || *hint == hint_ || isCancelled_) return;
    hint_ = *hint;
    sendOption(QStringLiteral("target-colorspace-hint"), *hint);
}

void HdrVideoController::sendOption(QString name, QString value) {
    if (!handle_) return;
    const qint64 handle = *handle_;
    // Sent without waiting; the host applies options in arrival order.
    auto send = [](HdrSurfaceChannel* channel, qint64 handle, QString name, QString value) -> QCoro::Task<void> {
        try {
            co_await channel->setOption(handle, name, value);
        } catch (const HdrPlatformError& error) {
            logLine(name + QStringLiteral(" failed: ") + error.code + u' ' + error.message);
        } catch (const HdrNoHandler&) {
            logLine(name + QStringLiteral(": no native surface plugin"));
        }
    };
    // The coroutine takes its data as parameters, which are kept in its frame. Captures would
    // belong to the lambda object, which ends with this method while the call may still be
    // waiting.
    tavro::spawnGuarded(QStringLiteral("surface option"), send(&channel_, handle, std::move(name), std::move(value)));
}

// Before attach() has a handle the fit is only stored, and attach() sends it later. fit_ starts
// unset, so even a first non-cover fit counts as a change and sends "0.0".
void HdrVideoController::setFit(HdrVideoFit fit) {
    if (fit_ == fit) return;
    fit_ = fit;
    if (handle_ && !isCancelled_)
        sendOption(QStringLiteral("panscan"), fit == HdrVideoFit::cover ? QStringLiteral("1.0") : QStringLiteral("0.0"));
}

QCoro::Task<HdrOutputStart> HdrVideoController::awaitVideoOutput() {
    // Without a handle there is nothing to ask the host about, so this returns at once without any
    // waiting.
    if (!handle_) co_return HdrOutputStart::timedOut;
    if (lost_) co_return HdrOutputStart::lost;
    QPointer<HdrVideoController> self(this);
    try {
        const HdrOutputStart start = co_await channel_.awaitVideoOutput(*handle_);
        // A loss during the wait overrides the host's answer, even "started". self is tested first
        // because lost_ is a member.
        if (self && lost_) co_return HdrOutputStart::lost;
        co_return start;
    } catch (const HdrPlatformError& error) {
        logLine(QStringLiteral("start check failed: ") + error.code + u' ' + error.message);
        co_return self && lost_ ? HdrOutputStart::lost : HdrOutputStart::timedOut;
    } catch (const HdrNoHandler&) {
        co_return HdrOutputStart::timedOut;
    }
}

QCoro::Task<void> HdrVideoController::detach() {
    // The first call starts the work; later or concurrent calls wait for the same completion, so
    // the host gets at most one detach.
    if (!detachDone_) {
        detachDone_ = Completer();
        auto done = *detachDone_;
        tavro::spawnGuarded(QStringLiteral("surface detach"), [this, done]() -> QCoro::Task<void> {
            // runDetach() catches what the host call throws, so the completion below is reached
            // and no waiter hangs on a failed detach.
            co_await runDetach();
            done.complete();
        });
    }
    co_await detachDone_->future();
}

QCoro::Task<void> HdrVideoController::runDetach() {
    if (!isCancelled_) {
        // The flag goes up before the completer fires, so an attach() woken by it finds
        // isCancelled_ set and returns cancelled.
        isCancelled_ = true;
        cancelled_.complete();
    }
    disconnect(videoParams_);
    // With no handle nothing was sent to the host, and a lost surface is not detached again.
    if (!handle_ || lost_) co_return;
    // Failures and a missing reply are only logged, so the caller's teardown goes on after
    // detachReplyWait at the latest.
    try {
        co_await tavro::withTimeout(channel_.detach(*handle_), detachReplyWait, timers_);
    } catch (const tavro::TimeoutError&) {
        logLine(QStringLiteral("detach got no reply within 7s; disposing anyway"));
    } catch (...) {
        logLine(QStringLiteral("detach failed: ") + tavro::describeException(std::current_exception()));
    }
}

}  // namespace lumaplane
