#pragma once

// The request layer of one Plex media server for one profile: every request
// goes to the address the racing connection adopted, with the installation's
// X-Plex headers and the profile's server token, and JSON answers are read
// as their "MediaContainer". An unreachable address makes the connection race
// again; a refused token flags the account for a new sign-in.
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/plex/plex_identity.h"
#include "player/core/sources/plex/plex_media_source.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// `path` (with its own query) on `base`'s host with `query` over the path's
// own parameters; no "?" when nothing is left. Only a path that starts with
// exactly one "/" is accepted: anything else ("https://other/...",
// "//other/...", "relative") could carry the token to another host and fails
// with plexUnreadable.
QUrl plexResolve(const QUrl& base, const QString& path, const QueryItems& query = {});

// The machine identifier that `base` reports at "/identity"; none for an
// answer of another shape.
QCoro::Task<std::optional<QString>> plexIdentityProbe(std::shared_ptr<SourceHttp> http, QUrl base,
                                                      std::chrono::milliseconds limit);

// https connections, and plain http ones only when local, not relayed, on a
// private host and allowed; best rank first, listed order among equals.
std::vector<ServerConnection> rankPlexConnections(const std::vector<ServerConnection>& connections,
                                                  bool allowInsecureLocal);

class RestPlexServerClient final : public PlexServerClient {
public:
    using IdentityLoader = std::function<QCoro::Task<ClientIdentity>()>;

    RestPlexServerClient(std::shared_ptr<RacingConnection> connection, std::shared_ptr<SourceHttp> http,
                         IdentityLoader identity, TokenGetter token, std::function<void()> onUnauthorized);

    QCoro::Task<Json> container(QString path, QueryItems query = {}) override;
    QCoro::Task<QueryItems> headers() override;
    QCoro::Task<void> ping(QString path, QueryItems query = {}) override;
    QCoro::Task<void> put(QString path, QueryItems query = {}) override;
    QCoro::Task<QString> text(QString path) override;
    QCoro::Task<QUrl> url(QString path, QueryItems query = {}) override;

    // The profile's server token, none when there is none or it is empty.
    QCoro::Task<std::optional<QString>> token();
    const std::shared_ptr<RacingConnection>& connection() const { return connection_; }

private:
    QCoro::Task<HttpClientResponse> send(QByteArray method, QString path, QueryItems query);
    QCoro::Task<Json> readContainer(QString path, QueryItems query);
    QCoro::Task<void> sendAndDrop(QByteArray method, QString path, QueryItems query);
    QCoro::Task<QUrl> urlOf(QString path, QueryItems query);

    std::shared_ptr<RacingConnection> connection_;
    std::shared_ptr<SourceHttp> http_;
    IdentityLoader identity_;
    TokenGetter token_;
    std::function<void()> onUnauthorized_;
};

}  // namespace tavro
