#pragma once

// How this installation introduces itself to servers and peers: the
// computer's name and a device id kept in secure storage.
#include "player/foundation/async/shared_future.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QString>

namespace tavro {

class DeviceInfoService {
public:
    explicit DeviceInfoService(NativeAuthStorage storage,
                               QString machineInfoPath = QStringLiteral("/etc/machine-info"));

    // PRETTY_HOSTNAME of the machine-info file when set, else the host name.
    QString getDeviceName() const;
    // "device_id", made once (a random version 4 UUID) and kept; concurrent
    // first calls share one creation.
    QCoro::Task<QString> getDeviceId();

private:
    QCoro::Task<QString> loadOrCreate();

    NativeAuthStorage storage_;
    QString machineInfoPath_;
    SingleFlight<QString> creation_;
};

// The PRETTY_HOSTNAME value of a machine-info text (shell-style quoting),
// empty when absent.
QString prettyHostnameOf(const QString& machineInfo);

}  // namespace tavro
