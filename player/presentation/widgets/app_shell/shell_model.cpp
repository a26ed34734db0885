/*
 * Turns the host's tab bar mode, the window width and the route into the values the shell's QML
 * binds to, and sends navigation on to the settings or the router. Setters and observed providers
 * change the inputs and emit a signal; the getters work out their answer afresh at each read, so
 * no derived layout is stored that could go stale. What starts in attach lives as long as the
 * model.
 */
#include "player/presentation/widgets/app_shell/shell_model.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"

#include "player/core/downloads/collection_sync.h"
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/router/app_router.h"
#include "player/core/router/detail_locations.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace tavro {

namespace {

// Runs `callback` once after the main window next draws a frame (at once on
// the next turn when there is no window).
void afterNextFrame(QObject* context, std::function<void()> callback) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
            // frameSwapped may come from the render thread: the queued connection runs the
            // callback on the context's thread, and the single shot keeps later frames from
            // running it again. If the context dies first, the callback is dropped.
            QObject::connect(quick, &QQuickWindow::frameSwapped, context, std::move(callback),
                             static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
            return;
        }
    }
    QTimer::singleShot(0, context, std::move(callback));
}

}  // namespace

ShellModel::ShellModel() = default;
ShellModel::~ShellModel() = default;

// QML calls this before it sets the element's properties, so setLocation already finds a
// container.
void ShellModel::classBegin() { attach(ProviderScope::require(this)); }

void ShellModel::attach(ProviderContainer& container) {
    container_ = &container;
    pinned_.observe(container, railPinnedProvider, this, &ShellModel::layoutChanged);
    // In the other modes regular_ stays empty and choice() uses its default, true.
    if (NativeTabBarSupport::mode() == NativeTabBarMode::sidebar) {
        regular_.observe(container, nativeSidebarRegularProvider, this, &ShellModel::layoutChanged);
    }
    status_.observe(container, routeSourceStatusProvider(location_), this, &ShellModel::offlineChanged);
    // The listener ignores the values: the subscription itself is what is wanted, and it ends with
    // the model.
    orphanSweep_.emplace(container.listen(orphanDownloadSweepProvider, [](const auto&, const auto&) {}));
    autoSync_ = std::make_unique<CollectionAutoSync>(container);
    // The callbacks may run later than this call; the guarded pointer turns them into no-ops once
    // the model is gone.
    QPointer<ShellModel> self(this);
    autoSync_->install(
        [self](int count) {
            if (self && count > 0) Q_EMIT self->autoSyncQueued(count);
        },
        [self](std::function<void()> run) {
            if (self) afterNextFrame(self, std::move(run));
        });
}

void ShellModel::setRouter(AppRouter* router) {
    if (router_ == router) return;
    router_ = router;
    Q_EMIT routerChanged();
}

void ShellModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    // The last location that was not a detail page: a detail page keeps its
    // origin highlighted while both belong to the same source.
    if (!isDetailLocation(location)) origin_ = location;
    // The provider is chosen by location, so each change observes anew. Before attach there is no
    // container; attach then observes whatever location is set by that time.
    if (container_) status_.observe(*container_, routeSourceStatusProvider(location_), this, &ShellModel::offlineChanged);
    Q_EMIT locationChanged();
}

void ShellModel::setWidth(double width) {
    if (width == width_) return;
    width_ = width;
    Q_EMIT layoutChanged();
}

QString ShellModel::navLocation() const { return shellNavLocation(location_, origin_); }

// Until the host reports otherwise the width class counts as regular.
ShellLayoutChoice ShellModel::choice() const {
    return shellLayoutFor(NativeTabBarSupport::mode(), regular_.valueOr(true), width_);
}

QString ShellModel::surface() const {
    switch (choice().surface) {
    case ShellNavSurface::nativeSidebar:
        return QStringLiteral("nativeSidebar");
    case ShellNavSurface::floatingRail:
        return QStringLiteral("floatingRail");
    case ShellNavSurface::drawer:
        break;
    }
    return QStringLiteral("drawer");
}

QString ShellModel::bottomBar() const {
    switch (choice().bottomBar) {
    case ShellBottomBar::nativeTabBar:
        return QStringLiteral("nativeTabBar");
    case ShellBottomBar::bottomNav:
        return QStringLiteral("bottomNav");
    case ShellBottomBar::none:
        break;
    }
    return QStringLiteral("none");
}

bool ShellModel::hostBar() const { return NativeTabBarSupport::supported(); }

double ShellModel::railInset() const {
    if (!wide()) return 0;
    return shellRailWidth(choice().surface == ShellNavSurface::nativeSidebar, pinned());
}

// No value yet and a value without a status both count as online; only `unreachable` raises the
// banner.
bool ShellModel::offline() const {
    const auto status = status_.hasValue() ? status_.value() : std::nullopt;
    return status == SourceConnectionStatus::unreachable;
}

void ShellModel::navigateTo(const QString& location) {
    // The settings come first, and the return keeps the router from moving as well when they take
    // the location.
    if (container_ && openSettingsForRoute(*container_, location)) return;
    if (!router_) return;
    if (opensOverShell(location)) {
        router_->push(location);
    } else {
        router_->go(location);
    }
}

void ShellModel::togglePinned() {
    // No signal here: the observed provider emits layoutChanged when its value changes.
    if (container_) container_->notifier(railPinnedProvider)->toggle();
}

}  // namespace tavro
