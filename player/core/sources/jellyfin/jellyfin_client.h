#pragma once

// The one path to a signed-in Jellyfin server's REST API: paths resolved
// under the address the racing connection adopted, signed with the
// installation's identity and the account's token, answers decoded as JSON.
// A failure to reach the address makes the connection race again; a refused
// token tells the owner that the account must sign in again.
//
// Beside the client: the server's public information and its version gate,
// the identity probe of the race, URL building under a base address and the
// ranking of a server's connections.
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/jellyfin/jellyfin_identity.h"
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// "Jellyfin Server" exactly.
bool isJellyfinServer(const JellyfinServerInfo& info);
// Version 10.9 or newer: the first two dot-separated pieces must be numbers.
bool jellyfinVersionSupported(const QString& version);

// GET "/System/Info/Public" under `base`, without authorization. An answer
// that is no JSON object fails with jellyfinNotJellyfin; a member of the
// wrong type fails with JsonFormatError.
QCoro::Task<JellyfinServerInfo> jellyfinPublicInfo(std::shared_ptr<SourceHttp> http, QUrl base,
                                                   std::chrono::milliseconds timeout = SourceHttp::defaultTimeout);
// The server id an address reports (empty when it reports none).
QCoro::Task<QString> jellyfinIdentityProbe(std::shared_ptr<SourceHttp> http, QUrl base,
                                           std::chrono::milliseconds timeout);

// `path` (with its own query) under `base`: the base's scheme, host and path
// (one trailing "/" dropped), its port only when it names one; the path's
// query with `query` on top; no "?" when nothing is left. The base's user
// information, query and fragment are dropped, and nothing in `path` can
// move the request to another host.
QUrl jellyfinUnder(const QUrl& base, const QString& path, const QueryItems& query = {});

// https connections, and plain http ones on private hosts, best rank first.
std::vector<ServerConnection> rankJellyfinConnections(const std::vector<ServerConnection>& connections);

class RestJellyfinClient final : public JellyfinClient {
public:
    using IdentityLoader = std::function<QCoro::Task<ClientIdentity>()>;

    RestJellyfinClient(std::shared_ptr<RacingConnection> connection, std::shared_ptr<SourceHttp> http,
                       IdentityLoader identity, TokenGetter token, std::function<void()> onUnauthorized,
                       QString userId);

    // A request with a 2xx answer.
    QCoro::Task<HttpClientResponse> sendRaw(QByteArray method, QString path, QueryItems query,
                                            std::optional<Json> body);
    // The answer when it is a JSON object, else an empty object.
    QCoro::Task<Json> get(QString path, QueryItems query = {});
    QCoro::Task<Json> post(QString path, std::optional<Json> body, QueryItems query = {});
    // GET "/Items/Latest": the object elements of the answer's array.
    QCoro::Task<std::vector<Json>> getList(QueryItems query);
    QCoro::Task<JellyfinIdentity> identity();

    // JellyfinClient
    QCoro::Task<QMap<QString, QString>> headers() override;
    QCoro::Task<QString> deviceId() override;
    QCoro::Task<QueryItems> receiverQuery() override;
    QCoro::Task<Json> send(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                           QueryItems query = {}) override;
    QCoro::Task<QString> text(QString path) override;
    QCoro::Task<QUrl> url(QString path, QueryItems query = {}) override;
    QString userId() const override { return userId_; }

    const std::shared_ptr<RacingConnection>& connection() const { return connection_; }

private:
    // The body decoded: null when empty; jellyfinUnreadable when it is not
    // UTF-8 JSON.
    static Json decoded(const HttpClientResponse& response);
    QCoro::Task<Json> object(QByteArray method, QString path, QueryItems query, std::optional<Json> body);
    // The coroutines behind the forwarding entry points, which take their
    // arguments (defaults and conversions included) before a frame exists.
    QCoro::Task<Json> sendDecoded(QByteArray method, QString path, std::optional<Json> body, QueryItems query);
    QCoro::Task<QUrl> urlUnder(QString path, QueryItems query);
    QCoro::Task<std::vector<Json>> latest(QueryItems query);

    std::shared_ptr<RacingConnection> connection_;
    std::shared_ptr<SourceHttp> http_;
    IdentityLoader identity_;
    TokenGetter token_;
    std::function<void()> onUnauthorized_;
    QString userId_;
};

}  // namespace tavro
