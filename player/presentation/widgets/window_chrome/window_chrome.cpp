/*
 * Connects the window's title band with the host over two method channels and decides which
 * presses in that band belong to a control. The layout and frame sources share one state template:
 * a load asks the host for the value, change events push new ones, and a generation counter
 * decides which of the two may publish. Hiding the window buttons goes two ways, to a signal
 * inside the app, which may wait for the end of a frame, and to the host. Failed host calls are
 * logged and do not reach the caller as errors. The hit test at the end walks the item tree by
 * itself and shares no state with the rest.
 */
#include "player/presentation/widgets/window_chrome/window_chrome.h"

#include "player/core/platform/host_channels.h"
#include "player/core/window/window_controllers.h"
#include "player/foundation/async/generation.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace tavro {

namespace {

QString buttonName(WindowButton button) {
    switch (button) {
    case WindowButton::minimize:
        return QStringLiteral("minimize");
    case WindowButton::maximize:
        return QStringLiteral("maximize");
    case WindowButton::close:
        return QStringLiteral("close");
    }
    // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
    // when a new button is left out.
    return {};
}

// Keeps the order and any duplicates of the text. An empty side splits into one empty piece, which
// matches no name and gives an empty list.
std::vector<WindowButton> parseSide(const QString& side) {
    std::vector<WindowButton> buttons;
    for (const QString& raw : side.split(QLatin1Char(','))) {
        const QString name = raw.trimmed();
        if (name == QStringLiteral("minimize")) {
            buttons.push_back(WindowButton::minimize);
        } else if (name == QStringLiteral("maximize")) {
            buttons.push_back(WindowButton::maximize);
        } else if (name == QStringLiteral("close")) {
            buttons.push_back(WindowButton::close);
        }
    }
    return buttons;
}

QString listText(const std::vector<WindowButton>& buttons) {
    QStringList names;
    for (auto b : buttons) names << QStringLiteral("WindowButton.") + buttonName(b);
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QCoro::Task<MethodResult> answered() { co_return MethodSuccess{}; }

}  // namespace

DecorationLayout DecorationLayout::defaults() {
    return DecorationLayout{{}, {WindowButton::minimize, WindowButton::maximize, WindowButton::close}};
}

QString DecorationLayout::toString() const {
    return QStringLiteral("DecorationLayout(start: ") + listText(start) + QStringLiteral(", end: ") + listText(end) +
           QLatin1Char(')');
}

DecorationLayout parseDecorationLayout(const QString& text) {
    // Only the first colon divides the sides. "a:b:close" gives "a" and "b:close"; the second
    // holds no comma, so it is one unknown name, both sides end up empty and the defaults apply.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString start = colon < 0 ? text : text.left(colon);
    const QString end = colon < 0 ? QString() : text.mid(colon + 1);
    DecorationLayout layout{parseSide(start), parseSide(end)};
    if (layout.start.empty() && layout.end.empty()) return DecorationLayout::defaults();
    return layout;
}

WindowFrameState WindowFrameState::fromChannel(const ChannelValue& value) {
    if (!value.map()) return {};
    auto isTrue = [&value](const char* key) {
        const ChannelValue* v = value.value(QString::fromLatin1(key));
        // The lookup gives null for a missing key, and the comparison also fails for a value of
        // another type, such as the number 1.
        return v && v->toBool() == true;
    };
    return WindowFrameState{isTrue("maximized"), isTrue("tiled"), isTrue("fullscreen"), isTrue("solidFrame")};
}

QString WindowFrameState::toString() const {
    return QStringLiteral("WindowFrameState(maximized: ") + flag(maximized) + QStringLiteral(", tiled: ") + flag(tiled) +
           QStringLiteral(", fullscreen: ") + flag(fullscreen) + QStringLiteral(", solidFrame: ") + flag(solidFrame) +
           QLatin1Char(')');
}

// ---------------------------------------------------------------------------

// What both chrome sources share: a value, a generation, the channel, the
// host's change events and the load that an event overtakes.
template <typename Value>
struct ChromeSourceState {
    ChromeSourceState(const QString& channelName, ChannelEnd& end, Value initial)
        : channel(channelName, end), value(std::move(initial)) {}
    MethodChannel channel;
    Value value;
    // Counts loads and change events. A load remembers its number and publishes only if it is
    // still current: it takes 1, an event raises the counter to 2, and the late answer is dropped.
    int generation = 0;
    bool disposed = false;
    // A waiting load can keep this state alive after the source is gone, and notify holds a bare
    // pointer to the source, so the owner is checked before each call.
    QPointer<QObject> owner;
    std::function<void()> notify;

    void publish(Value next) {
        // An equal value is dropped here, so changed() is emitted only for a real difference.
        if (disposed || next == value) return;
        // Stored before notifying, because a slot of changed() reads the value back from the
        // source.
        value = std::move(next);
        if (owner && notify) notify();
    }
};

// A named type of its own lets the header declare the nested State without showing the template.
struct DecorationLayoutSource::State : ChromeSourceState<DecorationLayout> {
    using ChromeSourceState::ChromeSourceState;
};

struct WindowFrameStateSource::State : ChromeSourceState<WindowFrameState> {
    using ChromeSourceState::ChromeSourceState;
};

namespace {

template <typename S, typename Parse>
void listenForChanges(const std::shared_ptr<S>& state, const QString& eventName, Parse parse) {
    // A shared pointer in the handler would let the registration keep the state alive after its
    // source is destroyed.
    std::weak_ptr<S> weak = state;
    state->channel.setMethodCallHandler([weak, eventName, parse](MethodCall call) {
        if (auto s = weak.lock(); s && call.method == eventName) {
            // Raised even when the event brings the value already held, since the answer of a
            // waiting load is outdated all the same.
            ++s->generation;
            s->publish(parse(call.arguments));
        }
        // Calls with another name, or arriving after the state is gone, get a success as well, so
        // the host sees no error for them.
        return answered();
    });
}

// Takes its parameters by value because they must last across the wait. The shared state keeps the
// channel alive until the reply comes, even if the source is destroyed meanwhile. Of two
// overlapping loads only the newer can publish.
template <typename S, typename Parse>
QCoro::Task<void> loadFrom(std::shared_ptr<S> state, QString method, Parse parse, QString failureLine) {
    const int generation = ++state->generation;
    const MethodResult result = co_await state->channel.invokeMethod(method);
    const auto* success = std::get_if<MethodSuccess>(&result);
    if (!success) {
        // A failed load leaves the value as it was: the default, or whatever an event has set
        // since.
        qInfo().noquote() << failureLine + hostCallError(result, state->channel.name(), method);
        co_return;
    }
    if (state->generation == generation) state->publish(parse(success->value));
}

// A value without text becomes an empty string, which the parser turns into the default layout.
DecorationLayout layoutFrom(const ChannelValue& value) {
    return parseDecorationLayout(value.toString().value_or(QString()));
}

}  // namespace

DecorationLayoutSource::DecorationLayoutSource(ChannelEnd& end)
    : state_(std::make_shared<State>(window_chrome::chromeChannel, end, DecorationLayout::defaults())) {
    // Owner and notify are set before the handler is registered; an event handled without them
    // would change the value but emit nothing.
    state_->owner = this;
    state_->notify = [this] { Q_EMIT changed(); };
    listenForChanges(state_, QStringLiteral("onDecorationLayoutChanged"), &layoutFrom);
}

DecorationLayoutSource::~DecorationLayoutSource() { dispose(); }

QCoro::Task<void> DecorationLayoutSource::load() {
    // Hands back the shared task without being a coroutine itself, so the running load depends on
    // the state and not on this object.
    return loadFrom(state_, QStringLiteral("getDecorationLayout"), &layoutFrom,
                    QStringLiteral("[DecorationLayout] Failed to read the layout: "));
}

void DecorationLayoutSource::dispose() {
    if (state_->disposed) return;
    // The flag stops a load that is still waiting from publishing, and clearing the handler stops
    // the events. The early return lets the destructor follow an explicit call.
    state_->disposed = true;
    state_->channel.setMethodCallHandler({});
}

const DecorationLayout& DecorationLayoutSource::value() const { return state_->value; }

WindowFrameStateSource::WindowFrameStateSource(ChannelEnd& end)
    : state_(std::make_shared<State>(window_chrome::frameChannel, end, WindowFrameState{})) {
    state_->owner = this;
    state_->notify = [this] { Q_EMIT changed(); };
    listenForChanges(state_, QStringLiteral("onWindowStateChanged"), &WindowFrameState::fromChannel);
}

WindowFrameStateSource::~WindowFrameStateSource() { dispose(); }

QCoro::Task<void> WindowFrameStateSource::load() {
    return loadFrom(state_, QStringLiteral("getWindowState"), &WindowFrameState::fromChannel,
                    QStringLiteral("[WindowFrameState] Failed to read the window state: "));
}

void WindowFrameStateSource::dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    state_->channel.setMethodCallHandler({});
}

const WindowFrameState& WindowFrameStateSource::value() const { return state_->value; }

// ---------------------------------------------------------------------------

namespace {

// One state for the whole process, since the functions that use it are free functions. The channel
// end is borrowed: whoever sets it must reset it before it dies, and null means the app's own
// messenger.
struct ButtonsState {
    FramePhase phase;
    ChannelEnd* end = nullptr;
    // Holds a value exactly while a publication after the frame is still due.
    std::optional<bool> pending;
};

ButtonsState& buttons() {
    static ButtonsState state;
    return state;
}

ChannelEnd& chromeEnd() {
    ButtonsState& b = buttons();
    return b.end ? *b.end : processChannelMessenger().app();
}

QCoro::Task<void> sendButtonsHidden(bool hidden) {
    // A local of the coroutine, so the channel lasts until the reply has been read.
    MethodChannel channel(window_chrome::chromeChannel, chromeEnd());
    ChannelValue arguments = ChannelValue::Map{{QStringLiteral("hidden"), hidden}};
    const MethodResult result = co_await channel.invokeMethod(QStringLiteral("setTrafficLightsHidden"), std::move(arguments));
    if (!std::holds_alternative<MethodSuccess>(result)) {
        qInfo().noquote() << QStringLiteral("[WindowButtons] Failed to toggle the native buttons: ") +
                                 hostCallError(result, window_chrome::chromeChannel,
                                               QStringLiteral("setTrafficLightsHidden"));
    }
}

}  // namespace

void setWindowButtonsFramePhase(FramePhase phase) { buttons().phase = std::move(phase); }
void setWindowChromeChannelEnd(ChannelEnd* end) { buttons().end = end; }

void setWindowButtonsHidden(bool hidden) {
    ButtonsState& b = buttons();
    // Both hooks are needed to postpone: without afterFrame the pending value would never be
    // published, so such a call counts as outside a frame.
    const bool inFrame = b.phase.inFrame && b.phase.inFrame() && b.phase.afterFrame;
    if (inFrame) {
        // Only the first call in a frame schedules the callback; later ones replace the value.
        // Calls with true, false, true publish true once.
        const bool scheduled = b.pending.has_value();
        b.pending = hidden;
        if (!scheduled) {
            b.phase.afterFrame([] {
                ButtonsState& s = buttons();
                // Emptied before the signal is set, so a listener that calls back in during a
                // frame schedules anew. If a direct call has cleared the value meanwhile, nothing
                // is published.
                if (auto value = std::exchange(s.pending, std::nullopt)) windowButtonsHiddenSignal().set(*value);
            });
        }
    } else {
        // A direct call is newer than a value still waiting; left in place, the older one would
        // overwrite it after the frame.
        b.pending.reset();
        windowButtonsHiddenSignal().set(hidden);
    }
    // Only the message to the host is skipped; the signal above has been handled already. Showing
    // is sent in full screen too.
    if (hidden && windowFullscreenSignal().value()) return;
    spawnGuarded(QStringLiteral("window buttons"), sendButtonsHidden(hidden));
}

QCoro::Task<void> reportMacTitleBarPointerDown() {
    MethodChannel channel(window_chrome::chromeChannel, chromeEnd());
    const MethodResult result = co_await channel.invokeMethod(QStringLiteral("titleBarPointerDown"));
    if (!std::holds_alternative<MethodSuccess>(result)) {
        qInfo().noquote() << QStringLiteral("[TitleBarDoubleClick] Failed to report the pointer down: ") +
                                 hostCallError(result, window_chrome::chromeChannel,
                                               QStringLiteral("titleBarPointerDown"));
    }
}

namespace {

bool hasTapOrDragHandler(const QQuickItem* item) {
    // Pointer handlers are plain QObject children, so they do not appear among the child items.
    // Their classes are private to Qt Quick, hence the check by class name.
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler") || child->inherits("QQuickDragHandler"))
            if (child->property("enabled").toBool()) return true;
    }
    return false;
}

// Scrolling views and the panes of the controls (tool bars, frames, pages)
// hold every press without being controls themselves.
bool isSurface(const QQuickItem* item) {
    // Tool bars and frames derive from QQuickPane, so the base class name covers them.
    return item->inherits("QQuickFlickable") || item->inherits("QQuickPane") || item->inherits("QQuickPage");
}

// Whether `item` takes the left button at `local`: a text only over a link,
// a disabled mouse area not at all.
bool takesLeftButton(QQuickItem* item, QPointF local) {
    // A MouseArea has an enabled property of its own, apart from the item's, which isEnabled()
    // does not report; reading the property by name finds it.
    if (!(item->acceptedMouseButtons() & Qt::LeftButton) || !item->property("enabled").toBool()) return false;
    if (item->inherits("QQuickText")) {
        QString link;
        // QQuickText is a private class, so linkAt is called by name. It gives an empty string
        // where the point is on no link.
        QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, local.x()),
                                  Q_ARG(qreal, local.y()));
        return !link.isEmpty();
    }
    return true;
}

// The difference between the last two steers the search: taken ends it with the answer no, none
// lets it go on to what lies below.
enum class Hit { control, taken, none };

// Where a press at `scene` goes inside `item`, as the window delivers it:
// the children from the top of the stack down, then the item itself; a
// press that nothing takes goes on to what lies under.
Hit hitAt(QQuickItem* item, QPointF scene) {
    if (!item->isVisible() || !item->isEnabled()) return Hit::none;
    const QPointF local = item->mapFromScene(scene);
    const bool inside = item->contains(local);
    // Without clipping, children may lie outside their parent and still be hit, so a point outside
    // ends the search here only for a clipping item.
    if (item->clip() && !inside) return Hit::none;
    QList<QQuickItem*> children = item->childItems();
    // The sort is stable so that siblings of equal z keep their order; walked backwards, the one
    // declared last, which is drawn on top, comes first.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (const Hit hit = hitAt(*it, scene); hit != Hit::none) return hit;
    if (!inside) return Hit::none;
    // Asked before the surface check, so a scrolling view or pane with an enabled handler of its
    // own counts as a control.
    if (hasTapOrDragHandler(item)) return Hit::control;
    if (isSurface(item)) return Hit::taken;
    return takesLeftButton(item, local) ? Hit::control : Hit::none;
}

}  // namespace

bool landsOnControl(QQuickItem* root, QPointF at) {
    // Converted to scene coordinates once, so that every level can map the same point into its own
    // item. A null root gives false.
    return root && hitAt(root, root->mapToScene(at)) == Hit::control;
}

}  // namespace tavro
