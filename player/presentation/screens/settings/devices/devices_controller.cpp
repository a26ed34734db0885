/*
 * Loads and revokes the devices of one source, and turns them into rows for the view. Each server
 * operation first resolves the source and its device facet, then waits for the answer. An initial
 * load lets its failure escape from build(), while a refresh stores its failure as state; a
 * successful revocation ends with such a refresh. The free functions at the end hold no state and
 * work from the list and the time they are given.
 */
#include "player/presentation/screens/settings/devices/devices_controller.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <stdexcept>

namespace tavro {

std::pair<std::shared_ptr<MediaSource>, RemoteTargets*> DevicesController::targets() const {
    std::shared_ptr<MediaSource> source = ref().read(mediaSourceProvider(sourceId_));
    RemoteTargets* facet = source ? source->as<RemoteTargets>() : nullptr;
    if (!facet) throw std::runtime_error("No Tavro server");
    return {std::move(source), facet};
}

QCoro::Task<std::vector<RemoteDevice>> DevicesController::build() {
    // source looks unused but has to stay in scope: facet is a bare pointer into it, and the wait
    // below may outlast other owners.
    const auto [source, facet] = targets();
    std::vector<RemoteDevice> devices = co_await facet->devices();
    co_return devices;
}

QCoro::Task<void> DevicesController::refresh() {
    // Keeps the controller alive across the wait, even if its last watcher leaves meanwhile.
    auto self = shared<DevicesController>();
    setState(AsyncValue<std::vector<RemoteDevice>>::loading());
    AsyncValue<std::vector<RemoteDevice>> next = AsyncValue<std::vector<RemoteDevice>>::loading();
    try {
        // Inside the try, so a source without the facet also ends as the error state instead of
        // leaving the view loading.
        const auto [source, facet] = targets();
        std::vector<RemoteDevice> devices = co_await facet->devices();
        next = AsyncValue<std::vector<RemoteDevice>>::data(std::move(devices));
    } catch (...) {
        next = AsyncValue<std::vector<RemoteDevice>>::error(std::current_exception());
    }
    // A controller nobody watches any more keeps nothing.
    if (self->mounted()) self->setState(std::move(next));
}

// Nothing is caught here, so a failed lookup or request reaches the caller, and false means only
// that the server declined.
QCoro::Task<bool> DevicesController::revokeDevice(QString deviceId) {
    auto self = shared<DevicesController>();
    const auto [source, facet] = targets();
    const bool revoked = co_await facet->revokeDevice(deviceId);
    // refresh() keeps its own failure as state, so a failed reload still returns true for the
    // revocation.
    if (revoked && self->mounted()) co_await self->refresh();
    co_return revoked;
}

QString platformLabel(const QString& platform) {
    const QString lower = platform.toLower();
    if (lower == u"ios") return QStringLiteral("iOS");
    if (lower == u"android") return QStringLiteral("Android");
    if (lower == u"web") return QStringLiteral("Web");
    // Returns the original spelling, not the lowered copy: "Linux" stays "Linux".
    return platform;
}

QString platformIcon(const QString& platform) {
    const QString lower = platform.toLower();
    if (lower == u"ios" || lower == u"android") return QStringLiteral("phone");
    if (lower == u"web") return QStringLiteral("globe");
    return QStringLiteral("devices");
}

QVariantList deviceRows(const std::vector<RemoteDevice>& devices, const QDateTime& now) {
    const auto texts = currentAppLocalizations();
    const AppFormatters formatters(*texts);
    QVariantList rows;
    for (const RemoteDevice& d : devices) {
        const bool active = d.isRecentlyActive(now);
        // Revoked wins over activity: a device seen a minute ago but revoked gets "revoked". This
        // key stays the same in any language, while statusText below is translated and has to
        // follow the same order.
        const QString status = d.isRevoked ? QStringLiteral("revoked") : active ? QStringLiteral("active") : QStringLiteral("inactive");
        const QString statusText = d.isRevoked ? texts->settingsDevicesStatusRevoked()
                                   : active    ? texts->settingsDevicesStatusActive()
                                               : texts->settingsDevicesStatusInactive();
        // The two dates may be absent: without lastSeenAt the row says the device was never seen,
        // without createdAt "added" is an empty string.
        rows << QVariantMap{{QStringLiteral("id"), d.id},
                            {QStringLiteral("name"), d.deviceName},
                            {QStringLiteral("platform"), platformLabel(d.platform)},
                            {QStringLiteral("icon"), platformIcon(d.platform)},
                            {QStringLiteral("revoked"), d.isRevoked},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("statusText"), statusText},
                            {QStringLiteral("lastSeen"), d.lastSeenAt ? formatters.relativeTime(*d.lastSeenAt, now)
                                                                     : texts->remoteDeviceNeverSeen()},
                            {QStringLiteral("added"), d.createdAt ? formatters.relativeTime(*d.createdAt, now) : QString()}};
    }
    return rows;
}

// Because of autoDispose a controller can lose its last watcher during a request, which is why the
// methods above check mounted() after waiting.
const ProviderFamily<AsyncNotifierProvider<DevicesController>, SourceId> devicesControllerProvider{
    "devicesControllerProvider", [](const SourceId& id) { return std::make_shared<DevicesController>(id); },
    {.autoDispose = true}};

}  // namespace tavro
