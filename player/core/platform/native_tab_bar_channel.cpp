/*
 * Tells the host what navigation to draw and turns the host's calls into events, over one method
 * channel. A publishing method compares its argument with the cache in State, writes the cache and
 * passes the send to State::publish(), which runs a rollback if the host did not take the call. In
 * the other direction State::handle() decodes a call and emits event(), which the two sidebar
 * notifiers listen to. Pending calls share ownership of State, so they can finish after the
 * NativeTabBarChannel is gone. The start-up probe works apart from this, with a MethodChannel of
 * its own and a process-wide mode.
 */
#include "player/core/platform/native_tab_bar_channel.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>
#include <QPointer>

#include <functional>

namespace tavro {

namespace {

const QString kTag = QStringLiteral("[NativeTabBar] ");

// Wraps a ready value in the task that the method call handler has to return. The result is taken
// by value, so it lives in the coroutine's own frame.
QCoro::Task<MethodResult> readyResult(MethodResult result) { co_return result; }

// The task for a call that equals the cached value: callers can await it just as they await a real
// send.
QCoro::Task<void> nothingToSend() { co_return; }

// "<method>: plugin missing: <error>" when the host lacks the feature,
// "<method> failed: <error>" when it answered with an error.
void logFailure(const QString& method, const MethodResult& result) {
    const QString error = hostCallError(result, NativeTabBarChannel::channelName, method);
    if (isMissingHost(result)) {
        logLine(kTag + method + QStringLiteral(": plugin missing: ") + error);
    } else {
        logLine(kTag + method + QStringLiteral(" failed: ") + error);
    }
}

}  // namespace

// Held by shared_ptr: each send and query keeps a copy, so the channel and the caches outlive a
// NativeTabBarChannel destroyed while the host has yet to answer.
struct NativeTabBarChannel::State {
    explicit State(ChannelEnd& end) : channel(NativeTabBarChannel::channelName, end) {}

    MethodChannel channel;
    // Becomes null by itself when the QObject is destroyed, which matters because State may live
    // longer than its owner.
    QPointer<NativeTabBarChannel> owner;
    bool disposed = false;
    // Counts the sidebar and tab sends together. The value is raised before use, so the first send
    // gets token 1 and no two sends share one.
    std::uint64_t nextToken = 0;

    // An empty optional means that the host's model is not known to be a sidebar, so the next
    // setSidebar() goes out. At most one of lastSidebar and lastTabs is set, because writing one
    // resets the other.
    std::optional<ChannelValue> lastSidebar;
    // The token of the call that last wrote lastSidebar; it means something only while lastSidebar
    // is set.
    std::uint64_t sidebarToken = 0;
    std::optional<std::vector<NativeTab>> lastTabs;
    std::uint64_t tabsToken = 0;
    // Together with selectionCleared this has three states: an id is selected, the selection is
    // cleared, or neither is known. In the third state both select() and clearSelection() send.
    std::optional<QString> lastSelectedId;
    bool selectionCleared = false;
    // Unset differs from false, so a first setVisible(false) is sent.
    std::optional<bool> lastVisible;
    std::optional<QColor> lastWindowBackground;
    // Here an empty optional is a real value, "no accessory", and also the start value. It
    // therefore cannot mean "unknown" as in the other caches, which is why a separate flag exists.
    std::optional<NativeAccessory> lastAccessory;
    // The accessory cache holds a value that equals nothing (a failed send).
    bool accessoryUnsent = false;

    // Run after a new model is set: the next select() must go out even if its id is the one
    // selected before.
    void forgetSelection() {
        lastSelectedId.reset();
        selectionCleared = false;
    }

    // Sends one publishing call; answers whether the host took it.
    static QCoro::Task<bool> send(std::shared_ptr<State> self, QString method, ChannelValue argument) {
        // The method name is passed without a move because logFailure() needs it after the wait.
        // The self parameter keeps the channel alive meanwhile.
        const MethodResult result = co_await self->channel.invokeMethod(method, std::move(argument));
        if (std::holds_alternative<MethodSuccess>(result)) co_return true;
        logFailure(method, result);
        co_return false;
    }

    static QCoro::Task<void> publish(std::shared_ptr<State> self, QString method, ChannelValue argument,
                                     std::function<void(State&)> rollback) {
        const bool sent = co_await send(self, std::move(method), std::move(argument));
        // The rollback receives State as it is after the wait, when newer calls may already have
        // written the cache.
        if (!sent) rollback(*self);
    }

    // A query: the answer, or none after logging a failure.
    static QCoro::Task<std::optional<ChannelValue>> query(std::shared_ptr<State> self, QString method) {
        const MethodResult result = co_await self->channel.invokeMethod(method);
        // A successful null answer is still an answer and is returned as a null value; nullopt
        // stands for a failed call.
        if (const auto* success = std::get_if<MethodSuccess>(&result)) co_return success->value;
        logFailure(method, result);
        co_return std::nullopt;
    }

    // The event stays empty both for an unknown method and for an argument of the wrong type, and
    // both end in the same "ignored" log line. A "tabSelected" with the number 3 is such a case,
    // since it yields no string.
    void handle(const MethodCall& call) {
        std::optional<NativeTabBarEvent> event;
        const QString& method = call.method;
        if (method == QStringLiteral("tabSelected")) {
            if (auto id = call.arguments.toString()) event = NativeTabSelected{*id};
        } else if (method == QStringLiteral("insetsChanged")) {
            if (auto insets = NativeInsets::fromChannel(call.arguments)) event = NativeInsetsChanged{*insets};
        } else if (method == QStringLiteral("layoutChanged")) {
            if (const ChannelValue* sidebar = call.arguments.value(QStringLiteral("sidebar"))) {
                if (auto flag = sidebar->toBool()) event = NativeLayoutChanged{*flag};
            }
        } else if (method == QStringLiteral("accessoryTapped")) {
            // The two accessory calls carry no data that is used, so whatever arguments they bring
            // are accepted.
            event = NativeAccessoryTapped{};
        } else if (method == QStringLiteral("accessoryPlayPause")) {
            event = NativeAccessoryPlayPause{};
        } else if (method == QStringLiteral("systemAccentChanged")) {
            if (auto argb = call.arguments.toInt()) event = NativeSystemAccentChanged{colorFromArgb(*argb)};
        }
        if (!event) {
            logLine(kTag + QStringLiteral("ignored ") + method + QLatin1Char('(') + channelValueText(call.arguments) +
                    QLatin1Char(')'));
            return;
        }
        // The event is emitted directly within the host's call, so directly connected listeners
        // have run before the host gets its reply.
        if (!disposed && owner) Q_EMIT owner->event(*event);
    }
};

NativeTabBarChannel::NativeTabBarChannel(ChannelEnd& end) : state_(std::make_shared<State>(end)) {
    // Set before the handler is installed, so that the first host call already finds an owner.
    state_->owner = this;
    // The handler is stored in the channel, and the channel is part of State. A strong pointer
    // here would be a cycle that keeps State alive.
    std::weak_ptr<State> weak = state_;
    state_->channel.setMethodCallHandler([weak](MethodCall call) {
        if (auto state = weak.lock()) state->handle(call);
        // The host gets an empty success for ignored calls as well; that a call was ignored shows
        // only in the log.
        return readyResult(MethodSuccess{});
    });
}

// Pending sends may keep State and its channel alive, so the handler is removed here and not left
// to the end of State.
NativeTabBarChannel::~NativeTabBarChannel() { dispose(); }

void NativeTabBarChannel::dispose() {
    // dispose() can run twice, from the provider and from the destructor; the second run does
    // nothing. The flag stops events only: the publishing methods do not look at it.
    if (state_->disposed) return;
    state_->disposed = true;
    state_->channel.setMethodCallHandler({});
}

// This is a plain function that returns a task, not a coroutine. The comparison and the cache
// write happen during the call itself, so a second equal call is skipped even while the first is
// still waiting for the host.
QCoro::Task<void> NativeTabBarChannel::setSidebar(ChannelValue sidebar) {
    State& s = *state_;
    if (s.lastSidebar && *s.lastSidebar == sidebar) return nothingToSend();
    const std::uint64_t token = ++s.nextToken;
    s.lastSidebar = sidebar;
    s.sidebarToken = token;
    // The sidebar replaces the tabs as the model, so an earlier tab list must be sent again if it
    // comes back.
    s.lastTabs.reset();
    s.forgetSelection();
    return State::publish(state_, QStringLiteral("setSidebar"), std::move(sidebar), [token](State& st) {
        // The token tells two sends of the same value apart. If sidebar A gets token 1, B token 2
        // and A again token 3, a failure of the first finds sidebarToken 3 and leaves the cache
        // alone.
        if (st.lastSidebar && st.sidebarToken == token) st.lastSidebar.reset();
    });
}

// Mirrors setSidebar(). An empty list is a value like any other: it is sent once and then cached,
// unlike an unset lastTabs.
QCoro::Task<void> NativeTabBarChannel::setTabs(std::vector<NativeTab> tabs) {
    State& s = *state_;
    if (s.lastTabs && *s.lastTabs == tabs) return nothingToSend();
    const std::uint64_t token = ++s.nextToken;
    s.lastTabs = tabs;
    s.tabsToken = token;
    // Besides forcing the next setSidebar() out, this turns the rollback of a sidebar still in
    // flight into a no-op.
    s.lastSidebar.reset();
    s.forgetSelection();
    ChannelValue::List list;
    list.reserve(tabs.size());
    // The cache keeps the typed tabs for comparison; the host gets their encoded form.
    for (const auto& tab : tabs) list.push_back(tab.toChannel());
    return State::publish(state_, QStringLiteral("setTabs"), std::move(list), [token](State& st) {
        if (st.lastTabs && st.tabsToken == token) st.lastTabs.reset();
    });
}

QCoro::Task<void> NativeTabBarChannel::select(QString id) {
    State& s = *state_;
    // An unset optional equals no id, so the first select() after forgetSelection() is sent.
    if (s.lastSelectedId == id) return nothingToSend();
    s.lastSelectedId = id;
    // Without this a later clearSelection() would be taken for a repeat and skipped.
    s.selectionCleared = false;
    return State::publish(state_, QStringLiteral("select"), id, [id](State& st) {
        if (st.lastSelectedId == id) st.lastSelectedId.reset();
    });
}

// Uses the host's "select" method with null in place of an id.
QCoro::Task<void> NativeTabBarChannel::clearSelection() {
    State& s = *state_;
    if (s.selectionCleared) return nothingToSend();
    s.selectionCleared = true;
    s.lastSelectedId.reset();
    return State::publish(state_, QStringLiteral("select"), ChannelValue(),
                          [](State& st) { st.selectionCleared = false; });
}

QCoro::Task<void> NativeTabBarChannel::setVisible(bool visible) {
    State& s = *state_;
    if (s.lastVisible == visible) return nothingToSend();
    s.lastVisible = visible;
    return State::publish(state_, QStringLiteral("setVisible"), visible, [visible](State& st) {
        // Compared by value: if setVisible(true) fails after setVisible(false) was called, the
        // cache holds false and stays.
        if (st.lastVisible == visible) st.lastVisible.reset();
    });
}

QCoro::Task<void> NativeTabBarChannel::setWindowBackground(QColor color) {
    State& s = *state_;
    if (s.lastWindowBackground == color) return nothingToSend();
    s.lastWindowBackground = color;
    // The colour travels as one integer with alpha in the top byte: alpha 0x80 with 0x12, 0x34,
    // 0x56 becomes 0x80123456.
    return State::publish(state_, QStringLiteral("setWindowBackground"), argbOf(color), [color](State& st) {
        if (st.lastWindowBackground == color) st.lastWindowBackground.reset();
    });
}

QCoro::Task<void> NativeTabBarChannel::setAccessory(std::optional<NativeAccessory> accessory) {
    State& s = *state_;
    // At the start the cache is already empty, so setAccessory(std::nullopt) sends nothing until
    // an accessory has been set.
    if (!s.accessoryUnsent && s.lastAccessory == accessory) return nothingToSend();
    s.lastAccessory = accessory;
    s.accessoryUnsent = false;
    ChannelValue argument = accessory ? accessory->toChannel() : ChannelValue();
    return State::publish(state_, QStringLiteral("setAccessory"), std::move(argument), [accessory](State& st) {
        // Marks the value as unsent where the other caches are reset. Resetting lastAccessory
        // would make it look like "no accessory", and a following call with none would be skipped.
        if (!st.accessoryUnsent && st.lastAccessory == accessory) st.accessoryUnsent = true;
    });
}

QCoro::Task<std::optional<bool>> NativeTabBarChannel::queryLayout() {
    // A local copy keeps State alive while waiting; nothing after the co_await touches this
    // object.
    auto state = state_;
    const auto answer = co_await State::query(state, QStringLiteral("layout"));
    if (!answer) co_return std::nullopt;
    // A missing key and a value that is not a bool give no answer, the same as a failed call.
    if (const ChannelValue* sidebar = answer->value(QStringLiteral("sidebar"))) co_return sidebar->toBool();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QColor>> NativeTabBarChannel::querySystemAccent() {
    auto state = state_;
    const auto answer = co_await State::query(state, QStringLiteral("systemAccent"));
    if (!answer) co_return std::nullopt;
    if (auto argb = answer->toInt()) co_return colorFromArgb(*argb);
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

NativeTabBarMode& modeSlot() {
    // Created on first use, so mode() answers none before the probe has run.
    static NativeTabBarMode mode = NativeTabBarMode::none;
    return mode;
}

}  // namespace

NativeTabBarMode NativeTabBarSupport::mode() { return modeSlot(); }
void NativeTabBarSupport::setMode(NativeTabBarMode mode) { modeSlot() = mode; }

// Each way out of the probe sets the mode, so a value from before does not survive it.
QCoro::Task<void> NativeTabBarSupport::initialize(ChannelEnd& end, TimerFactory& timers) {
    MethodChannel channel(NativeTabBarChannel::channelName, end);
    const QString fallback = QStringLiteral("; App draws its own navigation");
    MethodResult result;
    try {
        auto call = channel.invokeMethod(QStringLiteral("mode"));
        // The limit keeps start-up from waiting on a host that accepts the call but does not
        // answer it.
        result = co_await withTimeout(std::move(call), std::chrono::seconds(2), timers);
    } catch (const TimeoutError&) {
        setMode(NativeTabBarMode::none);
        logLine(kTag + QStringLiteral("mode probe timed out after 2 s") + fallback);
        co_return;
    } catch (const std::exception& e) {
        setMode(NativeTabBarMode::none);
        logLine(kTag + QStringLiteral("mode probe hit another error: ") + QString::fromUtf8(e.what()) + fallback);
        co_return;
    }
    if (const auto* success = std::get_if<MethodSuccess>(&result)) {
        // A null or non-string answer leaves this optional empty, which equals neither name and
        // ends in none. The comparison is case-sensitive, so "Sidebar" gives none too.
        const auto answer = success->value.toString();
        if (answer == QStringLiteral("bar")) {
            setMode(NativeTabBarMode::bar);
        } else if (answer == QStringLiteral("sidebar")) {
            setMode(NativeTabBarMode::sidebar);
        } else {
            setMode(NativeTabBarMode::none);
        }
        co_return;
    }
    setMode(NativeTabBarMode::none);
    const QString error = hostCallError(result, NativeTabBarChannel::channelName, QStringLiteral("mode"));
    if (isMissingHost(result)) {
        logLine(kTag + QStringLiteral("mode probe: plugin missing: ") + error + fallback);
    } else {
        logLine(kTag + QStringLiteral("mode probe failed: ") + error + fallback);
    }
}

// ---------------------------------------------------------------------------

bool NativeSidebarRegular::build() {
    const auto channel = ref().watch(nativeTabBarChannelProvider);
    // Pushed events from before a rebuild must not suppress the answer of the query started below.
    layoutEventSeen_ = false;
    // Numbers the builds so that a late answer can be matched to its own: if build 1 is still
    // waiting when build 2 starts, build_ is 2 and the answer for 1 is dropped.
    const std::uint64_t build = ++build_;
    std::weak_ptr<NativeSidebarRegular> weak = shared<NativeSidebarRegular>();
    // The connection is made before the query starts, so a push that arrives while the query is
    // waiting is seen and wins.
    auto connection = QObject::connect(channel.get(), &NativeTabBarChannel::event, channel.get(),
                                       [weak](const NativeTabBarEvent& event) {
                                           auto self = weak.lock();
                                           const auto* layout = std::get_if<NativeLayoutChanged>(&event);
                                           if (!self || !layout || !self->mounted()) return;
                                           self->layoutEventSeen_ = true;
                                           self->setState(layout->sidebar);
                                       });
    ref().onDispose([connection] { QObject::disconnect(connection); });
    spawnGuarded(QStringLiteral("native layout query"), [weak, channel, build]() -> QCoro::Task<void> {
        const auto answer = co_await channel->queryLayout();
        auto self = weak.lock();
        // The answer is used only if the notifier still exists and is mounted, this is still the
        // current build, and no push has come in since it began.
        if (!answer || !self || !self->mounted() || self->build_ != build || self->layoutEventSeen_) co_return;
        self->setState(*answer);
    });
    return true;
}

std::optional<NativeInsets> NativeSidebarInsets::build() {
    const auto channel = ref().watch(nativeTabBarChannelProvider);
    std::weak_ptr<NativeSidebarInsets> weak = shared<NativeSidebarInsets>();
    auto connection = QObject::connect(channel.get(), &NativeTabBarChannel::event, channel.get(),
                                       [weak](const NativeTabBarEvent& event) {
                                           auto self = weak.lock();
                                           const auto* changed = std::get_if<NativeInsetsChanged>(&event);
                                           if (!self || !changed || !self->mounted()) return;
                                           const NativeInsets& insets = changed->insets;
                                           // Zeros count as a report only when the host also sent
                                           // a chrome value: zeros with a chrome value of 0 are
                                           // stored, zeros without one leave the last state in
                                           // place.
                                           if (insets.top == 0 && insets.leading == 0 && insets.bottom == 0 &&
                                               !insets.reportsChrome) {
                                               return;
                                           }
                                           self->setState(insets);
                                       });
    ref().onDispose([connection] { QObject::disconnect(connection); });
    // No insets are known until the host pushes some; unlike the layout, they are not queried.
    return std::nullopt;
}

const Provider<std::shared_ptr<NativeTabBarChannel>> nativeTabBarChannelProvider{
    "nativeTabBarChannelProvider", [](Ref ref) {
        auto channel = std::make_shared<NativeTabBarChannel>(*ref.watch(hostChannelEndProvider));
        // Others may still hold the shared_ptr when the provider ends, so the channel is silenced
        // explicitly and not by its destructor.
        ref.onDispose([channel] { channel->dispose(); });
        return channel;
    }};

const NotifierProvider<NativeSidebarRegular> nativeSidebarRegularProvider{"nativeSidebarRegularProvider"};

const NotifierProvider<NativeSidebarInsets> nativeSidebarInsetsProvider{"nativeSidebarInsetsProvider"};

}  // namespace tavro
