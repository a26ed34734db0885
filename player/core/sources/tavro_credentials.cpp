/*
 * Turns own-server sign-ins into the JSON text kept as an account's token secret and back, and
 * derives the ids by which servers are recognised. toJson and fromJson are the two halves of the
 * stored form, which writeTavroCredentials and readTavroCredentials move through SourceSecrets.
 * Addresses pass through normalizeTavroUrl before they are hashed or compared, so different
 * spellings of one address agree. buildTavroAccountRecord puts "m" before the instance id and
 * tavroInstanceIdOfAccount takes it off again, so the two must change together.
 */
#include "player/core/sources/tavro_credentials.h"

#include "player/domain/shown_name.h"
#include "player/foundation/json/json.h"

#include <QCryptographicHash>
#include <QUrl>

namespace tavro {

namespace {

// An empty text counts as present and is written; only an absent one leaves the key out.
void putIfPresent(Json& json, const char* key, const std::optional<QString>& value) {
    if (value) json[key] = value->toStdString();
}

QString expiryText(const QDateTime& time) {
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The custom format gives no zone, and without the "Z" fromJson would read a UTC time back as
    // local time.
    if (time.timeSpec() == Qt::UTC) text += u'Z';
    return text;
}

// A member that must be a text when present; none when absent or null.
std::optional<std::optional<QString>> textMember(const Json& json, const char* key) {
    const auto it = json.find(key);
    // The outer optional says whether the member is acceptable, the inner one whether it holds a
    // text. Null gives a filled outer and an empty inner one; the number 5 gives an empty outer
    // one.
    if (it == json.end() || it->is_null()) return std::optional<QString>();
    if (!it->is_string()) return std::nullopt;
    return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
}

}  // namespace

std::optional<QString> TavroCredentials::nodeId() const {
    if (!nodeAddr) return std::nullopt;
    // Text that does not parse ends as none here, so findMatchingTavroAccount can call this
    // without a guard of its own.
    try {
        const Json json = parseJson(nodeAddr->toStdString());
        if (!json.is_object()) return std::nullopt;
        const auto id = json.find("id");
        if (id == json.end() || !id->is_string()) return std::nullopt;
        return QString::fromStdString(id->get<std::string>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json TavroCredentials::toJson() const {
    Json json = Json::object();
    json["instanceId"] = instanceId.toStdString();
    json["accessToken"] = accessToken.toStdString();
    putIfPresent(json, "instanceName", instanceName);
    putIfPresent(json, "mediaToken", mediaToken);
    if (mediaTokenExpiry) json["mediaTokenExpiry"] = expiryText(*mediaTokenExpiry).toStdString();
    putIfPresent(json, "deviceToken", deviceToken);
    putIfPresent(json, "serverUrl", serverUrl);
    putIfPresent(json, "nodeAddr", nodeAddr);
    putIfPresent(json, "username", username);
    return json;
}

std::optional<TavroCredentials> TavroCredentials::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    TavroCredentials c;
    const auto instance = textMember(json, "instanceId");
    const auto access = textMember(json, "accessToken");
    // The outer test catches a wrong type, the inner one an absent or null member. An empty text
    // passes both.
    if (!instance || !*instance || !access || !*access) return std::nullopt;
    c.instanceId = **instance;
    c.accessToken = **access;
    // Each key is paired with the address of its field in `c`. A new optional text needs an entry
    // here, in toJson and in qHash. One member of a wrong type rejects the whole sign-in.
    for (const auto& [key, field] :
         {std::pair{"instanceName", &c.instanceName}, std::pair{"mediaToken", &c.mediaToken},
          std::pair{"deviceToken", &c.deviceToken}, std::pair{"serverUrl", &c.serverUrl},
          std::pair{"nodeAddr", &c.nodeAddr}, std::pair{"username", &c.username}}) {
        const auto value = textMember(json, key);
        if (!value) return std::nullopt;
        *field = *value;
    }
    const auto expiry = textMember(json, "mediaTokenExpiry");
    if (!expiry) return std::nullopt;
    if (*expiry) {
        const QDateTime parsed = QDateTime::fromString(**expiry, Qt::ISODateWithMs);
        // "soon" is a text but no time, so the field stays none and the rest is kept; a number was
        // already rejected above.
        if (parsed.isValid()) c.mediaTokenExpiry = parsed;
    }
    return c;
}

size_t qHash(const TavroCredentials& c, size_t seed) noexcept {
    const auto text = [](const std::optional<QString>& v) { return v ? qHashMulti(1, *v) : size_t(0); };
    // The expiry enters as its instant: QDateTime values of different zones are equal when they
    // mean the same instant, and equal credentials must hash alike.
    return qHashMulti(seed, c.instanceId, c.accessToken, text(c.instanceName), text(c.mediaToken),
                      c.mediaTokenExpiry ? c.mediaTokenExpiry->toMSecsSinceEpoch() : qint64(-1), text(c.deviceToken),
                      text(c.serverUrl), text(c.nodeAddr), text(c.username));
}

QString normalizeTavroUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // QUrl also accepts relative references such as "media/list", so validity alone does not prove
    // a scheme and a host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw TavroUrlFormatError(("Not a server address: " + text).toStdString());
    const QString scheme = url.scheme().toLower();
    // The path further down keeps its case, since servers may tell paths apart by it.
    QString out = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    // port() is -1 when the text names none. 443 is dropped under https but kept under http.
    const int port = url.port();
    const bool defaultPort = (scheme == u"http" && port == 80) || (scheme == u"https" && port == 443);
    if (port >= 0 && !defaultPort) out += u':' + QString::number(port);
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/')) path.chop(1);
    return out + path;
}

// A change in what normalizeTavroUrl returns also changes the ids made here, and they would no
// longer equal the stored ones. Its TavroUrlFormatError passes through to the caller.
QString urlInstanceId(const QString& url) {
    const QByteArray digest =
        QCryptographicHash::hash(normalizeTavroUrl(url).toUtf8(), QCryptographicHash::Sha256).toHex();
    return u'u' + QString::fromLatin1(digest.left(16));
}

QString nodeInstanceId(const QString& nodeId) { return u'n' + nodeId; }

std::optional<QString> tavroInstanceIdOfAccount(const QString& accountId) {
    // "m" alone is refused because it would give an empty instance id.
    if (accountId.size() < 2 || !accountId.startsWith(u'm')) return std::nullopt;
    return accountId.mid(1);
}

std::optional<QString> tavroInstanceIdOfSource(const SourceId& sourceId) {
    return tavroInstanceIdOfAccount(sourceId.accountId());
}

// The parameters are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<std::optional<TavroCredentials>> readTavroCredentials(std::shared_ptr<SourceSecrets> secrets,
                                                                   ProviderAccount account) {
    const auto token = co_await secrets->accountToken(account);
    if (!token) co_return std::nullopt;
    // The await stands before the try, so an exception from the storage is not mistaken for
    // unreadable credentials.
    try {
        co_return TavroCredentials::fromJson(parseJson(token->toStdString()));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> writeTavroCredentials(std::shared_ptr<SourceSecrets> secrets, ProviderAccount account,
                                        TavroCredentials credentials) {
    co_await secrets->writeAccountToken(account, QString::fromStdString(credentials.toJson().dump()));
}

QCoro::Task<std::optional<ProviderAccount>> findMatchingTavroAccount(SourceSnapshot snapshot,
                                                                      std::shared_ptr<SourceSecrets> secrets,
                                                                      QString instanceId, std::optional<QString> nodeId,
                                                                      std::optional<QString> serverUrl) {
    std::optional<QString> url;
    if (serverUrl) {
        // An unreadable address only switches off the comparison by URL; the instance id and node
        // id are still tried.
        try {
            url = normalizeTavroUrl(*serverUrl);
        } catch (const TavroUrlFormatError&) {
        }
    }
    for (const SourceAccountRecord& record : snapshot.records) {
        if (record.account().kind != SourceKind::tavro) continue;
        const auto stored = co_await readTavroCredentials(secrets, record.account());
        if (!stored) continue;
        // Snapshot order decides, not the kind of match: an earlier record with the same URL wins
        // over a later one with the same instance id.
        if (!instanceId.isEmpty() && stored->instanceId == instanceId) co_return record.account();
        // Two empty optionals compare equal, so without the first test a search with no node id
        // would match any stored server that has none.
        if (nodeId && stored->nodeId() == nodeId) co_return record.account();
        if (url && stored->serverUrl) {
            try {
                if (normalizeTavroUrl(*stored->serverUrl) == *url) co_return record.account();
            } catch (const TavroUrlFormatError&) {
            }
        }
    }
    co_return std::nullopt;
}

SourceAccountRecord buildTavroAccountRecord(const TavroCredentials& credentials, const QString& instanceId,
                                            const QDateTime& addedAt) {
    const QString accountId = u'm' + instanceId;
    QString name = shownName(credentials.instanceName.value_or(QString()));
    if (name.isEmpty() && credentials.serverUrl) {
        const QUrl url(*credentials.serverUrl);
        if (url.isValid() && !url.host().isEmpty()) name = url.host();
    }
    if (name.isEmpty()) name = QStringLiteral("Tavro");
    const QString owner = QStringLiteral("owner");
    ProviderAccount account{accountId, SourceKind::tavro, name, QStringLiteral("source/") + accountId, owner, false};
    SourceProfile profile{owner, accountId,
                          credentials.username.value_or(QStringLiteral("Owner")), true, false};
    SourceServer server;
    // The id comes from the argument, because the one inside the credentials may still be empty at
    // this point.
    server.id = instanceId;
    server.accountId = accountId;
    server.profileId = owner;
    server.name = name;
    server.owned = true;
    server.presence = true;
    server.gone = false;
    server.httpsRequired = false;
    // A server known only by its node gets an empty connection list.
    if (credentials.serverUrl) server.connections.push_back(ServerConnection{QUrl(*credentials.serverUrl), false, false});
    return SourceAccountRecord(account, addedAt.toMSecsSinceEpoch(), {profile}, {server});
}

}  // namespace tavro
