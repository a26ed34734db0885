/*
 * Gives a QML view the device list of one source and lets it refresh the list or revoke a device.
 * The model subscribes to the source's controller; each new state replaces the stored value and
 * the rows, then emits changed(). Subscribing needs both a container and a source id, which arrive
 * either through the QML creation hooks or through the second constructor. Revoking runs as a
 * coroutine that may outlive the model, so it holds guarded pointers and reports its outcome as a
 * toast.
 */
#include "player/presentation/screens/settings/devices/devices_section_model.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/confirm_remove_account.h"

#include <QQmlEngine>

// Declared before the namespace opens: inside it, the name would denote a different function and
// the link would fail.
void qml_register_types_Tavro_Settings_Devices();

namespace tavro {

DevicesSectionModel::DevicesSectionModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// For use without QML: no creation hooks run, so it subscribes right away.
DevicesSectionModel::DevicesSectionModel(ProviderContainer& container, SourceId sourceId, QObject* parent)
    : QObject(parent), container_(&container), sourceId_(std::move(sourceId)) {
    attach();
}

DevicesSectionModel::~DevicesSectionModel() = default;

// QML calls this before it sets the properties and componentComplete() after, so an id given in
// the markup is already stored when attach() runs.
void DevicesSectionModel::classBegin() { container_ = &ProviderScope::require(this); }

void DevicesSectionModel::componentComplete() { attach(); }

void DevicesSectionModel::setSourceIdText(const QString& id) {
    if (id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    if (attached_) {
        // Cleared first, since attach() returns early while it is set. Dropping the subscription
        // then stops updates from the previous source before the new one is watched.
        attached_ = false;
        sub_ = {};
        attach();
    }
    Q_EMIT changed();
}

void DevicesSectionModel::attach() {
    if (attached_ || !container_ || sourceId_.value.isEmpty()) return;
    // Set before listen(), because fireImmediately calls the listener during that call and
    // changed() goes out at once; a handler that calls refresh() then finds the model attached.
    attached_ = true;
    sub_ = container_->listen(
        devicesControllerProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::vector<RemoteDevice>>& next) {
            devices_ = next;
            // Relative times are worked out here, once per state, and stand still until the next
            // one. Loading and failure both empty the rows.
            rows_ = next.isData() ? deviceRows(next.value(), QDateTime::currentDateTimeUtc()) : QVariantList();
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
}

QString DevicesSectionModel::state() const {
    if (devices_.isLoading()) return QStringLiteral("loading");
    if (devices_.hasError()) return QStringLiteral("error");
    // An empty list is also "list"; the view has to tell it apart by the rows.
    return QStringLiteral("list");
}

void DevicesSectionModel::refresh() {
    if (!container_ || !attached_) return;
    spawnGuarded(QStringLiteral("own-server devices"), container_->notifier(devicesControllerProvider(sourceId_))->refresh());
}

void DevicesSectionModel::revoke(const QString& deviceId, QObject* context) {
    // Acts only on a loaded list, and below ignores an id that is not in it or is already revoked,
    // so no question appears for those.
    if (!container_ || !attached_ || !devices_.isData()) return;
    const auto& list = devices_.value();
    const auto device = std::find_if(list.cbegin(), list.cend(), [&deviceId](const RemoteDevice& d) { return d.id == deviceId; });
    if (device == list.cend() || device->isRevoked) return;
    QPointer<DevicesSectionModel> self(this);
    QPointer<QObject> where(context ? context : this);
    // The name is passed by value because a reload can replace the list while the question is
    // still open.
    spawnGuarded(QStringLiteral("own-server device revocation"),
                 runRevoke(self, where, container_, sourceId_, deviceId, device->deviceName));
}

QCoro::Task<void> DevicesSectionModel::runRevoke(QPointer<DevicesSectionModel> self, QPointer<QObject> context,
                                                 ProviderContainer* container, SourceId sourceId, QString deviceId,
                                                 QString deviceName) {
    const auto texts = currentAppLocalizations();
    RemoveAccountTexts question;
    question.title = texts->settingsDevicesRevokeTitle();
    question.body = texts->settingsDevicesRevokeConfirm(deviceName);
    question.cancel = texts->commonCancel();
    question.confirm = texts->settingsDevicesRevoke();
    // The context may have been destroyed since the call; the question then falls back to the
    // model itself.
    QObject* where = context ? context.data() : self.data();
    const bool confirmed = co_await confirmDestructive(where, question, QStringLiteral("revoke_device"));
    if (!confirmed || !self) co_return;
    bool revoked = false;
    std::exception_ptr failure;
    try {
        // The section holds the controller while it is shown.
        auto controller = container->notifier(devicesControllerProvider(sourceId));
        revoked = co_await controller->revokeDevice(deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model can go away while the server answers. The request has still been made, but there
    // is nobody left to tell.
    if (!self) co_return;
    // Three outcomes: an exception shows its description, true reports success, and false means
    // the server answered without revoking.
    if (failure)
        Q_EMIT self->toastRequested(texts->settingsDevicesRevokeError(describeException(failure)), QStringLiteral("error"));
    else if (revoked)
        Q_EMIT self->toastRequested(texts->settingsDevicesRevokeSucceeded(), QStringLiteral("success"));
    else
        Q_EMIT self->toastRequested(texts->settingsDevicesRevokeFailed(), QStringLiteral("error"));
}

void registerDevicesSection() {
    // The static initialiser runs once, so repeated calls do not register the type again.
    static const bool registered = [] {
        qml_register_types_Tavro_Settings_Devices();
        qmlRegisterType<DevicesSectionModel>("Tavro.Settings.Devices", 1, 0, "DevicesSectionModel");
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
