#pragma once

// What each source kind plugs into the factories: the clients, probes and
// media-source classes of the own server, Jellyfin, Plex, Stash and file
// sources live with their kinds; the factories reach them only through the
// kit providers below. A kit provider left at its default (none) means the
// kind's client is not part of this build: its sources get no object.
//
// The owners of the kinds override these providers at the root:
//   ProviderContainer container({jellyfinKitProvider.overrideWithValue(makeJellyfinKit()), ...});
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/domain/device_profile.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"

#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

// A stored token, loaded on demand.
using TokenGetter = std::function<QCoro::Task<std::optional<QString>>()>;

// What a client sends about itself in its request headers.
struct ClientIdentity {
    QString clientId;  // device or client identifier kept in secure storage
    QString version;   // application version
    QString product;   // product name

    friend bool operator==(const ClientIdentity&, const ClientIdentity&) = default;
};
using ClientIdentityFuture = std::shared_ptr<SharedFuture<ClientIdentity>>;

// The application's version as clients report it, "0" when it cannot be read.
QString clientAppVersion();

// The installation's id under `key` in secure storage; made once (a random
// UUID without dashes) when none, or an empty one, is stored.
QCoro::Task<QString> loadInstallationId(NativeAuthStorage storage, QString key);

namespace detail {
inline ClientIdentityFuture missingIdentity() {
    return std::make_shared<SharedFuture<ClientIdentity>>([]() -> QCoro::Task<ClientIdentity> {
        throw std::logic_error("no client identity in this build");
        co_return ClientIdentity{};
    });
}
}  // namespace detail

// The client identities of Jellyfin and Plex requests, loaded once.
extern const Provider<ClientIdentityFuture> jellyfinIdentityProvider;
extern const Provider<ClientIdentityFuture> plexIdentityProvider;

// ---- Jellyfin --------------------------------------------------------------

// A Jellyfin server's public information.
struct JellyfinServerInfo {
    QString id;
    QString serverName;
    QString version;
    QString productName;
    std::optional<QString> localAddress;
};

// What the factories hand to the Jellyfin client and source.
struct JellyfinParts {
    Source source;
    std::shared_ptr<RacingConnection> connection;
    std::shared_ptr<SourceHttp> http;
    std::function<QCoro::Task<ClientIdentity>()> identity;
    TokenGetter token;
    QString userId;
    std::function<void()> onUnauthorized;
};

struct JellyfinKit {
    // The server id an address reports (empty when it reports none).
    std::function<QCoro::Task<QString>(std::shared_ptr<SourceHttp>, QUrl, std::chrono::milliseconds)> identityProbe;
    std::function<std::vector<ServerConnection>(const std::vector<ServerConnection>&)> rankConnections;
    std::function<QCoro::Task<JellyfinServerInfo>(std::shared_ptr<SourceHttp>, QUrl, std::chrono::milliseconds)>
        publicInfo;
    // Builds the client over the parts and the media source over the client.
    std::function<std::shared_ptr<MediaSource>(JellyfinParts)> makeSource;
};

// The addresses to race for a Jellyfin server: `address` (local when its host
// is private, never relay), then `localAddress` when it is an http or https
// address with a private host that differs from `address` (local).
std::vector<ServerConnection> jellyfinConnections(const QUrl& address, const std::optional<QString>& localAddress);

// ---- Plex ------------------------------------------------------------------

// One server that the Plex account service lists for an account.
struct PlexResource {
    QString clientIdentifier;
    QString name;
    bool presence = false;
    std::vector<ServerConnection> connections;
    bool owned = false;
    // The server token this account uses on this server ("" when none).
    QString accessToken;
    bool httpsRequired = false;

    friend bool operator==(const PlexResource&, const PlexResource&) = default;
};
using PlexResources = std::optional<std::vector<PlexResource>>;

struct PlexParts {
    Source source;
    std::shared_ptr<RacingConnection> connection;
    std::shared_ptr<SourceHttp> http;
    std::function<QCoro::Task<ClientIdentity>()> identity;
    TokenGetter token;
    std::function<void()> onUnauthorized;
};

struct PlexKit {
    // The machine identifier an address reports; none when absent.
    std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<SourceHttp>, QUrl, std::chrono::milliseconds)>
        identityProbe;
    // (connections, insecure local connections allowed)
    std::function<std::vector<ServerConnection>(const std::vector<ServerConnection>&, bool)> rankConnections;
    // The servers of an account at the account service (base address) with
    // the profile's user token.
    std::function<QCoro::Task<std::vector<PlexResource>>(std::shared_ptr<SourceHttp>, ClientIdentity, QUrl, QString)>
        accountServers;
    std::function<std::shared_ptr<MediaSource>(PlexParts)> makeSource;
};

// The base address of the Plex account service; a setting, overridden where
// another origin is wanted.
extern const Provider<QUrl> plexAccountServiceProvider;

// The stored servers brought in line with the account service's list: a
// server it lists takes the resource's name, presence and connections and is
// not gone; a server it no longer lists is gone. Other fields are kept.
std::vector<SourceServer> reconcilePlexServers(const std::vector<SourceServer>& servers,
                                               const std::vector<PlexResource>& resources);

// ---- Stash -----------------------------------------------------------------

struct StashParts {
    Source source;
    ServerConnection connection;  // the first stored one
    std::shared_ptr<SourceHttp> http;
    TokenGetter apiKey;
    std::function<void()> onUnauthorized;
    quint32 seed = 0;  // below 2^31, fixed for the object's life
};

struct StashKit {
    // Builds the single connection (checked with the Stash probe), the client
    // and the media source.
    std::function<std::shared_ptr<MediaSource>(StashParts)> makeSource;
};

// ---- Own server ------------------------------------------------------------

struct GqlOptions {
    std::optional<QString> token;
    std::optional<DeviceProfile> deviceProfile;
    std::optional<std::chrono::milliseconds> timeout;
};

// Carries GraphQL requests to the own server; answers the data map.
class TavroGqlTransport {
public:
    virtual ~TavroGqlTransport() = default;
    virtual QCoro::Task<Json> send(QString query, Json variables, GqlOptions options = {}) = 0;
};

// The own-server client; its kit defines it.
class TavroClient;

using TavroCredentialsLoader = std::function<QCoro::Task<TavroCredentials>()>;
using TavroCredentialsSaver = std::function<QCoro::Task<void>(TavroCredentials)>;
using DeviceProfileGetter = std::function<std::optional<DeviceProfile>()>;

struct TavroClientParts {
    DeviceProfileGetter deviceProfile;
    std::function<bool()> credentialsMissing;
    TavroCredentialsLoader loadCredentials;
    std::function<void()> reauthenticate;
    TavroCredentialsSaver saveCredentials;
    std::shared_ptr<TavroGqlTransport> transport;
};

struct TavroKit {
    // None when the account token is absent or is not a credentials record.
    std::function<QCoro::Task<std::optional<TavroCredentials>>(std::shared_ptr<SourceSecrets>, ProviderAccount)>
        readCredentials;
    std::function<QCoro::Task<void>(std::shared_ptr<SourceSecrets>, ProviderAccount, TavroCredentials)>
        writeCredentials;
    // Posts to the server URL followed by "/api/graphql".
    std::function<std::shared_ptr<TavroGqlTransport>(std::shared_ptr<SourceHttp>, QString serverUrl)> httpTransport;
    // Over the peer link to a node address (reads the peer service provider).
    std::function<std::shared_ptr<TavroGqlTransport>(Ref, QString nodeAddr)> peerTransport;
    // A getter of this device's current profile (reads the holder once).
    std::function<DeviceProfileGetter(Ref)> deviceProfile;
    std::function<std::shared_ptr<TavroClient>(TavroClientParts)> makeClient;
    // The own-server source over a client (its local-proxy getter reads the
    // proxy provider through the Ref at each call).
    std::function<std::shared_ptr<MediaSource>(Ref, std::shared_ptr<TavroClient>, Source)> makeSource;
};

// ---- File sources ----------------------------------------------------------

struct FilesKit {
    // Whether the file-library storage opened at start-up.
    std::function<bool(Ref)> storageOpen;
    // (Ref, source, re-authentication callback)
    std::function<std::shared_ptr<MediaSource>(Ref, Source, std::function<void()>)> build;
};

// ---- The plug points -------------------------------------------------------

extern const Provider<std::shared_ptr<const TavroKit>> tavroKitProvider;
extern const Provider<std::shared_ptr<const PlexKit>> plexKitProvider;
extern const Provider<std::shared_ptr<const StashKit>> stashKitProvider;
extern const Provider<std::shared_ptr<const JellyfinKit>> jellyfinKitProvider;
extern const Provider<std::shared_ptr<const FilesKit>> filesKitProvider;

}  // namespace tavro
