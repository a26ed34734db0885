/*
 * Tells App about two accessibility options, on request through "query" and unasked through
 * "changed" when the desktop's appearance settings change. Both routes build their answer in
 * currentOptions, so they send a map of the same shape. The portal may be null: queries are then
 * answered with contrast off, and no changes are sent. Reading the portal suspends, so the change
 * handler checks after the read that the plugin is still there and attached.
 */
#include "player/runner/platform/linux/vitreon_plugin.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro::host {

namespace {
const QString channelName = QStringLiteral("vitreon/accessibility");
const QString appearance = QStringLiteral("org.freedesktop.appearance");

// Transparency is fixed at false; of the two options, only contrast is read from the desktop.
ChannelValue optionsMap(bool increaseContrast) {
    return ChannelValue(ChannelValue::Map{
        {ChannelValue(QStringLiteral("reduceTransparency")), ChannelValue(false)},
        {ChannelValue(QStringLiteral("increaseContrast")), ChannelValue(increaseContrast)}});
}
}  // namespace

VitreonPlugin::VitreonPlugin(ChannelEnd& hostEnd, std::shared_ptr<PortalSettingsClient> portal,
                                               QObject* parent)
    : QObject(parent), channel_(channelName, hostEnd), portal_(std::move(portal)) {
    QPointer<VitreonPlugin> self(this);
    channel_.setMethodCallHandler([self](MethodCall call) -> QCoro::Task<MethodResult> {
        if (!self || call.method != QLatin1String("query")) co_return MethodNotImplemented{};
        // Awaited into a local first: g++ 12 mishandles an await inside a
        // braced initialiser.
        ChannelValue options = co_await self->currentOptions();
        co_return MethodSuccess{options};
    });
    if (portal_) {
        // Every change of the desktop's appearance settings sends one
        // "changed" with both options read afresh, even when neither moved.
        connect(portal_.get(), &PortalSettingsClient::changed, this, [this](const PortalSettingChange& change) {
            // The portal client reports other namespaces too, and they have no bearing on these
            // options.
            if (change.nameSpace != appearance) return;
            QPointer<VitreonPlugin> self(this);
            spawnGuarded(QStringLiteral("glass accessibility changed"), [self]() -> QCoro::Task<void> {
                if (!self) co_return;
                ChannelValue options = co_await self->currentOptions();
                // Checked again because the plugin may have been destroyed or detached while the
                // read was under way.
                if (!self || self->detached_) co_return;
                auto call = self->channel_.invokeMethod(QStringLiteral("changed"), options);
                co_await call;
            });
        });
    }
}

// Ends all traffic while the object lives on. Disconnecting stops new changes, and the flag stops
// those already waiting for a read, which disconnecting cannot reach.
void VitreonPlugin::detach() {
    detached_ = true;
    if (portal_) disconnect(portal_.get(), nullptr, this, nullptr);
    channel_.setMethodCallHandler({});
}

VitreonPlugin::~VitreonPlugin() { channel_.setMethodCallHandler({}); }

// Without a session bus the result is null, which the constructor accepts.
std::shared_ptr<PortalSettingsClient> VitreonPlugin::desktopPortal() {
    try {
        return std::make_shared<DBusPortalSettingsClient>();
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[GlassAccessibility] No session bus: ") + QString::fromUtf8(e.what());
        return nullptr;
    }
}

QCoro::Task<ChannelValue> VitreonPlugin::currentOptions() {
    bool contrast = false;
    if (portal_) {
        // This local reference keeps the client alive through the await even if the plugin goes
        // away meanwhile; after the await, only locals are used.
        auto keep = portal_;
        try {
            const PortalValue value = co_await keep->readSetting(appearance, QStringLiteral("contrast"));
            // A value that cannot be decoded counts as no added contrast, as does a failed read,
            // so the caller gets a full map either way.
            contrast = decodePortalContrast(value).value_or(false);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[GlassAccessibility] Could not read the contrast: ") +
                                     QString::fromUtf8(e.what());
        }
    }
    co_return optionsMap(contrast);
}

}  // namespace tavro::host
