/*
 * Registers a fixed table of window shortcuts and sends each one to App as a channel call, while
 * handle() keeps the now-playing record that App sends back. The constructor connects both
 * directions and the destructor undoes them. With a null window there are no shortcuts, but calls
 * still pass both ways.
 */
#include "player/runner/platform/linux/app_menu_host.h"

#include <QShortcut>
#include <QWindow>

namespace tavro::host {

namespace {

// Gives the handler lambda a finished task to return, matching the type that handle() returns.
QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

}  // namespace

// The list is built on first use and then shared for the life of the process. AppMenu's default Go
// menu and Settings item use the same keys, so putting both classes on one window would make these
// shortcuts ambiguous to Qt.
const std::vector<AppMenuShortcut>& appMenuShortcuts() {
    static const std::vector<AppMenuShortcut> list{
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), QStringLiteral("navigate"), QStringLiteral("/")},
        {QKeySequence(Qt::CTRL | Qt::Key_1), QStringLiteral("navigate"), QStringLiteral("/movies")},
        {QKeySequence(Qt::CTRL | Qt::Key_2), QStringLiteral("navigate"), QStringLiteral("/shows")},
        {QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("navigate"), QStringLiteral("/search")},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), QStringLiteral("navigate"), QStringLiteral("/downloads")},
        {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QStringLiteral("back"), QString()},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), QStringLiteral("navigate"), QStringLiteral("/settings")},
    };
    return list;
}

AppMenuHost::AppMenuHost(QWindow* window, ChannelEnd& hostEnd, QObject* parent)
    : QObject(parent), window_(window), channel_(channelName, hostEnd) {
    // The handler holds only a weak pointer, so it does not keep the flag alive; once this
    // object's alive_ is gone, expired() turns calls away before `this` is used.
    std::weak_ptr<bool> alive = alive_;
    channel_.setMethodCallHandler([this, alive](MethodCall call) {
        if (alive.expired()) return ready(MethodNotImplemented{});
        return handle(std::move(call));
    });
    // The channel handler is already in place here, so a host without a window still records what
    // is playing.
    if (!window_) return;
    for (const AppMenuShortcut& item : appMenuShortcuts()) {
        auto* shortcut = new QShortcut(item.keys, window_);
        shortcut->setContext(Qt::WindowShortcut);
        const QString method = item.method;
        const QString route = item.route;
        connect(shortcut, &QShortcut::activated, this, [this, method, route] {
            // Every method other than "back" is treated as a navigation, so a table row with a new
            // command needs its own branch here.
            if (method == QLatin1String("back")) {
                back();
            } else {
                navigate(route);
            }
        });
        shortcuts_.push_back(shortcut);
    }
}

AppMenuHost::~AppMenuHost() {
    *alive_ = false;
    channel_.setMethodCallHandler({});
    // The shortcuts are also children of the window, which deletes the ones it still has; this
    // object must therefore be destroyed first.
    for (QShortcut* shortcut : shortcuts_) delete shortcut;
}

void AppMenuHost::send(const QString& method, ChannelValue argument) {
    auto call = channel_.invokeMethod(method, std::move(argument));
    Q_UNUSED(call);
}

void AppMenuHost::navigate(const QString& route) {
    // The window is asked to come forward before the route is sent; without a window only the call
    // to App remains.
    if (window_) {
        window_->raise();
        window_->requestActivate();
    }
    send(QStringLiteral("navigate"), route);
}

void AppMenuHost::back() { send(QStringLiteral("back")); }

void AppMenuHost::togglePlayPause() { send(QStringLiteral("togglePlayPause")); }

void AppMenuHost::nextEpisode() { send(QStringLiteral("nextEpisode")); }

QCoro::Task<MethodResult> AppMenuHost::handle(MethodCall call) {
    if (call.method == QLatin1String("setNowPlaying")) {
        // These pointers lead into the by-value `call`, which the coroutine's frame keeps alive.
        const ChannelValue* title = call.arguments.value(QStringLiteral("title"));
        const ChannelValue* playing = call.arguments.value(QStringLiteral("isPlaying"));
        const ChannelValue* next = call.arguments.value(QStringLiteral("hasNext"));
        const auto titleText = title ? title->toString() : std::nullopt;
        const auto playingFlag = playing ? playing->toBool() : std::nullopt;
        const auto nextFlag = next ? next->toBool() : std::nullopt;
        // A value that is absent or of the wrong type rejects the whole call, leaving the earlier
        // record and its listeners undisturbed.
        if (!titleText || !playingFlag || !nextFlag) {
            co_return MethodError{QStringLiteral("bad-arguments"),
                                  QStringLiteral("setNowPlaying expects {title, isPlaying, hasNext}"), {}};
        }
        nowPlaying_ = HostNowPlaying{*titleText, *playingFlag, *nextFlag};
        Q_EMIT nowPlayingChanged();
        co_return MethodSuccess{};
    }
    if (call.method == QLatin1String("clearNowPlaying")) {
        nowPlaying_.reset();
        Q_EMIT nowPlayingChanged();
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

}  // namespace tavro::host
