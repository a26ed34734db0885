#pragma once

// A configured source: an account at a provider with its profiles and servers,
// each server with the connections through which it can be reached; the
// expansion of an account into usable sources; and the stored JSON form.
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"
#include "player/domain/source_id.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

// Declared in this order; code that dispatches on the kind relies on it.
enum class SourceKind { tavro, plex, stash, jellyfin, files };
TAVRO_ENUM_NAMES(SourceKind, "tavro", "plex", "stash", "jellyfin", "files");

// The text form used in log lines: "SourceKind.plex".
QString logName(SourceKind kind);

// App-lock state of one server.
enum class SourceLock { none, locked, hidden };
TAVRO_ENUM_NAMES(SourceLock, "none", "locked", "hidden");

// How names under a file-library root are parsed.
enum class FilesLibraryKind { movies, series, mixed };
TAVRO_ENUM_NAMES(FilesLibraryKind, "movies", "series", "mixed");

// Raised when an account, profile or server id breaks the component rule.
class InvalidSourceIdComponent : public std::invalid_argument {
public:
    explicit InvalidSourceIdComponent(QString value);
    // Always "id".
    QString parameterName() const { return QStringLiteral("id"); }
    // The offending text.
    const QString& invalidValue() const { return m_value; }

private:
    QString m_value;
};

struct ProviderAccount {
    QString id;
    SourceKind kind = SourceKind::tavro;
    QString displayName;
    QString storageNamespace;
    QString activeProfileId;
    bool needsReauth = false;

    // `id`, `kind` and `storageNamespace` never change.
    ProviderAccount copyWith(bool needsReauth, std::optional<QString> displayName = std::nullopt,
                             std::optional<QString> activeProfileId = std::nullopt) const;

    friend bool operator==(const ProviderAccount&, const ProviderAccount&) = default;
};

struct SourceProfile {
    QString id;
    QString accountId;
    QString name;
    bool isOwner = false;
    bool isProtected = false;  // "protected"

    friend bool operator==(const SourceProfile&, const SourceProfile&) = default;
};

struct ServerConnection {
    QUrl uri;
    bool local = false;
    bool relay = false;

    friend bool operator==(const ServerConnection&, const ServerConnection&) = default;
};

struct SourceServer {
    QString id;
    QString accountId;
    QString profileId;
    QString name;
    std::optional<QString> serviceName;
    std::optional<QString> machineIdentifier;
    bool owned = true;
    bool presence = true;
    bool gone = false;
    bool httpsRequired = false;
    std::vector<ServerConnection> connections;

    friend bool operator==(const SourceServer&, const SourceServer&) = default;
};

// One usable source: an account, the profile and one of its servers.
struct Source {
    ProviderAccount account;
    SourceProfile profile;
    SourceServer server;

    SourceId id() const { return SourceId::of(account.id, profile.id, server.id); }

    friend bool operator==(const Source&, const Source&) = default;
};

// One configured account, the unit that the source store persists. Every id
// in it satisfies the component rule: the constructor checks them.
class SourceAccountRecord {
public:
    using LockMap = QMap<QString, SourceLock>;

    // Raises InvalidSourceIdComponent for the first id that breaks the rule,
    // checking account id, active profile id, each profile's id and account
    // id, each server's id, profile id and account id, the chosen server ids
    // and the lock map's keys, in that order. Lock entries of `none` are
    // dropped: a server without an entry is unlocked.
    SourceAccountRecord(ProviderAccount account, qint64 addedAtMs, std::vector<SourceProfile> profiles,
                        std::vector<SourceServer> servers,
                        std::optional<std::vector<QString>> chosenServerIds = std::nullopt,
                        LockMap serverLocks = {});

    const ProviderAccount& account() const { return m_account; }
    const std::vector<SourceProfile>& profiles() const { return m_profiles; }
    const std::vector<SourceServer>& servers() const { return m_servers; }
    qint64 addedAtMs() const { return m_addedAtMs; }
    const std::optional<std::vector<QString>>& chosenServerIds() const { return m_chosenServerIds; }
    const LockMap& serverLocks() const { return m_serverLocks; }

    struct Changes {
        std::optional<ProviderAccount> account;
        std::optional<std::vector<QString>> chosenServerIds;
        std::optional<std::vector<SourceProfile>> profiles;
        std::optional<LockMap> serverLocks;
        std::optional<std::vector<SourceServer>> servers;
    };
    // A validated copy with the given fields replaced; `addedAtMs` is kept and
    // `chosenServerIds` cannot be reset to unset through it.
    SourceAccountRecord copyWith(Changes changes) const;

    // `chosenServerIds` when set, else the ids of all servers in order (gone
    // servers included).
    std::vector<QString> chosenServers() const;

    SourceLock lockOf(const QString& serverId) const;

    // For each server that is not gone, one source per profile whose id is the
    // server's profile id.
    std::vector<Source> sources() const;

    Json toJson() const;
    // Raises JsonFormatError or InvalidSourceIdComponent for an unreadable record.
    static SourceAccountRecord fromJson(const Json& json);

private:
    ProviderAccount m_account;
    std::vector<SourceProfile> m_profiles;
    std::vector<SourceServer> m_servers;
    qint64 m_addedAtMs = 0;
    std::optional<std::vector<QString>> m_chosenServerIds;
    LockMap m_serverLocks;
};

// The id of the first source of the record whose profile is the owner's; none
// when the record has no such source (stored data may lack it).
std::optional<SourceId> tavroSourceIdOf(const SourceAccountRecord& record);

// One folder root of a file-source library.
struct LibraryRoot {
    QString id;
    QString path;
    FilesLibraryKind kind = FilesLibraryKind::movies;
    QString title;

    Json toMap() const;
    // Raises JsonFormatError when a key is missing, not a text, or the kind
    // names no FilesLibraryKind.
    static LibraryRoot fromMap(const Json& map);

    friend bool operator==(const LibraryRoot&, const LibraryRoot&) = default;
};

inline size_t qHash(const ProviderAccount& a, size_t seed = 0) noexcept {
    return qHashMulti(seed, a.id, static_cast<int>(a.kind), a.displayName, a.storageNamespace, a.activeProfileId,
                      a.needsReauth);
}
inline size_t qHash(const SourceProfile& p, size_t seed = 0) noexcept {
    return qHashMulti(seed, p.id, p.accountId, p.name, p.isOwner, p.isProtected);
}
inline size_t qHash(const ServerConnection& c, size_t seed = 0) noexcept {
    return qHashMulti(seed, c.uri, c.local, c.relay);
}
size_t qHash(const SourceServer& s, size_t seed = 0) noexcept;
inline size_t qHash(const Source& s, size_t seed = 0) noexcept {
    return qHashMulti(seed, s.account, s.profile, s.server);
}

}  // namespace tavro
