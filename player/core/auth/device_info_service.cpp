/*
 * Finds the name and the id this computer gives to servers. The name is read afresh on each call
 * from the machine-info file, with the system's host name as fallback. The id comes from secure
 * storage through a single shared run that creates it if needed.
 */
#include "player/core/auth/device_info_service.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>

namespace tavro {

// The creation function captures this object's address, so the object has to stay in place while
// the function can run.
DeviceInfoService::DeviceInfoService(NativeAuthStorage storage, QString machineInfoPath)
    : storage_(std::move(storage)), machineInfoPath_(std::move(machineInfoPath)), creation_([this] { return loadOrCreate(); }) {}

QString prettyHostnameOf(const QString& machineInfo) {
    for (QString line : machineInfo.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
            const QChar quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == u'"') {
                QString out;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    if (value[i] == u'\\' && i + 1 < value.size()) ++i;
                    out += value[i];
                }
                value = out;
            }
        }
        // The first matching line decides, even when its value is empty.
        return value.trimmed();
    }
    return QString();
}

QString DeviceInfoService::getDeviceName() const {
    QFile file(machineInfoPath_);
    if (file.open(QIODevice::ReadOnly)) {
        const QString pretty = prettyHostnameOf(QString::fromUtf8(file.readAll()));
        if (!pretty.isEmpty()) return pretty;
    }
    return QSysInfo::machineHostName();
}

QCoro::Task<QString> DeviceInfoService::getDeviceId() { co_return co_await creation_.run(); }

QCoro::Task<QString> DeviceInfoService::loadOrCreate() {
    NativeAuthStorage storage = storage_;
    const QString key = QStringLiteral("device_id");
    const std::optional<QString> stored = co_await storage.read(key);
    // An empty stored id counts as none and is replaced.
    if (stored && !stored->isEmpty()) co_return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stored before it is returned, so a failed write throws instead of handing out an id that the
    // next run would not know.
    co_await storage.write(key, id);
    co_return id;
}

}  // namespace tavro
