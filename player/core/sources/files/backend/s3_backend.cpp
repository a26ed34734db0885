/*
 * Presents the keys of one S3 bucket below a prefix as a tree of folders and files. Paths become
 * keys by putting the location's prefix in front, and listed keys become paths by taking it off
 * again. Requests are signed and sent in one place, which turns transport errors into backend
 * failures; HTTP statuses are judged by the callers. Listings follow continuation tokens from page
 * to page, a stat falls back from HEAD to a one-key listing, and playback URLs are signed without
 * any request.
 */
#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/announced_size.h"

#include "player/core/sources/files/backend/credentials_json.h"
#include "player/core/sources/files/backend/s3_errors.h"
#include "player/core/sources/files/backend/timed_exchange.h"
#include "player/core/sources/files/backend/xml_tree.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_date.h"

#include <QSet>

namespace tavro {

namespace {

// A missing or unreadable time becomes fileEpoch(), so an object with a bad date is still listed.
QDateTime isoTime(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    return parsed.isValid() ? fileTimeFromMs(parsed.toMSecsSinceEpoch()) : fileEpoch();
}

// An absent element and an empty one both give an empty text, so callers need one check for the
// two.
QString trimmedChildText(const XmlElement& element, QStringView name) {
    const XmlElement* child = element.child(name);
    return child ? child->allText().trimmed() : QString();
}

// "/Films/a.mkv" gives "a.mkv". Without a slash lastIndexOf answers -1, the cut starts at 0 and
// the whole text is the name.
QString nameAfterLastSlash(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? QStringLiteral("/") : name;
}

bool isRoot(const QString& path) {
    return path.isEmpty() || path == u"/";
}

bool is2xx(int status) {
    return status >= 200 && status < 300;
}

}  // namespace

// Both keys must be present; one alone is refused, since a request cannot be signed with half a
// pair.
S3Credentials S3Credentials::fromJson(const QString& text) {
    const Json value = decodeCredentialsJson(text);
    auto id = credentialText(value, "accessKeyId");
    auto secret = credentialText(value, "secretAccessKey");
    if (!id || !secret) throw JsonFormatError("Not S3 credentials");
    return S3Credentials{*id, *secret};
}

QString S3Credentials::toJson() const {
    Json value = Json::object();
    value["accessKeyId"] = accessKeyId.toStdString();
    value["secretAccessKey"] = secretAccessKey.toStdString();
    return QString::fromStdString(value.dump());
}

QString S3Credentials::toString() const {
    return QStringLiteral("S3Credentials(accessKeyId: ") + accessKeyId + u')';
}

// signer_ reads the region from location_, because the parameter has already been moved from. This
// needs location_ to stay declared before signer_ in the class, as members are initialised in that
// order.
S3Backend::S3Backend(QString accessKeyId, std::shared_ptr<HttpClient> client, S3Location location,
                     QString secretAccessKey, S3Signer::Now now, TimerFactory& timers)
    : location_(std::move(location)),
      client_(client ? std::move(client) : std::make_shared<HttpClient>()),
      signer_(std::move(accessKeyId), std::move(secretAccessKey), location_.region, std::move(now)),
      timers_(timers) {}

S3Backend::~S3Backend() = default;

// An object without a storage class counts as readable.
bool S3Backend::isArchival(const std::optional<QString>& storageClass) {
    return storageClass && (*storageClass == u"GLACIER" || *storageClass == u"DEEP_ARCHIVE");
}

// With the prefix "library/" the path "/Films/a.mkv" becomes "library/Films/a.mkv". One leading
// slash is removed and none is inserted, so a prefix has to bring its own trailing slash.
QString S3Backend::_keyOf(const QString& path) const {
    return location_.prefix + (path.startsWith(u'/') ? path.mid(1) : path);
}

// The closing slash keeps neighbours out: "library/Films/" does not match keys below
// "library/Films2/". The root is the prefix as it stands, which may be empty.
QString S3Backend::_dirKey(const QString& path) const {
    return isRoot(path) ? location_.prefix : _keyOf(path) + u'/';
}

FileEntry S3Backend::_dirEntry(const QString& path) const {
    FileEntry entry;
    const bool root = isRoot(path);
    entry.path = root ? QStringLiteral("/") : path;
    entry.name = root ? QStringLiteral("/") : nameAfterLastSlash(path);
    entry.isDir = true;
    // The identity is the full key with the prefix, "library/Films/" for "/Films". At the root of
    // a location without a prefix the key is empty, and "/" stands in for it.
    const QString key = _dirKey(path);
    entry.identity = key.isEmpty() ? QStringLiteral("/") : key;
    return entry;
}

// Method and URL are taken by value because the coroutine still needs them after it has been
// suspended. An HTTP error status is returned like any other answer; what is thrown here concerns
// the exchange itself.
QCoro::Task<TimedResponse> S3Backend::_send(QString method, QUrl uri) {
    HttpClientRequest request;
    request.method = method.toUtf8();
    request.url = uri;
    request.timeout = timeout;
    request.maxBodyBytes = maxListingBytes;
    // The signature covers the method and the URL, so neither may change after this line.
    for (const auto& [name, value] : signer_.sign(method, uri)) request.headers.add(name.toUtf8(), value.toUtf8());
    const QString host = location_.displayHost();
    std::exception_ptr error;
    try {
        co_return co_await timedExchange(*client_, std::move(request), timeout, timers_);
    } catch (const std::logic_error&) {
        throw;  // a programming error, not the network
    } catch (...) {
        error = std::current_exception();
    }
    throw s3TransportFailure(error, host);
}

BackendFailure S3Backend::_failure(const TimedResponse& answer, bool listing) const {
    // S3 names the bucket's real region in this header, which lets the failure tell a wrong region
    // from a wrong key.
    const auto region = answer.headers.value("x-amz-bucket-region");
    return s3Failure(listing, QString::fromUtf8(answer.body), location_.bucket, location_.displayHost(),
                     region ? std::optional(QString::fromUtf8(*region)) : std::nullopt, answer.status);
}

S3Backend::ListPage S3Backend::_parseList(const QByteArray& body) const {
    // Broken XML and well-formed XML of another kind, such as an error document, get separate
    // messages. The parse error is checked first, before the root is looked at.
    const XmlParse parsed = parseXml(body);
    if (parsed.error)
        throw BackendFailure::unreachable(QStringLiteral("S3 at ") + location_.displayHost() +
                                          QStringLiteral(" sent a malformed listing"));
    if (!parsed.root || parsed.root->localName != u"ListBucketResult")
        throw BackendFailure::unreachable(QStringLiteral("S3 at ") + location_.displayHost() +
                                          QStringLiteral(" did not send a bucket listing"));
    ListPage page;
    for (const XmlElement& element : parsed.root->children) {
        if (element.localName == u"Contents") {
            const XmlElement* key = element.child(u"Key");
            // An entry without a key cannot be addressed, so it is passed over and the rest of the
            // page is kept.
            if (!key || key->allText().isEmpty()) continue;
            Object object;
            // The key is taken untrimmed, unlike the other fields: spaces at its ends are part of
            // the object's name.
            object.key = key->allText();
            object.size = announcedSize(trimmedChildText(element, u"Size"));
            object.lastModified = isoTime(trimmedChildText(element, u"LastModified"));
            if (const XmlElement* storage = element.child(u"StorageClass"))
                object.storageClass = storage->allText().trimmed();
            page.objects << std::move(object);
        } else if (element.localName == u"CommonPrefixes") {
            if (const XmlElement* prefix = element.child(u"Prefix"); prefix && !prefix->allText().isEmpty())
                page.prefixes << prefix->allText();
        }
    }
    const QString token = trimmedChildText(*parsed.root, u"NextContinuationToken");
    if (!token.isEmpty()) page.continuationToken = token;
    // Anything but "true", a missing element included, marks the last page.
    page.isTruncated = trimmedChildText(*parsed.root, u"IsTruncated") == u"true";
    return page;
}

QCoro::Task<S3Backend::ListPage> S3Backend::_listPage(S3Query query) {
    const TimedResponse answer = co_await _send(QStringLiteral("GET"), location_.bucketUri(query));
    // The status comes first: an error answer is XML too, but has no listing to parse.
    if (!is2xx(answer.status)) throw _failure(answer, true);
    // Malformed UTF-8 is replaced, never refused.
    co_return _parseList(QString::fromUtf8(answer.body).toUtf8());
}

QCoro::Task<QList<FileEntry>> S3Backend::list(QString path) {
    // The folder's key with its slash is both the query's prefix and the name of the marker object
    // skipped below.
    const QString folderKey = _dirKey(path);
    const QString& prefix = location_.prefix;
    QList<FileEntry> result;
    std::optional<QString> token;
    QSet<QString> seenTokens;
    for (;;) {
        S3Query query{{QStringLiteral("list-type"), QStringLiteral("2")},
                      {QStringLiteral("delimiter"), QStringLiteral("/")},
                      {QStringLiteral("prefix"), folderKey},
                      {QStringLiteral("max-keys"), QString::number(pageSize)}};
        if (token) query.emplace_back(QStringLiteral("continuation-token"), *token);
        const ListPage page = co_await _listPage(std::move(query));

        for (QString folder : page.prefixes) {
            // The prefix comes off before the trailing "/", so a common
            // prefix equal to the location's own prefix is the root.
            if (folder.startsWith(prefix)) folder.remove(0, prefix.size());
            if (folder.endsWith(u'/')) folder.chop(1);
            folder.prepend(u'/');
            if (folder != u"/") result << _dirEntry(folder);
        }
        for (const Object& object : page.objects) {
            // Some tools create a zero-byte object named like the folder; without this check the
            // folder would list itself as a file.
            if (object.key == folderKey) continue;  // the folder's own marker
            QString relative = object.key;
            if (relative.startsWith(prefix)) relative.remove(0, prefix.size());
            FileEntry entry;
            entry.path = u'/' + relative;
            entry.name = nameAfterLastSlash(entry.path);
            entry.size = object.size;
            entry.modified = object.lastModified;
            // Archived objects stay in the listing, marked, so they do not look deleted.
            entry.unreadable = isArchival(object.storageClass);
            result << std::move(entry);
        }

        if (!page.isTruncated) co_return result;
        // A chain that stops or comes back to a token already used would
        // never end: the listing is incomplete.
        if (!page.continuationToken || page.continuationToken == token ||
            seenTokens.contains(*page.continuationToken))
            throw BackendFailure::unreachable(QStringLiteral("S3 at ") + location_.displayHost() +
                                              QStringLiteral(" sent an incomplete listing"));
        // The current token is compared directly and joins the set once the next one is accepted.
        // If the pages answer A, B, A, the third finds A in the set and throws instead of looping.
        if (token) seenTokens.insert(*token);
        token = page.continuationToken;
    }
}

QCoro::Task<std::optional<FileEntry>> S3Backend::stat(QString path) {
    // The root exists by definition and costs no request, even when no key lies below it.
    if (isRoot(path)) co_return _dirEntry(QStringLiteral("/"));
    const TimedResponse answer = co_await _send(QStringLiteral("HEAD"), location_.objectUri(_keyOf(path)));
    if (is2xx(answer.status)) {
        FileEntry entry;
        entry.path = path;
        entry.name = nameAfterLastSlash(path);
        // HEAD sends no body, so the size comes from the header.
        entry.size = announcedSize(QString::fromLatin1(answer.headers.valueOr("content-length")));
        const auto modified = answer.headers.value("last-modified");
        const auto parsed = modified ? parseHttpDate(QString::fromLatin1(*modified)) : std::nullopt;
        entry.modified = parsed ? fileTimeFromMs(parsed->toMSecsSinceEpoch()) : fileEpoch();
        co_return entry;
    }
    // A 404 may still mean a folder. Other statuses, such as a 403, say nothing about existence
    // and are thrown.
    if (answer.status != 404) throw _failure(answer, false);
    // S3 has no folder objects: a folder is a prefix that some key has.
    S3Query query{{QStringLiteral("list-type"), QStringLiteral("2")},
                  {QStringLiteral("prefix"), _dirKey(path)},
                  {QStringLiteral("max-keys"), QStringLiteral("1")}};
    // Without a delimiter a key at any depth below the folder comes back as an object, so one key
    // is enough to prove that the folder exists.
    const ListPage page = co_await _listPage(std::move(query));
    if (!page.objects.isEmpty() || !page.prefixes.isEmpty()) co_return _dirEntry(path);
    co_return std::nullopt;
}

QCoro::Task<void> S3Backend::probe() {
    S3Query query{{QStringLiteral("list-type"), QStringLiteral("2")},
                  {QStringLiteral("delimiter"), QStringLiteral("/")},
                  {QStringLiteral("prefix"), location_.prefix},
                  {QStringLiteral("max-keys"), QStringLiteral("1")}};
    // The page is dropped: an answer that is a listing passes, so a prefix with no keys is
    // reachable too. Refused keys or an unknown bucket throw.
    co_await _listPage(std::move(query));
}

QCoro::Task<PlayableFile> S3Backend::playable(QString path) {
    // The URL is handed out fully encoded because the signature was made over the escaped form;
    // decoding a space or a plus sign would break it. Whether the object exists is not checked
    // here.
    co_return PlayableFile{signer_.presign(location_.objectUri(_keyOf(path))).toString(QUrl::FullyEncoded), {}};
}

}  // namespace tavro
