/*
 * Turns App's method calls into state that the drawn view reads through properties and change
 * signals, and sends the user's actions back as calls on the same channel. Which state is used
 * depends on the mode: in sidebar mode the selection and commands live in the outline, while in
 * bar mode this object holds the tabs, the enabled ids and the selected id itself. Inset reports
 * are sent only when they differ from the last one, and a "mode" call resets that memory. Outgoing
 * calls are mostly not awaited, so App's answer to them has no effect here.
 */
#include "player/runner/platform/linux/native_tab_bar_plugin.h"

#include "player/foundation/async/spawn.h"
#include "player/runner/platform/linux/app_menu.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>

namespace tavro::host {

namespace {

QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

// A tab of the bar as the view draws it.
QVariantMap tabOf(const SidebarRowSpec& row) {
    // A row without a badge gives an empty string rather than an undefined value, so the view can
    // treat the badge as text in both cases.
    return {{QStringLiteral("id"), row.id},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("symbol"), row.symbol},
            {QStringLiteral("badge"), row.badge.value_or(QString())},
            {QStringLiteral("enabled"), row.enabled}};
}

// App's accessory symbols onto the icons App draws itself.
QString accessoryGlyph(const QString& symbol) {
    // The match is exact and case-sensitive. Any other symbol, including an empty one, gives an
    // empty glyph, which compares equal to "".
    if (symbol == QLatin1String("airplayvideo")) return QStringLiteral("cast");
    if (symbol == QLatin1String("airplayvideo.circle.fill")) return QStringLiteral("cast-connected");
    if (symbol == QLatin1String("tv")) return QStringLiteral("tv");
    return {};
}

}  // namespace

std::optional<QString> NativeTabBarPlugin::modeFromEnvironment() {
    const QString value = qEnvironmentVariable("TAVRO_HOST_NAV");
    // An unset variable reads as an empty string, and so gives no mode, as does any other spelling
    // such as "Sidebar".
    if (value == QStringLiteral("sidebar") || value == QStringLiteral("bar")) return value;
    return std::nullopt;
}

NativeTabBarPlugin::NativeTabBarPlugin(QString mode, ChannelEnd& hostEnd, SidebarOutline* sidebar,
                                       SplitViewController* split, QWindow* window,
                                       std::shared_ptr<PortalSettingsClient> portal, QObject* parent)
    : QObject(parent), mode_(std::move(mode)), channel_(channelName, hostEnd), sidebar_(sidebar), split_(split),
      portal_(std::move(portal)) {
    // The callbacks below are held by objects that this plugin does not own, or can be called
    // while it is being torn down. They hold a weak pointer to the flag, which expires when the
    // plugin's members are destroyed, and test it before they touch `this`.
    std::weak_ptr<bool> alive = alive_;
    channel_.setMethodCallHandler([this, alive](MethodCall call) {
        if (alive.expired()) return ready(MethodNotImplemented{});
        return handle(std::move(call));
    });
    if (sidebar_) {
        // A row chosen in the outline is only reported to App from here. Bar mode reports its
        // choices under the same method name, through choose().
        sidebar_->onSelect = [this, alive](const QString& id) {
            if (alive.expired()) return;
            auto call = channel_.invokeMethod(QStringLiteral("tabSelected"), id);
            Q_UNUSED(call);
        };
    }
    if (split_) {
        // Both a collapse and a move of the toggle's edge change the leading inset. If they arrive
        // together with the same result, reportInsets() sends it once.
        split_->onSidebarCollapsedChanged = [this, alive](bool) {
            if (!alive.expired()) reportInsets();
        };
        connect(split_, &SplitViewController::toggleRightEdgeChanged, this, &NativeTabBarPlugin::reportInsets);
    }
    setWindow(window);
    if (portal_) {
        // Every accent change the desktop reports is told, read afresh.
        connect(portal_.get(), &PortalSettingsClient::changed, this, [this](const PortalSettingChange& change) {
            if (change.nameSpace != QLatin1String("org.freedesktop.appearance") ||
                change.key != QLatin1String("accent-color"))
                return;
            QPointer<NativeTabBarPlugin> self(this);
            // Reading the setting is asynchronous, so the plugin may be deleted before the answer
            // arrives. The task therefore holds a QPointer and checks it again after the wait,
            // before using the channel.
            spawnGuarded(QStringLiteral("system accent changed"), [self]() -> QCoro::Task<void> {
                if (!self) co_return;
                const quint32 argb = co_await self->accentARGB();
                if (!self) co_return;
                auto call = self->channel_.invokeMethod(QStringLiteral("systemAccentChanged"), qint64(argb));
                co_await call;
            });
        });
    }
}

QCoro::Task<quint32> NativeTabBarPlugin::accentARGB() {
    if (!portal_) co_return defaultAccentARGB;
    // This copy keeps the client alive until the read ends, even if the plugin goes away in the
    // meantime. After the wait only locals and a constant are used, no members.
    auto portal = portal_;
    try {
        const PortalValue value = co_await portal->readSetting(QStringLiteral("org.freedesktop.appearance"),
                                                               QStringLiteral("accent-color"));
        // A value that cannot be decoded as an accent ends in the default, just like a read that
        // throws. The caller gets a colour in either case and cannot tell them apart.
        co_return decodePortalAccent(value).value_or(defaultAccentARGB);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[NativeTabBar] Could not read the accent: ") + QString::fromUtf8(e.what());
    }
    co_return defaultAccentARGB;
}

NativeTabBarPlugin::~NativeTabBarPlugin() {
    *alive_ = false;
    // The outline and the split may outlive this plugin, so the callbacks that capture `this` are
    // taken out of them here. Both are QPointers, null if their object went first.
    channel_.setMethodCallHandler({});
    if (sidebar_) sidebar_->onSelect = nullptr;
    if (split_) split_->onSidebarCollapsedChanged = nullptr;
}

void NativeTabBarPlugin::setWindow(QWindow* window) {
    // Without this, a window that was replaced would go on triggering reports measured on the new
    // one. Setting a window does not report anything by itself; a change of its visibility does.
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (window_) connect(window_, &QWindow::visibilityChanged, this, &NativeTabBarPlugin::reportInsets);
}

void NativeTabBarPlugin::setAppMenu(AppMenu* menu) {
    if (!sidebarMode()) return;
    appMenu_ = menu;
    if (!appMenu_) return;
    // The menu goes before this plugin (the window outlives the menus).
    appMenu_->setSidebarActions(AppMenu::SidebarActions{
        [this] {
            if (split_) split_->toggle();
        },
        [this](const QString& id) {
            if (!sidebar_) return false;
            // The commands are looked up by id at the moment of asking, so the answer follows the
            // latest "setSidebar". An id that is no longer there counts as disabled.
            const auto& commands = sidebar_->commands();
            const auto it = std::find_if(commands.begin(), commands.end(),
                                         [&](const SidebarRowSpec& c) { return c.id == id; });
            return it != commands.end() && it->enabled;
        },
        [this](const QString& id) {
            if (sidebar_) sidebar_->perform(id);
        }});
    installCommands();
}

void NativeTabBarPlugin::installCommands() {
    if (!appMenu_) return;
    // If the outline has gone, an empty list is passed.
    appMenu_->installSidebarItems(sidebar_ ? sidebar_->commands() : std::vector<SidebarRowSpec>{});
}

QString NativeTabBarPlugin::selectedId() const {
    if (sidebarMode()) return sidebar_ ? sidebar_->selectedId().value_or(QString()) : QString();
    return selectedId_;
}

void NativeTabBarPlugin::choose(const QString& id) {
    // The set is filled by setTabs() alone, so an unknown id, a disabled tab or any id in sidebar
    // mode stops here. The selection does not move yet: selectedId_ changes when App answers with
    // "select".
    if (!enabledIds_.contains(id)) return;
    auto call = channel_.invokeMethod(QStringLiteral("tabSelected"), id);
    Q_UNUSED(call);
}

void NativeTabBarPlugin::sendInsets(double bottom, double chromeLeading) {
    auto call = channel_.invokeMethod(QStringLiteral("insetsChanged"),
                                      ChannelValue::Map{{QStringLiteral("top"), 0.0},
                                                        {QStringLiteral("leading"), 0.0},
                                                        {QStringLiteral("bottom"), bottom},
                                                        {QStringLiteral("chromeLeading"), chromeLeading}});
    Q_UNUSED(call);
}

void NativeTabBarPlugin::reportInsets() {
    // Bar mode leaves here, since its insets come from reportBarHeight(). Either a missing split
    // or a missing window also means there is nothing to measure.
    if (!sidebarMode() || !split_ || !window_) return;
    // The desktop draws the window's buttons outside it: only the sidebar
    // toggle can reach into App's view, which starts at 0 while collapsed.
    double value = 0;
    // A right edge of 43 in a collapsed, windowed state gives 43 + 9 = 52. With the sidebar open,
    // in full screen or with an edge of 0, the inset is 0 and the 9 is not added.
    if (split_->collapsed() && window_->visibility() != QWindow::FullScreen && split_->toggleRightEdge() > 0)
        value = split_->toggleRightEdge() + 9;
    if (lastChrome_ && *lastChrome_ == value) return;
    lastChrome_ = value;
    sendInsets(0, value);
}

void NativeTabBarPlugin::reportBarHeight(double height) {
    // The stored height starts at 0, so a first report of 0 is not sent unless "mode" has set it
    // to -1 before.
    if (height == barHeight_) return;
    barHeight_ = height;
    sendInsets(height, 0);
}

void NativeTabBarPlugin::tapAccessory() {
    // An accessory that is set has its five keys even when its title is "", so an empty map can
    // only mean that there is none.
    if (accessory_.isEmpty()) return;
    auto call = channel_.invokeMethod(QStringLiteral("accessoryTapped"), ChannelValue());
    Q_UNUSED(call);
}

void NativeTabBarPlugin::toggleAccessoryPlayback() {
    // This tests whether a play state exists, not whether it is true: false is a valid QVariant,
    // so a paused accessory still sends the tap. A missing accessory gives an invalid value and
    // stops here as well.
    if (!accessory_.value(QStringLiteral("playing")).isValid()) return;
    auto call = channel_.invokeMethod(QStringLiteral("accessoryPlayPause"), ChannelValue());
    Q_UNUSED(call);
}

void NativeTabBarPlugin::setAccessory(const ChannelValue& value) {
    // Null, or anything without a title, removes the accessory.
    QVariantMap accessory;
    // The title alone decides whether there is an accessory. The other keys are optional, and a
    // missing or non-text one becomes "".
    const ChannelValue* title = value.map() ? value.value(QStringLiteral("title")) : nullptr;
    if (title && title->toString()) {
        const auto text = [&](const char* key) {
            const ChannelValue* v = value.value(QString::fromLatin1(key));
            return v ? v->toString().value_or(QString()) : QString();
        };
        accessory = {{QStringLiteral("title"), *title->toString()},
                     {QStringLiteral("subtitle"), text("subtitle")},
                     {QStringLiteral("artwork"), text("artwork")},
                     {QStringLiteral("glyph"), accessoryGlyph(text("symbol"))},
                     {QStringLiteral("playing"), QVariant()}};
        // A missing or non-boolean "playing" leaves the invalid QVariant set above, which the view
        // sees as undefined.
        if (const ChannelValue* playing = value.value(QStringLiteral("playing")))
            if (const auto flag = playing->toBool()) accessory[QStringLiteral("playing")] = *flag;
    }
    // App may send the same accessory repeatedly; an equal map raises no signal, so the view is
    // not rebuilt for it.
    if (accessory == accessory_) return;
    accessory_ = accessory;
    Q_EMIT accessoryChanged();
}

void NativeTabBarPlugin::setTabs(const ChannelValue& list) {
    QVariantList tabs;
    QSet<QString> enabled;
    // Anything that is not a list clears the tabs. Items that do not parse as a row are skipped,
    // and the rest keep their order.
    if (list.list()) {
        for (const ChannelValue& item : *list.list()) {
            auto row = SidebarRowSpec::fromChannelValue(&item);
            if (!row) continue;
            if (row->enabled) enabled.insert(row->id);
            tabs.push_back(tabOf(*row));
        }
    }
    tabs_ = tabs;
    // The ids are replaced before the signal goes out, so a choose() made in response to it is
    // checked against the new tabs.
    enabledIds_ = enabled;
    Q_EMIT modelChanged();
}

// The call is taken by value and so lives in the coroutine's frame, which keeps `m` valid across a
// wait. Order matters below: the sidebar branches come before the general ones with the same name,
// which then serve bar mode.
QCoro::Task<MethodResult> NativeTabBarPlugin::handle(MethodCall call) {
    const QString& m = call.method;
    if (m == QStringLiteral("mode")) {
        barHeight_ = -1;  // the next report is always sent
        lastChrome_.reset();
        co_return MethodSuccess{mode_};
    }
    if (m == QStringLiteral("isSupported")) co_return MethodSuccess{true};
    if (m == QStringLiteral("layout")) {
        co_return MethodSuccess{ChannelValue::Map{{QStringLiteral("sidebar"), mode_ == QStringLiteral("sidebar")}}};
    }
    if (m == QStringLiteral("setSidebar") && sidebarMode()) {
        if (sidebar_) sidebar_->apply(SidebarModel::fromPayload(&call.arguments));
        // The menu reads its commands from the outline, so this has to follow apply(). Clearing
        // the last inset then makes the report go out again even if its value is the same.
        installCommands();
        lastChrome_.reset();
        reportInsets();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setTabs") && mode_ == QStringLiteral("bar")) {
        setTabs(call.arguments);
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("select") && sidebarMode()) {
        if (sidebar_) {
            sidebar_->setSelectedId(call.arguments.toString());
            sidebar_->applySelection(true);
            // selectedId() reads from the outline in this mode, so the signal waits until the
            // outline holds the new id.
            Q_EMIT selectedIdChanged();
        }
        co_return MethodSuccess{};
    }
    // Here a non-text argument clears the selection, since it is stored as an empty id.
    if (m == QStringLiteral("select")) {
        const QString id = call.arguments.toString().value_or(QString());
        if (id != selectedId_) {
            selectedId_ = id;
            Q_EMIT selectedIdChanged();
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setVisible") && sidebarMode()) {
        if (split_) split_->setChromeVisible(call.arguments.toBool().value_or(true));
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setVisible")) {
        // A missing or non-boolean argument counts as visible, so a malformed call cannot hide the
        // bar.
        const bool visible = call.arguments.toBool().value_or(true);
        if (visible != lastVisible_) {
            lastVisible_ = visible;
            collapsed_ = !visible;
            Q_EMIT collapsedChanged();
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("systemAccent")) {
        const quint32 argb = co_await accentARGB();
        // Widened to 64 bits because an opaque colour does not fit a signed 32-bit integer: the
        // default 0xFF0A84FF is 4278879487, and would turn negative.
        co_return MethodSuccess{qint64(argb)};
    }
    if (m == QStringLiteral("setWindowBackground")) {
        if (auto argb = call.arguments.toInt()) {
            // Only the low 32 bits are kept, so 4278190080 and -16777216 both give opaque black.
            // fromRgba() also keeps the alpha, which the plain QRgb constructor of QColor ignores.
            background_ = QColor::fromRgba(QRgb(quint32(*argb)));
            Q_EMIT backgroundChanged();
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setAccessory")) {
        setAccessory(call.arguments);
        co_return MethodSuccess{};
    }
    // Reached only when the call belongs to the other mode. It still succeeds, and the log line is
    // written once per method name.
    if (m == QStringLiteral("setSidebar") || m == QStringLiteral("setTabs")) {
        if (!ignoredLogged_.contains(m)) {
            ignoredLogged_.insert(m);
            qInfo().noquote() << QStringLiteral("[NativeTabBar] %1 ignored on Linux").arg(m);
        }
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

void installHostNavigation(QQmlEngine& engine, QQuickWindow* window, NativeTabBarPlugin* nav) {
    QQuickItem* content = window->contentItem();
    // Taken before the frame joins the window, so the list holds App's items alone. Read later, it
    // would include the frame, which would then be moved into its own pane.
    const QList<QQuickItem*> appItems = content->childItems();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/host/HostNavigation.qml")));
    // Made inside the window: drawn items that need the window's scene
    // (the rows' icons) are ready from their first frame.
    auto* frame = qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext()));
    if (!frame) {
        qWarning().noquote() << QStringLiteral("[HostNavigation] Could not draw the host navigation: ") +
                                    component.errorString();
        return;
    }
    // Set between beginCreate() and completeCreate(), so that `nav` is there before the component
    // is completed.
    component.setInitialProperties(frame, {{QStringLiteral("nav"), QVariant::fromValue(nav)}});
    frame->setParent(window);
    frame->setParentItem(content);
    component.completeCreate();
    auto* pane = frame->property("appPane").value<QQuickItem*>();
    for (QQuickItem* item : appItems) item->setParentItem(pane);
}

}  // namespace tavro::host
