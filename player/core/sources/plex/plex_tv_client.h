#pragma once

// The client of the Plex account service: the servers an account reaches,
// the PIN link sign-in, the signed-in user, the Plex Home users and the
// switch to another Home user. Tokens are always passed in by the caller;
// the client keeps nothing between calls.
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/plex/plex_identity.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

struct PlexPin {
    qint64 id = 0;
    QString code;
    friend bool operator==(const PlexPin&, const PlexPin&) = default;
};

struct PlexUser {
    QString name;   // "username", else "email", else ""
    QString title;  // "title", else the name
    friend bool operator==(const PlexUser&, const PlexUser&) = default;
};

struct PlexHomeUser {
    QString uuid;
    QString title = QStringLiteral("Plex user");
    bool admin = false;
    bool isProtected = false;

    static PlexHomeUser fromJson(const Json& object);
    // The administrator is the profile "owner"; everyone else their uuid.
    QString profileId() const;
    SourceProfile toProfile(const QString& accountId) const;

    friend bool operator==(const PlexHomeUser&, const PlexHomeUser&) = default;
};

// One entry of the resources answer. Members of the wrong type fail with
// plexTvUnexpected.
PlexResource plexResourceFromJson(const Json& object);

// The stored server of a resource for one profile of an account.
SourceServer plexServerOf(const PlexResource& resource, const QString& accountId, const QString& profileId);

// The link page where the user enters a PIN code.
inline constexpr const char* kPlexLinkPage = "https://plex.tv/link";

class PlexTvClient {
public:
    PlexTvClient(std::shared_ptr<SourceHttp> http, PlexIdentity identity, QUrl base);

    // The account's media servers (entries that provide "server" and carry a
    // usable client identifier), in the answer's order.
    QCoro::Task<std::vector<PlexResource>> servers(QString token);
    QCoro::Task<PlexPin> createPin();
    // The PIN's token once it is linked, else none.
    QCoro::Task<std::optional<QString>> checkPin(qint64 id);
    QCoro::Task<PlexUser> user(QString token);
    // Empty for an account without a Home (404).
    QCoro::Task<std::vector<PlexHomeUser>> homeUsers(QString token);
    // The Home user's token. 401/403 fail as unauthorized, or wrongPin when
    // a PIN was sent.
    QCoro::Task<QString> switchUser(QString adminToken, QString uuid, std::optional<QString> pin) {
        return switchTo(std::move(adminToken), std::move(uuid), std::move(pin));
    }

    const PlexIdentity& identity() const { return identity_; }
    const QUrl& base() const { return base_; }

private:
    QUrl at(const QString& path, const QueryItems& query = {}) const;
    HttpHeaders headers(const std::optional<QString>& token) const;
    QCoro::Task<Json> object(QByteArray method, QString path, std::optional<QString> token);
    QCoro::Task<QString> switchTo(QString adminToken, QString uuid, std::optional<QString> pin);

    std::shared_ptr<SourceHttp> http_;
    PlexIdentity identity_;
    QUrl base_;
};

// The account's servers through a client built for one call (the kit's
// rediscovery).
QCoro::Task<std::vector<PlexResource>> plexAccountServers(std::shared_ptr<SourceHttp> http, ClientIdentity identity,
                                                          QUrl base, QString token);

// The client over the shared HTTP layer, the installation's identity and the
// account service's address; kept for the life of the process.
extern const FutureProvider<std::shared_ptr<PlexTvClient>> plexTvClientProvider;

}  // namespace tavro
