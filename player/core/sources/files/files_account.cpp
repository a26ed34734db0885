/*
 * Reduces addresses and paths to one canonical text and hashes that text into short prefixed ids.
 * The id functions call the normalisers, which rebuild an address from its parts, so different
 * spellings meet in one id. Changing a canonical form changes the ids derived from it, and
 * accounts already stored under the old ids would no longer be found. The functions keep no state
 * between calls.
 */
#include "player/core/sources/files/files_account.h"

#include "player/core/sources/files/backend/s3_location.h"
#include "player/domain/source_navigation.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace tavro {

namespace {

// Anchored at both ends, so an id with one extra character does not match.
bool matches(const QString& pattern, const QString& text) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

// QUrl::host() gives an IPv6 address without brackets; a colon marks one, and the brackets keep it
// apart from a port.
QString bracketedLower(const QString& host) {
    const QString lower = host.toLower();
    return lower.contains(u':') ? u'[' + lower + u']' : lower;
}

// The first non-empty path segment, decoded.
QString firstSegment(const QUrl& url) {
    // Splitting comes before decoding, so an encoded "/" stays inside its segment. A segment that
    // does not decode is used as it stands.
    for (const QString& segment : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        return strictPercentDecode(segment).value_or(segment);
    return QString();
}

QString encodeComponent(const QString& text) {
    // Unreserved characters of a URI component: letters, digits and -_.!~*'()
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

}  // namespace

// SHA-256 has 64 hex digits, so a larger count still gives 64.
QString sha256Hex(const QString& text, int digits) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(digits));
}

bool isS3AccountId(const QString& accountId) {
    return matches(QStringLiteral("3[0-9a-f]{16}"), accountId);
}

bool isSmbAccountId(const QString& accountId) {
    return matches(QStringLiteral("s[0-9a-f]{16}"), accountId);
}

QString s3AccountId(const QUrl& connection) {
    return u'3' + sha256Hex(normalizeS3Url(connection), 16);
}

QString smbAccountId(const QUrl& shareUrl, int attempt) {
    QString canonical = normalizeSmbUrl(shareUrl);
    // A "#" in the share is encoded as %23, so this suffix cannot be mistaken for part of a share
    // name.
    if (attempt != 0) canonical += u'#' + QString::number(attempt);
    return u's' + sha256Hex(canonical, 16);
}

QString webDavAccountId(const QUrl& serverUrl) {
    return u'w' + sha256Hex(normalizeWebDavUrl(serverUrl), 16);
}

QString normalizeWebDavUrl(const QUrl& url) {
    QString text = url.scheme().toLower() + QStringLiteral("://") + bracketedLower(url.host());
    if (const auto port = nonDefaultPort(url)) text += u':' + QString::number(*port);
    // The path keeps its case and its encoding, so /Dav and /dav are different accounts. A bare
    // "/" shrinks to nothing.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) path.chop(1);
    return text + path;
}

QString normalizeSmbUrl(const QUrl& url) {
    QString text = QStringLiteral("smb://") + bracketedLower(url.host());
    if (url.port() >= 0 && url.port() != 445) text += u':' + QString::number(url.port());
    // Lower-casing works on the decoded name: "My%20Media" becomes "my media" and then
    // "my%20media".
    return text + u'/' + encodeComponent(firstSegment(url).toLower());
}

std::optional<QString> tryNormalizeS3Url(const QUrl& connection) {
    const auto location = S3Location::fromConnectionUri(connection);
    if (!location) return std::nullopt;
    // Parsing and writing back is what removes the differences in spelling.
    return location->toConnectionUri().toString(QUrl::FullyEncoded);
}

NotAnS3Connection::NotAnS3Connection(QString scheme)
    : std::invalid_argument("Not an S3 connection URI"), scheme_(std::move(scheme)) {}

QString normalizeS3Url(const QUrl& connection) {
    auto text = tryNormalizeS3Url(connection);
    // The exception carries the scheme alone, not the rest of the URI.
    if (!text) throw NotAnS3Connection(connection.scheme());
    return *text;
}

QUrl webDavBase(const QUrl& url) {
    return QUrl(normalizeWebDavUrl(url), QUrl::TolerantMode);
}

SmbTarget smbTargetOf(const QUrl& url) {
    // Unlike normalizeSmbUrl, this keeps the case of the share.
    return SmbTarget{url.host(), url.port() >= 0 ? url.port() : 445, firstSegment(url)};
}

// Keeps the order of the connections, so the first target belongs to the first connection.
std::vector<SmbTarget> smbTargetsOf(const std::vector<ServerConnection>& connections) {
    std::vector<SmbTarget> targets;
    targets.reserve(connections.size());
    for (const ServerConnection& connection : connections) targets.push_back(smbTargetOf(connection.uri));
    return targets;
}

QString trimRootPath(const QString& path) {
    static const QRegularExpression driveRoot(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]:[/\\\\]")));
    QString out = path;
    // The size test keeps "/" whole, and the drive test is repeated after each cut, so "C:\\" with
    // two backslashes stops at "C:\".
    while (out.size() >= 2 && (out.endsWith(u'/') || out.endsWith(u'\\')) && !driveRoot.match(out).hasMatch())
        out.chop(1);
    return out;
}

QString filesRootTitle(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = trimRootPath(path).split(separators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QString filesRootId(const QString& path) {
    // Hashes the path exactly as given, so "/films" and "/films/" have different ids unless the
    // caller trims first.
    return u'r' + sha256Hex(path, 12);
}

QString peerFilesAccountId(const QString& nodeId, const QString& accountId) {
    return u'p' + sha256Hex(nodeId, 12) + u'_' + accountId;
}

bool isPeerFilesAccountId(const QString& accountId) {
    static const QRegularExpression lent(QStringLiteral("^p[0-9a-f]{12}_"));
    return lent.match(accountId).hasMatch();
}

QString peerFilesHostAccountId(const QString& accountId) {
    // The prefix is 14 characters long: "p", 12 digits and "_".
    return accountId.mid(14);
}

}  // namespace tavro
