/*
 * Supplies the device id, version and client name of this installation and writes them into the
 * authorization value. loadJellyfinIdentity defers the work to buildIdentity, which reads the
 * stored id; JellyfinIdentity::of then turns the result into the form that authorization() prints.
 */
#include "player/core/sources/jellyfin/jellyfin_identity.h"

#include <QCoreApplication>
#include <QUrl>

namespace tavro {

namespace {

const QString deviceIdKey = QStringLiteral("jellyfin/device_id");

// The server URL-decodes each value (a "+" reads as a blank), so every
// character but the unreserved ones goes out percent-encoded.
QString encoded(const QString& value) {
    return u'"' + QString::fromLatin1(QUrl::toPercentEncoding(value)) + u'"';
}

QString quoted(QString value) {
    // The replacement must come before the encoding, which would turn a double quote into %22;
    // this way it goes out as %27.
    value.replace(u'"', u'\'');
    return encoded(value);
}

// Storage is taken by value so that the coroutine keeps its own copy while it is suspended.
QCoro::Task<ClientIdentity> buildIdentity(NativeAuthStorage storage) {
    const QString deviceId = co_await JellyfinIdentity::loadDeviceId(storage);
    co_return ClientIdentity{deviceId, clientAppVersion(), QString::fromLatin1(kJellyfinClientName)};
}

}  // namespace

QString JellyfinIdentity::authorization(const std::optional<QString>& token) const {
    QString value = QStringLiteral("MediaBrowser Client=") + quoted(client) + QStringLiteral(", Device=") +
                    quoted(deviceName) + QStringLiteral(", DeviceId=") + quoted(deviceId) +
                    QStringLiteral(", Version=") + quoted(version);
    // The token skips quoted(), because changing a character in it would make it a different
    // token.
    if (token && !token->isEmpty()) value += QStringLiteral(", Token=") + encoded(*token);
    return value;
}

JellyfinIdentity JellyfinIdentity::of(const ClientIdentity& identity) {
    // An empty product falls back to the default name, which also starts the device name.
    const QString client = identity.product.isEmpty() ? QString::fromLatin1(kJellyfinClientName) : identity.product;
    return JellyfinIdentity{identity.clientId, identity.version,
                            client + QStringLiteral(" on ") + QString::fromLatin1(kJellyfinPlatformName), client};
}

QCoro::Task<QString> JellyfinIdentity::loadDeviceId(NativeAuthStorage storage) {
    return loadInstallationId(std::move(storage), deviceIdKey);
}

ClientIdentityFuture loadJellyfinIdentity(NativeAuthStorage storage) {
    return std::make_shared<SharedFuture<ClientIdentity>>([storage] { return buildIdentity(storage); });
}

Override jellyfinIdentityOverride() {
    return jellyfinIdentityProvider.overrideWith([](Ref) { return loadJellyfinIdentity(getAuthStorage()); });
}

}  // namespace tavro
