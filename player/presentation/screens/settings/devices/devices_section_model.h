#pragma once

// The devices section of an own server's page: the list of its devices by
// the controller's state, a refresh, and a revocation that asks first and
// says with a toast how it went.
//
//   DevicesSectionModel { sourceId: page.sourceId }
#include "player/presentation/screens/settings/devices/devices_controller.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace tavro {

class DevicesSectionModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceIdText WRITE setSourceIdText NOTIFY changed)
    // "loading", "error" or "list".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // deviceRows() of the list.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)

public:
    explicit DevicesSectionModel(QObject* parent = nullptr);
    DevicesSectionModel(ProviderContainer& container, SourceId sourceId, QObject* parent = nullptr);
    ~DevicesSectionModel() override;

    QString sourceIdText() const { return sourceId_.value; }
    void setSourceIdText(const QString& id);
    QString state() const;
    QString errorText() const { return devices_.isLoading() ? QString() : devices_.errorText(); }
    QVariantList devices() const { return rows_; }

    Q_INVOKABLE void refresh();
    // Asks over `context`'s navigator, then revokes; a toast tells the outcome.
    // A revoked device, or one not listed, does nothing.
    Q_INVOKABLE void revoke(const QString& deviceId, QObject* context = nullptr);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);

private:
    void attach();
    static QCoro::Task<void> runRevoke(QPointer<DevicesSectionModel> self, QPointer<QObject> context,
                                       ProviderContainer* container, SourceId sourceId, QString deviceId,
                                       QString deviceName);

    ProviderContainer* container_ = nullptr;
    SourceId sourceId_;
    bool attached_ = false;
    AsyncValue<std::vector<RemoteDevice>> devices_ = AsyncValue<std::vector<RemoteDevice>>::loading();
    QVariantList rows_;
    ProviderSubscription<AsyncValue<std::vector<RemoteDevice>>> sub_;
};

// Registers the QML module "Tavro.Settings.Devices".
void registerDevicesSection();

}  // namespace tavro
