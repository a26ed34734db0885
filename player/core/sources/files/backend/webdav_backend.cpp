#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/backend/announced_size.h"

#include "player/core/sources/files/backend/credentials_json.h"
#include "player/core/sources/files/backend/timed_exchange.h"
#include "player/core/sources/files/backend/xml_tree.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/http/heap_trim.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_date.h"

#include <QDebug>
#include <QScopeGuard>
#include <QRegularExpression>

#include <cctype>

namespace tavro {

namespace {

bool isDav(const XmlElement& element, QStringView name) {
    return element.localName == name && (element.namespaceUri == u"DAV:" || element.namespaceUri.isEmpty());
}

// The first element inside `element` (pre-order, itself excluded) matching the name.
const XmlElement* findDav(const XmlElement& element, QStringView name) {
    for (const XmlElement& child : element.children) {
        if (isDav(child, name)) return &child;
        if (const XmlElement* found = findDav(child, name)) return found;
    }
    return nullptr;
}

const XmlElement* childDav(const XmlElement& element, QStringView name) {
    for (const XmlElement& child : element.children)
        if (isDav(child, name)) return &child;
    return nullptr;
}

bool statusOk(const XmlElement& element) {
    static const QRegularExpression statusCode(QStringLiteral(R"(^HTTP/\S+\s+(\d{3}))"));
    const XmlElement* status = childDav(element, u"status");
    if (!status) return true;
    const auto match = statusCode.match(status->allText().trimmed());
    if (!match.hasMatch()) return false;
    const int code = match.captured(1).toInt();
    return code >= 200 && code <= 299;
}

// Whether the server granted the properties of one response.
bool classified(const XmlElement& response) {
    if (!statusOk(response)) return false;
    bool anyPropstat = false;
    bool anyOk = false;
    for (const XmlElement& child : response.children) {
        if (!isDav(child, u"propstat")) continue;
        if (findDav(child, u"resourcetype")) return statusOk(child);
        anyPropstat = true;
        anyOk = anyOk || statusOk(child);
    }
    return !anyPropstat || anyOk;
}

QString normalize(const QString& path) {
    QString out = path;
    while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
    return out;
}

QString asCollection(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

// The auth schemes of a 401's challenges ("Basic", "Digest", ...), in the
// order offered. A header may carry several challenges: each starts with its
// scheme, and what follows a scheme is its parameters ("name=value") or a
// single token.
QStringList challengeSchemeList(const HttpHeaders& headers) {
    static const QRegularExpression quoted(QStringLiteral(R"("(?:[^"\\]|\\.)*")"));
    QStringList schemes;
    for (const QByteArray& value : headers.values("WWW-Authenticate")) {
        // Quoted values may hold commas and words of their own.
        QString text = QString::fromLatin1(value);
        text.replace(quoted, QStringLiteral("\"\""));
        for (const QString& piece : text.split(u',')) {
            const QString item = piece.trimmed();
            qsizetype end = 0;
            while (end < item.size() && !item[end].isSpace() && item[end] != u'=') ++end;
            qsizetype next = end;
            while (next < item.size() && item[next].isSpace()) ++next;
            if (end == 0 || (next < item.size() && item[next] == u'=')) continue;
            const QString name = item.left(end);
            if (!schemes.contains(name, Qt::CaseInsensitive)) schemes << name;
        }
    }
    return schemes;
}

// The path an href names, as written: an absolute href loses its scheme and
// host. A "#" is part of the path: some servers send it unencoded in a name,
// and a listing's hrefs carry no fragments.
QString hrefPath(const QString& href) {
    QString path = href.section(u'?', 0, 0);
    const qsizetype scheme = path.indexOf(QStringLiteral("://"));
    if (scheme < 0) return path;
    const qsizetype slash = path.indexOf(u'/', scheme + 3);
    return slash < 0 ? QStringLiteral("/") : path.mid(slash);
}

QString encodeComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

}  // namespace

const QByteArray WebDavBackend::propfindBody =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>)";

WebDavCredentials WebDavCredentials::fromJson(const QString& text) {
    const Json value = decodeCredentialsJson(text);
    auto user = credentialText(value, "user");
    auto password = credentialText(value, "password");
    if (!user || !password) throw JsonFormatError("Not WebDAV credentials");
    return WebDavCredentials{*user, *password};
}

QString WebDavCredentials::toJson() const {
    Json value = Json::object();
    value["user"] = user.toStdString();
    value["password"] = password.toStdString();
    return QString::fromStdString(value.dump());
}

QString webDavDecodePath(const QString& path) {
    QStringList segments = path.split(u'/');
    for (QString& segment : segments) segment = strictPercentDecode(segment).value_or(segment);
    return segments.join(u'/');
}

WebDavBackend::WebDavBackend(QUrl baseUrl, std::shared_ptr<HttpClient> client, QString password, QString user,
                             TimerFactory& timers)
    : baseUrl_(std::move(baseUrl)),
      client_(client ? std::move(client) : std::make_shared<HttpClient>()),
      authorization_("Basic " + (user + u':' + password).toUtf8().toBase64()),
      timers_(timers) {}

WebDavBackend::~WebDavBackend() = default;

QString WebDavBackend::_encodeSegment(const QString& segment) {
    static const QRegularExpression percentByte(QStringLiteral("%[0-9A-Fa-f]{2}"));
    if (percentByte.match(segment).hasMatch() && !strictPercentDecode(segment)) return segment;
    return encodeComponent(segment);
}

QUrl WebDavBackend::_url(const QString& path) const {
    QStringList segments = path.split(u'/');
    for (QString& segment : segments) segment = _encodeSegment(segment);
    QString encoded = segments.join(u'/');
    if (!encoded.startsWith(u'/')) encoded.prepend(u'/');
    QString origin = baseUrl_.scheme() + QStringLiteral("://");
    origin += baseUrl_.host().contains(u':') ? u'[' + baseUrl_.host() + u']' : baseUrl_.host();
    if (baseUrl_.port() >= 0) origin += u':' + QString::number(baseUrl_.port());
    return QUrl::fromEncoded((origin + encoded).toUtf8(), QUrl::StrictMode);
}

QCoro::Task<QByteArray> WebDavBackend::_propfind(QString path, int depth) {
    HttpClientRequest request;
    request.method = "PROPFIND";
    request.url = _url(path);
    request.timeout = timeout;
    request.maxBodyBytes = maxListingBytes;
    request.headers.add("Depth", QByteArray::number(depth));
    request.headers.add("Authorization", authorization_);
    request.headers.add("Content-Type", "application/xml; charset=utf-8");
    request.body = propfindBody;
    TimedResponse answer;
    try {
        answer = co_await timedExchange(*client_, std::move(request), timeout, timers_);
    } catch (const HttpFailure& failure) {
        if (failure.kind() == HttpFailureKind::timeout) throw BackendFailure::unreachable(QStringLiteral("timed out"));
        if (failure.kind() == HttpFailureKind::untrustedCertificate)
            throw untrustedCertificateFailure(failure.message());
        if (failure.kind() == HttpFailureKind::tls) throw insecureConnectionFailure(failure.message(), _url(path).host());
        throw BackendFailure::unreachable(failure.message());
    }
    const int status = answer.status;
    if (status >= 200 && status <= 299) {
        // Malformed UTF-8 is replaced, so that the listing still reads; a
        // valid body (nearly all) is not copied twice to find out.
        if (answer.body.isValidUtf8()) co_return std::move(answer.body);
        co_return QString::fromUtf8(answer.body).toUtf8();
    }
    const QString httpStatus = QStringLiteral("HTTP ") + QString::number(status);
    // A server that asks only for sign-in methods other than Basic refuses
    // even the right password: say so, rather than that it is wrong.
    if (status == 401) {
        const QStringList schemes = challengeSchemeList(answer.headers);
        if (!schemes.isEmpty() && !schemes.contains(QStringLiteral("Basic"), Qt::CaseInsensitive))
            throw BackendFailure(BackendFailureKind::unauthorized, httpStatus, QString(kWebDavSignInMethodCode),
                                 schemes.join(QStringLiteral(", ")));
    }
    if (status == 401 || status == 403) throw BackendFailure::unauthorized(httpStatus);
    if (status == 404) throw BackendFailure::notFound(path);
    // An HTTP server that knows no PROPFIND at that address: it answers, but
    // it is no WebDAV folder.
    if (status == 405 || status == 501)
        throw BackendFailure(BackendFailureKind::unreachable, httpStatus, QString(kWebDavNotWebDavCode), std::nullopt,
                             status);
    throw BackendFailure(BackendFailureKind::unreachable, httpStatus, std::nullopt, std::nullopt, status);
}

namespace {

// The length in UTF-16 units of valid UTF-8 text, without decoding it.
qsizetype utf16Length(QByteArrayView text) {
    qsizetype units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
        if (b >= 0xF0) ++units;           // four bytes: a surrogate pair
    }
    return units;
}

// How many hrefs name an absolute http(s) URL ("href>", white space, the
// scheme).
qsizetype absoluteHrefs(QByteArrayView text) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf("href>"); at >= 0; at = text.indexOf("href>", at + 5)) {
        QByteArrayView rest = text.sliced(at + 5);
        while (!rest.isEmpty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest = rest.sliced(1);
        count += rest.startsWith("http://") || rest.startsWith("https://");
    }
    return count;
}

// The entry one <response> of a multistatus names; none without an href.
std::optional<FileEntry> responseEntry(const XmlElement& response) {
    const XmlElement* hrefElement = findDav(response, u"href");
    const QString href = hrefElement ? hrefElement->allText().trimmed() : QString();
    if (href.isEmpty()) return std::nullopt;
    const QString raw = hrefPath(href);
    FileEntry entry;
    entry.path = webDavDecodePath(raw);
    entry.isDir = href.endsWith(u'/') || findDav(response, u"collection") != nullptr;
    entry.unreadable = !classified(response);
    if (entry.unreadable)
        qInfo().noquote() << QStringLiteral("[WebDavBackend] ") + entry.path +
                                 QStringLiteral(" refused; listed as unreadable");
    if (!entry.isDir) {
        if (const XmlElement* length = findDav(response, u"getcontentlength")) entry.size = announcedSize(length->allText());
    }
    if (const XmlElement* modified = findDav(response, u"getlastmodified")) {
        if (const auto time = parseHttpDate(modified->allText())) entry.modified = fileTimeFromMs(time->toMSecsSinceEpoch());
    }
    const QStringList parts = normalize(entry.path).split(u'/', Qt::SkipEmptyParts);
    entry.name = parts.isEmpty() ? QStringLiteral("/") : parts.last();
    return entry;
}

}  // namespace

QList<FileEntry> WebDavBackend::_parse(const QByteArray& body) const {
    // Read as it stands, one <response> at a time: a listing at its size
    // limit costs the entries it names, not a tree of every element in it.
    QXmlStreamReader reader(body);
    const auto malformed = [](const QString& error) {
        return BackendFailure::unreachable(QStringLiteral("malformed multistatus: ") + error);
    };
    const auto readToEnd = [&reader] {
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::DTD) return false;
        }
        return true;
    };
    bool rooted = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) throw malformed(QStringLiteral("document type declarations are not accepted"));
        if (token == QXmlStreamReader::StartElement) {
            rooted = true;
            break;
        }
    }
    if (reader.hasError()) throw malformed(reader.errorString());
    if (!rooted || !isDav(XmlElement{reader.name().toString(), reader.namespaceUri().toString(), {}, {}}, u"multistatus")) {
        // A document that is not well formed says so first, whatever its root.
        readToEnd();
        if (reader.hasError()) throw malformed(reader.errorString());
        throw BackendFailure::unreachable(QStringLiteral("not a WebDAV multistatus response"));
    }
    QList<FileEntry> entries;
    int dropped = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) break;  // the root's: its children all read
        if (token != QXmlStreamReader::StartElement) continue;
        if (!isDav(XmlElement{reader.name().toString(), reader.namespaceUri().toString(), {}, {}}, u"response")) {
            reader.skipCurrentElement();
            continue;
        }
        // The root holds it: one level fewer for it.
        const XmlParse response = readXmlElement(reader, kMaxXmlDepth - 1);
        if (response.error) throw malformed(*response.error);
        std::optional<FileEntry> entry = responseEntry(*response.root);
        if (!entry) {
            ++dropped;
            continue;
        }
        if (entries.size() >= maxListingEntries)
            throw BackendFailure::unreachable(QStringLiteral("more than %1 entries in one listing").arg(maxListingEntries));
        entries << std::move(*entry);
    }
    if (!readToEnd()) throw malformed(QStringLiteral("document type declarations are not accepted"));
    if (reader.hasError()) throw malformed(reader.errorString());
    if (dropped > 0)
        qInfo().noquote() << QStringLiteral("[WebDavBackend] dropped %1 responses without an href").arg(dropped);
    return entries;
}

QCoro::Task<QList<FileEntry>> WebDavBackend::list(QString path) {
    // A long listing leaves the heap with free pages: they go back soon after.
    const auto trim = qScopeGuard([] { trimFreedMemorySoon(); });
    const QByteArray body = co_await _propfind(asCollection(path), 1);
    const QList<FileEntry> parsed = _parse(body);
    const QString folder = normalize(path);
    if (!loggedSummary_) {
        loggedSummary_ = true;
        int folders = 0, sized = 0, unreadable = 0;
        for (const FileEntry& entry : parsed) {
            folders += entry.isDir;
            sized += !entry.isDir && entry.size >= 1;
            unreadable += entry.unreadable;
        }
        qInfo().noquote() << QStringLiteral(
                                 "[WebDavBackend] PROPFIND %1: %2 chars, %3 entries, %4 folders, %5 sized files, "
                                 "%6 unreadable, %7 absolute hrefs")
                                 .arg(path)
                                 .arg(utf16Length(body))
                                 .arg(parsed.size())
                                 .arg(folders)
                                 .arg(sized)
                                 .arg(unreadable)
                                 .arg(absoluteHrefs(body));
    }
    QList<FileEntry> result;
    for (const FileEntry& entry : parsed)
        if (normalize(entry.path) != folder) result << entry;
    if (!parsed.isEmpty() && result.size() == parsed.size() && !loggedNoSelf_) {
        loggedNoSelf_ = true;
        qInfo().noquote() << QStringLiteral("[WebDavBackend] %1: no entry for the folder itself among %2")
                                 .arg(path)
                                 .arg(parsed.size());
    }
    const QString inside = asCollection(folder);
    qsizetype outside = 0;
    for (const FileEntry& entry : result) outside += !normalize(entry.path).startsWith(inside);
    if (outside > 0 && !loggedOutside_) {
        loggedOutside_ = true;
        qInfo().noquote() << QStringLiteral("[WebDavBackend] %1: %2 of %3 entries outside the folder asked for")
                                 .arg(path)
                                 .arg(outside)
                                 .arg(result.size());
    }
    co_return result;
}

QCoro::Task<std::optional<FileEntry>> WebDavBackend::stat(QString path) {
    QByteArray body;
    try {
        body = co_await _propfind(path, 0);
    } catch (const BackendFailure& failure) {
        if (failure.is(BackendFailureKind::notFound)) co_return std::nullopt;
        throw;
    }
    const QList<FileEntry> entries = _parse(body);
    if (entries.isEmpty()) co_return std::nullopt;
    co_return entries.first();
}

QCoro::Task<void> WebDavBackend::probe() {
    co_await _propfind(asCollection(webDavDecodePath(baseUrl_.path(QUrl::FullyEncoded))), 0);
}

QCoro::Task<PlayableFile> WebDavBackend::playable(QString path) {
    co_return PlayableFile{_url(path).toString(QUrl::FullyEncoded),
                           {{QStringLiteral("Authorization"), QString::fromLatin1(authorization_)}}};
}

}  // namespace tavro
