#pragma once

// Who this installation is to a Jellyfin server: the device id kept in secure
// storage, the application's version, and the MediaBrowser authorization
// value every request carries.
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tavro {

// The platform named in the device name.
inline constexpr const char* kJellyfinPlatformName = "Linux";
inline constexpr const char* kJellyfinClientName = "Tavro Player";

struct JellyfinIdentity {
    QString deviceId;    // 32 lower-case hexadecimal characters
    QString version;     // "0" when the application's version is unknown
    QString deviceName;  // "Tavro Player on Linux"
    QString client;      // "Tavro Player"

    // `MediaBrowser Client="…", Device="…", DeviceId="…", Version="…"`, then
    // `, Token="…"` for a non-empty token. A double quote inside the four
    // identity values becomes a single quote. The server URL-decodes every
    // value, so each goes out percent-encoded ("1.2+g1" as "1.2%2Bg1").
    QString authorization(const std::optional<QString>& token = std::nullopt) const;

    // The identity of an installation's client identity (device id, version).
    static JellyfinIdentity of(const ClientIdentity& identity);

    // The id under "jellyfin/device_id"; made once (a random UUID without
    // dashes) and never replaced while it is stored.
    static QCoro::Task<QString> loadDeviceId(NativeAuthStorage storage);

    friend bool operator==(const JellyfinIdentity&, const JellyfinIdentity&) = default;
};

// The loader behind jellyfinIdentityProvider: the device id from `storage`,
// the version from the application, computed once per future.
ClientIdentityFuture loadJellyfinIdentity(NativeAuthStorage storage);

// The provider over the process-wide secure storage; the application root
// installs it.
Override jellyfinIdentityOverride();

}  // namespace tavro
