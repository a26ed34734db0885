/*
 * Converts configured accounts to and from their stored JSON, checks their ids and expands them
 * into usable sources. Reading descends from the record through accounts, profiles, servers and
 * connections, then ends in the SourceAccountRecord constructor, which validates ids and
 * normalises locks; copyWith goes through the same constructor. A malformed shape or a bad id
 * raises an exception, so a caller gets a whole record or none. Each writer has a matching reader,
 * and their keys and defaults must change together. Library roots have their own small pair of
 * conversions and do not pass through the record.
 */
#include "player/domain/source_account_record.h"

namespace tavro {

namespace {

void requireComponent(const QString& text) {
    if (!isValidSourceIdComponent(text)) throw InvalidSourceIdComponent(text);
}

Json accountToJson(const ProviderAccount& a) {
    Json j = Json::object();
    j["id"] = json::utf8(a.id);
    // Stored by name, so the names are part of the stored format: after a rename, accountFromJson
    // would throw on records written earlier.
    j["kind"] = toStdName(a.kind);
    j["displayName"] = json::utf8(a.displayName);
    j["storageNamespace"] = json::utf8(a.storageNamespace);
    j["activeProfileId"] = json::utf8(a.activeProfileId);
    j["needsReauth"] = a.needsReauth;
    return j;
}

ProviderAccount accountFromJson(const Json& j) {
    json::requireObject(j, "account");
    ProviderAccount a;
    a.id = json::requireText(j, "id");
    const QString kind = json::requireText(j, "kind");
    const auto parsed = enumFromName<SourceKind>(kind);
    // No fallback here, unlike for server locks: an unknown kind such as "ftp" makes the whole
    // record unreadable.
    if (!parsed) throw JsonFormatError("unknown source kind \"" + json::utf8(kind) + "\"");
    a.kind = *parsed;
    a.displayName = json::requireText(j, "displayName");
    a.storageNamespace = json::requireText(j, "storageNamespace");
    a.activeProfileId = json::requireText(j, "activeProfileId");
    a.needsReauth = json::optionalBool(j, "needsReauth", false);
    return a;
}

Json profileToJson(const SourceProfile& p) {
    Json j = Json::object();
    j["id"] = json::utf8(p.id);
    j["accountId"] = json::utf8(p.accountId);
    j["name"] = json::utf8(p.name);
    j["isOwner"] = p.isOwner;
    // The key differs from the field name because protected is a C++ keyword.
    j["protected"] = p.isProtected;
    return j;
}

SourceProfile profileFromJson(const Json& j) {
    json::requireObject(j, "profile");
    SourceProfile p;
    p.id = json::requireText(j, "id");
    p.accountId = json::requireText(j, "accountId");
    p.name = json::requireText(j, "name");
    // Ownership has no default, so a profile without it is refused; tavroSourceIdOf selects by
    // this flag.
    p.isOwner = json::requireBool(j, "isOwner");
    p.isProtected = json::optionalBool(j, "protected", false);
    return p;
}

Json connectionToJson(const ServerConnection& c) {
    Json j = Json::object();
    // Spaces are the one character the pretty form leaves bare that a strict
    // read refuses ("/my files" on a share); every other one round-trips.
    j["uri"] = json::utf8(c.uri.toString(QUrl::EncodeSpaces));
    j["local"] = c.local;
    j["relay"] = c.relay;
    return j;
}

ServerConnection connectionFromJson(const Json& j) {
    json::requireObject(j, "connection");
    ServerConnection c;
    const QString uri = json::requireText(j, "uri");
    // Strict mode reports a malformed uri as invalid, where the tolerant default would try to
    // correct it.
    c.uri = QUrl(uri, QUrl::StrictMode);
    // Records written before spaces were encoded hold them bare.
    if (!c.uri.isValid() && uri.contains(u' '))
        c.uri = QUrl(QString(uri).replace(u' ', QStringLiteral("%20")), QUrl::StrictMode);
    // Covers both attempts. An empty uri also ends here, since an empty QUrl is not valid.
    if (!c.uri.isValid()) throw JsonFormatError("connection uri does not parse: \"" + json::utf8(uri) + "\"");
    c.local = json::optionalBool(j, "local", false);
    c.relay = json::optionalBool(j, "relay", false);
    return c;
}

Json serverToJson(const SourceServer& s) {
    Json j = Json::object();
    j["id"] = json::utf8(s.id);
    j["accountId"] = json::utf8(s.accountId);
    j["profileId"] = json::utf8(s.profileId);
    j["name"] = json::utf8(s.name);
    // This key is written even when there is no value, while serviceName below is left out when
    // unset. The reader takes both as optional.
    j["machineIdentifier"] = json::orNull(s.machineIdentifier);
    j["owned"] = s.owned;
    j["presence"] = s.presence;
    j["gone"] = s.gone;
    j["httpsRequired"] = s.httpsRequired;
    Json connections = Json::array();
    for (const auto& c : s.connections) connections.push_back(connectionToJson(c));
    j["connections"] = std::move(connections);
    if (s.serviceName) j["serviceName"] = json::utf8(*s.serviceName);
    return j;
}

SourceServer serverFromJson(const Json& j) {
    json::requireObject(j, "server");
    SourceServer s;
    s.id = json::requireText(j, "id");
    s.accountId = json::requireText(j, "accountId");
    s.profileId = json::requireText(j, "profileId");
    s.name = json::requireText(j, "name");
    s.machineIdentifier = json::optionalText(j, "machineIdentifier");
    // These fallbacks repeat the member initialisers of SourceServer. A record holding only the
    // three ids and the name reads as an owned, present server without connections, so a changed
    // default must be changed in both places.
    s.owned = json::optionalBool(j, "owned", true);
    s.presence = json::optionalBool(j, "presence", true);
    s.gone = json::optionalBool(j, "gone", false);
    s.httpsRequired = json::optionalBool(j, "httpsRequired", false);
    if (const Json* connections = json::optionalMember(j, "connections")) {
        // Checked explicitly because iterating a JSON object would visit its values instead of
        // failing. A missing member is fine and leaves the list empty, but a single bad connection
        // fails the whole record.
        if (!connections->is_array()) throw JsonFormatError("member \"connections\" is not an array");
        for (const Json& c : *connections) s.connections.push_back(connectionFromJson(c));
    }
    s.serviceName = json::optionalText(j, "serviceName");
    return s;
}

}  // namespace

QString logName(SourceKind kind) {
    return QStringLiteral("SourceKind.") + toName(kind);
}

// The base class is initialised before the member, so the message is built from the text before it
// is moved into m_value.
InvalidSourceIdComponent::InvalidSourceIdComponent(QString value)
    : std::invalid_argument("Invalid argument (id): not a valid source id component: \"" + value.toStdString() + "\""),
      m_value(std::move(value)) {}

// needsReauth has no default, so each caller must decide it; an unset optional keeps the current
// value. The new profile id is not checked here, only once the account is placed in a
// SourceAccountRecord.
ProviderAccount ProviderAccount::copyWith(bool needsReauth, std::optional<QString> displayName,
                                          std::optional<QString> activeProfileId) const {
    ProviderAccount copy = *this;
    copy.needsReauth = needsReauth;
    if (displayName) copy.displayName = std::move(*displayName);
    if (activeProfileId) copy.activeProfileId = std::move(*activeProfileId);
    return copy;
}

SourceAccountRecord::SourceAccountRecord(ProviderAccount account, qint64 addedAtMs,
                                         std::vector<SourceProfile> profiles, std::vector<SourceServer> servers,
                                         std::optional<std::vector<QString>> chosenServerIds, LockMap serverLocks)
    : m_account(std::move(account)),
      m_profiles(std::move(profiles)),
      m_servers(std::move(servers)),
      m_addedAtMs(addedAtMs),
      m_chosenServerIds(std::move(chosenServerIds)),
      m_serverLocks(std::move(serverLocks)) {
    // The checks read the members, because the parameters have already been moved from. They test
    // the form of each id only, not whether a chosen id or a lock key names a server in this
    // record.
    requireComponent(m_account.id);
    requireComponent(m_account.activeProfileId);
    for (const auto& p : m_profiles) {
        requireComponent(p.id);
        requireComponent(p.accountId);
    }
    for (const auto& s : m_servers) {
        requireComponent(s.id);
        requireComponent(s.profileId);
        requireComponent(s.accountId);
    }
    if (m_chosenServerIds) {
        for (const auto& id : *m_chosenServerIds) requireComponent(id);
    }
    // Runs before the `none` entries are dropped, so a malformed key is refused even when its lock
    // would have been removed.
    for (auto it = m_serverLocks.cbegin(); it != m_serverLocks.cend(); ++it) requireComponent(it.key());
    // Leaves one representation for an unlocked server, so records with the same locks hold equal
    // maps, and toJson can omit the member once the map is empty.
    m_serverLocks.removeIf([](const auto& entry) { return entry.value() == SourceLock::none; });
}

// The changes are taken by value so that replaced fields can be moved in, while the others are
// copied from this record. Building through the constructor checks all ids again, including the
// unchanged ones.
SourceAccountRecord SourceAccountRecord::copyWith(Changes changes) const {
    return SourceAccountRecord(changes.account ? std::move(*changes.account) : m_account, m_addedAtMs,
                               changes.profiles ? std::move(*changes.profiles) : m_profiles,
                               changes.servers ? std::move(*changes.servers) : m_servers,
                               changes.chosenServerIds ? std::move(changes.chosenServerIds) : m_chosenServerIds,
                               changes.serverLocks ? std::move(*changes.serverLocks) : m_serverLocks);
}

std::vector<QString> SourceAccountRecord::chosenServers() const {
    // Unset and empty mean different things: with servers a and b, unset gives a and b, while an
    // empty list gives no servers. A set list is returned as it is, without comparing it to
    // m_servers.
    if (m_chosenServerIds) return *m_chosenServerIds;
    std::vector<QString> ids;
    ids.reserve(m_servers.size());
    for (const auto& s : m_servers) ids.push_back(s.id);
    return ids;
}

SourceLock SourceAccountRecord::lockOf(const QString& serverId) const {
    // An id that names no server also yields `none`, so the result does not show that the server
    // exists.
    return m_serverLocks.value(serverId, SourceLock::none);
}

std::vector<Source> SourceAccountRecord::sources() const {
    std::vector<Source> out;
    for (const auto& server : m_servers) {
        if (server.gone) continue;
        for (const auto& profile : m_profiles) {
            // The order follows the servers first, then the profiles. With profiles p1 and p2, and
            // servers s1 (p1), s2 (p2, gone) and s3 (p1), the result is s1 then s3, both with p1.
            // A server whose profile is absent contributes nothing, and the account's active
            // profile plays no part.
            if (profile.id == server.profileId) out.push_back(Source{m_account, profile, server});
        }
    }
    return out;
}

Json SourceAccountRecord::toJson() const {
    Json j = Json::object();
    j["account"] = accountToJson(m_account);
    Json profiles = Json::array();
    for (const auto& p : m_profiles) profiles.push_back(profileToJson(p));
    j["profiles"] = std::move(profiles);
    Json servers = Json::array();
    for (const auto& s : m_servers) servers.push_back(serverToJson(s));
    j["servers"] = std::move(servers);
    j["addedAtMs"] = m_addedAtMs;
    // An empty list is still written, as an empty array, which keeps it distinct from the unset
    // state that omits the key.
    if (m_chosenServerIds) {
        Json chosen = Json::array();
        for (const auto& id : *m_chosenServerIds) chosen.push_back(json::utf8(id));
        j["chosenServerIds"] = std::move(chosen);
    }
    if (!m_serverLocks.isEmpty()) {
        Json locks = Json::object();
        // QMap iterates in key order, so the locks are visited in the same sequence whatever order
        // they were inserted in.
        for (auto it = m_serverLocks.cbegin(); it != m_serverLocks.cend(); ++it) {
            locks[json::utf8(it.key())] = toStdName(it.value());
        }
        j["serverLocks"] = std::move(locks);
    }
    return j;
}

SourceAccountRecord SourceAccountRecord::fromJson(const Json& j) {
    json::requireObject(j, "account record");
    ProviderAccount account = accountFromJson(json::requireMember(j, "account"));
    std::vector<SourceProfile> profiles;
    for (const Json& p : json::requireArray(j, "profiles")) profiles.push_back(profileFromJson(p));
    std::vector<SourceServer> servers;
    for (const Json& s : json::requireArray(j, "servers")) servers.push_back(serverFromJson(s));
    const qint64 addedAtMs = json::requireInt(j, "addedAtMs");
    std::optional<std::vector<QString>> chosen;
    if (const Json* c = json::optionalMember(j, "chosenServerIds")) chosen = json::textList(*c, "chosenServerIds");
    LockMap locks;
    if (const Json* l = json::optionalMember(j, "serverLocks")) {
        // Only single entries get the lenient treatment below; a member of the wrong shape fails
        // the record rather than dropping its locks.
        if (!l->is_object()) throw JsonFormatError("member \"serverLocks\" is not an object");
        for (const auto& [key, value] : l->items()) {
            // Anything that names no lock is treated as the strictest one.
            SourceLock lock = SourceLock::hidden;
            // The type check must come first, since taking a string reference from another JSON
            // type throws. "locked" reads as locked, while a misspelt name or the number 1 stays
            // hidden. An explicit "none" is accepted here and later dropped by the constructor.
            if (value.is_string()) lock = enumFromName(value.get_ref<const std::string&>(), SourceLock::hidden);
            locks.insert(json::text(key), lock);
        }
    }
    return SourceAccountRecord(std::move(account), addedAtMs, std::move(profiles), std::move(servers),
                               std::move(chosen), std::move(locks));
}

std::optional<SourceId> tavroSourceIdOf(const SourceAccountRecord& record) {
    // Works on the expanded sources, so an owner profile whose servers are all gone gives no id.
    // With several candidates the earliest server wins. The account kind is not consulted.
    for (const auto& source : record.sources()) {
        if (source.profile.isOwner) return source.id();
    }
    return std::nullopt;
}

Json LibraryRoot::toMap() const {
    Json j = Json::object();
    j["id"] = json::utf8(id);
    j["path"] = json::utf8(path);
    j["kind"] = toStdName(kind);
    j["title"] = json::utf8(title);
    return j;
}

LibraryRoot LibraryRoot::fromMap(const Json& map) {
    json::requireObject(map, "library root");
    LibraryRoot root;
    // Unlike the ids in an account record, this one does not go through requireComponent.
    root.id = json::requireText(map, "id");
    root.path = json::requireText(map, "path");
    const QString kind = json::requireText(map, "kind");
    const auto parsed = enumFromName<FilesLibraryKind>(kind);
    if (!parsed) throw JsonFormatError("unknown library kind \"" + json::utf8(kind) + "\"");
    root.kind = *parsed;
    root.title = json::requireText(map, "title");
    return root;
}

size_t qHash(const SourceServer& s, size_t seed) noexcept {
    // Each optional contributes its value and whether it is set, so an unset name and an empty
    // one, which compare unequal, feed different input to the hash.
    size_t h = qHashMulti(seed, s.id, s.accountId, s.profileId, s.name, s.serviceName.value_or(QString()),
                          s.serviceName.has_value(), s.machineIdentifier.value_or(QString()),
                          s.machineIdentifier.has_value(), s.owned, s.presence, s.gone, s.httpsRequired);
    // Each step seeds the next, which makes the hash depend on the order of connections, just as
    // the vector comparison in operator== does.
    for (const auto& c : s.connections) h = qHashMulti(h, c);
    return h;
}

}  // namespace tavro
