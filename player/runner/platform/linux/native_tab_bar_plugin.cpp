#include "player/runner/platform/linux/native_tab_bar_plugin.h"

#include "player/foundation/async/spawn.h"
#include "player/runner/platform/linux/server_header.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>

namespace tavro::host {

namespace {

QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

std::optional<QString> text(const ChannelValue& map, const char* key) {
    const ChannelValue* v = map.value(QString::fromLatin1(key));
    return v ? v->toString() : std::nullopt;
}

// A row needs String id, title and symbol; "enabled" defaults to true.
std::optional<QVariantMap> rowOf(const ChannelValue& item) {
    const auto id = text(item, "id");
    const auto title = text(item, "title");
    const auto symbol = text(item, "symbol");
    if (!id || !title || !symbol) return std::nullopt;
    const ChannelValue* enabled = item.value(QStringLiteral("enabled"));
    QVariantMap row{{QStringLiteral("id"), *id},
                    {QStringLiteral("title"), *title},
                    {QStringLiteral("symbol"), *symbol},
                    {QStringLiteral("badge"), text(item, "badge").value_or(QString())},
                    {QStringLiteral("enabled"), !enabled || enabled->toBool().value_or(true)}};
    // The server header: an avatar of the server's initials in its colour.
    if (*id == QLatin1String("action:source-header")) {
        row.insert(QStringLiteral("initials"), serverInitials(*title));
        row.insert(QStringLiteral("avatar"), serverColor(*title));
    }
    return row;
}

}  // namespace

std::optional<QString> NativeTabBarPlugin::modeFromEnvironment() {
    const QString value = qEnvironmentVariable("TAVRO_HOST_NAV");
    if (value == QStringLiteral("sidebar") || value == QStringLiteral("bar")) return value;
    return std::nullopt;
}

NativeTabBarPlugin::NativeTabBarPlugin(QString mode, ChannelEnd& hostEnd,
                                       std::shared_ptr<PortalSettingsClient> portal, QObject* parent)
    : QObject(parent), mode_(std::move(mode)), channel_(channelName, hostEnd), portal_(std::move(portal)) {
    std::weak_ptr<bool> alive = alive_;
    channel_.setMethodCallHandler([this, alive](MethodCall call) {
        if (alive.expired()) return ready(MethodNotImplemented{});
        return handle(std::move(call));
    });
    if (portal_) {
        // Every accent change the desktop reports is told, read afresh.
        connect(portal_.get(), &PortalSettingsClient::changed, this, [this](const PortalSettingChange& change) {
            if (change.nameSpace != QLatin1String("org.freedesktop.appearance") ||
                change.key != QLatin1String("accent-color"))
                return;
            QPointer<NativeTabBarPlugin> self(this);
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
    auto portal = portal_;
    try {
        const PortalValue value = co_await portal->readSetting(QStringLiteral("org.freedesktop.appearance"),
                                                               QStringLiteral("accent-color"));
        co_return decodePortalAccent(value).value_or(defaultAccentARGB);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[NativeTabBar] Could not read the accent: ") + QString::fromUtf8(e.what());
    }
    co_return defaultAccentARGB;
}

NativeTabBarPlugin::~NativeTabBarPlugin() {
    *alive_ = false;
    channel_.setMethodCallHandler({});
}

void NativeTabBarPlugin::choose(const QString& id) {
    if (!enabledIds_.contains(id)) return;
    auto call = channel_.invokeMethod(QStringLiteral("tabSelected"), id);
    Q_UNUSED(call);
}

void NativeTabBarPlugin::reportInsets(double bottom) {
    auto call = channel_.invokeMethod(QStringLiteral("insetsChanged"),
                                      ChannelValue::Map{{QStringLiteral("top"), 0},
                                                        {QStringLiteral("leading"), 0},
                                                        {QStringLiteral("bottom"), bottom},
                                                        {QStringLiteral("chromeLeading"), 0}});
    Q_UNUSED(call);
}

void NativeTabBarPlugin::reportBarHeight(double height) {
    if (height == barHeight_) return;
    barHeight_ = height;
    reportInsets(height);
}

void NativeTabBarPlugin::setSidebar(const ChannelValue& map) {
    QVariantList groups, footer, commands;
    QSet<QString> enabled;
    const ChannelValue* sections = map.value(QStringLiteral("sections"));
    if (sections && sections->list()) {
        for (const ChannelValue& section : *sections->list()) {
            const ChannelValue* items = section.value(QStringLiteral("items"));
            if (!items || !items->list()) continue;
            const bool trailing = text(section, "id") == QStringLiteral("trailing");
            QVariantList rows;
            for (const ChannelValue& item : *items->list()) {
                auto row = rowOf(item);
                if (!row) continue;
                if ((*row)[QStringLiteral("enabled")].toBool()) enabled.insert((*row)[QStringLiteral("id")].toString());
                const bool action = text(item, "kind") == QStringLiteral("action");
                if (trailing) {
                    (action ? commands : footer).push_back(*row);
                } else {
                    rows.push_back(*row);
                }
            }
            if (trailing || rows.isEmpty()) continue;
            groups.push_back(QVariantMap{{QStringLiteral("title"), text(section, "title").value_or(QString())},
                                         {QStringLiteral("rows"), rows}});
        }
    }
    groups_ = groups;
    footer_ = footer;
    commands_ = commands;
    enabledIds_ = enabled;
    Q_EMIT modelChanged();
}

void NativeTabBarPlugin::setTabs(const ChannelValue& list) {
    QVariantList tabs;
    QSet<QString> enabled;
    if (list.list()) {
        for (const ChannelValue& item : *list.list()) {
            auto row = rowOf(item);
            if (!row) continue;
            if ((*row)[QStringLiteral("enabled")].toBool()) enabled.insert((*row)[QStringLiteral("id")].toString());
            tabs.push_back(*row);
        }
    }
    tabs_ = tabs;
    enabledIds_ = enabled;
    Q_EMIT modelChanged();
}

QCoro::Task<MethodResult> NativeTabBarPlugin::handle(MethodCall call) {
    const QString& m = call.method;
    if (m == QStringLiteral("mode")) {
        barHeight_ = -1;  // the next report is always sent
        co_return MethodSuccess{mode_};
    }
    if (m == QStringLiteral("isSupported")) co_return MethodSuccess{true};
    if (m == QStringLiteral("layout")) {
        co_return MethodSuccess{ChannelValue::Map{{QStringLiteral("sidebar"), mode_ == QStringLiteral("sidebar")}}};
    }
    if (m == QStringLiteral("setSidebar") && mode_ == QStringLiteral("sidebar")) {
        setSidebar(call.arguments);
        reportInsets(0);
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setTabs") && mode_ == QStringLiteral("bar")) {
        setTabs(call.arguments);
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("select")) {
        const QString id = call.arguments.toString().value_or(QString());
        if (id != selectedId_) {
            selectedId_ = id;
            Q_EMIT selectedIdChanged();
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setVisible")) {
        const bool visible = call.arguments.toBool().value_or(true);
        if (visible != lastVisible_) {
            lastVisible_ = visible;
            forcedCollapse_ = !visible;
            if (collapsed_ != forcedCollapse_) {
                collapsed_ = forcedCollapse_;
                Q_EMIT collapsedChanged();
            }
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("systemAccent")) {
        const quint32 argb = co_await accentARGB();
        co_return MethodSuccess{qint64(argb)};
    }
    if (m == QStringLiteral("setWindowBackground")) {
        if (auto argb = call.arguments.toInt()) {
            background_ = QColor::fromRgba(QRgb(quint32(*argb)));
            Q_EMIT backgroundChanged();
        }
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setSidebar") || m == QStringLiteral("setTabs") || m == QStringLiteral("setAccessory")) {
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
    const QList<QQuickItem*> appItems = content->childItems();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/host/HostNavigation.qml")));
    auto* frame = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("nav"), QVariant::fromValue(nav)}}));
    if (!frame) {
        qWarning().noquote() << QStringLiteral("[HostNavigation] Could not draw the host navigation: ") +
                                    component.errorString();
        return;
    }
    frame->setParent(window);
    frame->setParentItem(content);
    auto* pane = frame->property("appPane").value<QQuickItem*>();
    for (QQuickItem* item : appItems) item->setParentItem(pane);
}

}  // namespace tavro::host
