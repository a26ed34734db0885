/*
 * Keeps the setting that lets other devices control this one, and defines the providers through
 * which the receiver and the navigator are obtained. The enabled flag is derived from the settings
 * provider, which first waits for the store and then opens the box.
 */
#include "player/core/remote/remote_control.h"

#include "player/core/remote/remote_control_receiver.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

namespace tavro {

// A missing box, a missing value, a value of another type (the text "false", say) and a read that
// throws a std::exception all end in true.
bool RemoteControlSettings::controllableEnabled() const {
    if (!box_) return true;
    try {
        const auto value = box_->get<Json>(QStringLiteral("remote_control_controllable"));
        if (value && value->is_boolean()) return value->get<bool>();
    } catch (const std::exception&) {
    }
    return true;
}

QCoro::Task<void> RemoteControlSettings::setControllable(bool controllable) {
    // Thrown inside a coroutine, so it reaches whoever awaits the task.
    if (!box_) throw std::logic_error("the remote control settings are not open");
    box_->put(QStringLiteral("remote_control_controllable"), Json(controllable));
    co_return;
}

const FutureProvider<std::shared_ptr<RemoteControlSettings>> remoteControlSettingsProvider{
    "remoteControlSettingsProvider", [](Ref) -> QCoro::Task<std::shared_ptr<RemoteControlSettings>> {
        // Must finish first, because the box is opened from this store.
        co_await initAppStore();
        auto box = appBoxStore().open(QLatin1String(RemoteControlSettings::boxName));
        co_return std::make_shared<RemoteControlSettings>(std::move(box));
    }};

const FutureProvider<bool> remoteControlEnabledProvider{
    "remoteControlEnabledProvider", [](Ref ref) -> QCoro::Task<bool> {
        auto settings = co_await ref.watchFuture(remoteControlSettingsProvider);
        // Read once per build of this provider, which depends on the settings object and not on
        // the stored value; hence the refresh after a change.
        co_return settings->controllableEnabled();
    }};

const Provider<RemoteControlReceiverFactory> remoteControlReceiverFactoryProvider{
    "remoteControlReceiverFactoryProvider", [](Ref) {
        return RemoteControlReceiverFactory([](RemoteControlReceiverDeps deps) -> std::shared_ptr<RemoteControlReceiver> {
            return std::make_shared<PeerRemoteControlReceiver>(std::move(deps));
        });
    }};

const Provider<LoadContentNavigator> loadContentNavigatorProvider{
    "loadContentNavigatorProvider", [](Ref) {
        // The default finishes at once and never calls push.
        return LoadContentNavigator(
            [](LoadContentIntent, std::function<void(const QString&)>, double) -> QCoro::Task<void> { co_return; });
    }};

}  // namespace tavro
