#include "player/core/sources/files/backend/s3_signer.h"

#include "player/domain/source_navigation.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace tavro {

namespace {

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QString hexSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString decodeOrKeep(const QString& text) {
    return strictPercentDecode(text).value_or(text);
}

// Every (key, value) of the URI's query in order, decoded; a key without a
// value has the empty value.
std::vector<std::pair<QString, QString>> queryPairs(const QUrl& uri) {
    std::vector<std::pair<QString, QString>> pairs;
    const QString query = uri.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return pairs;
    for (const QString& part : query.split(u'&')) {
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) pairs.emplace_back(decodeOrKeep(part), QString());
        else pairs.emplace_back(decodeOrKeep(part.left(eq)), decodeOrKeep(part.mid(eq + 1)));
    }
    return pairs;
}

QString canonicalQueryOf(const std::vector<std::pair<QString, QString>>& pairs) {
    std::vector<std::pair<QString, QString>> encoded;
    encoded.reserve(pairs.size());
    for (const auto& [key, value] : pairs) encoded.emplace_back(s3UriEncode(key, true), s3UriEncode(value, true));
    std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) {
        const int byKey = QString::compare(a.first, b.first, Qt::CaseSensitive);
        if (byKey != 0) return byKey < 0;
        return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    QStringList parts;
    for (const auto& [key, value] : encoded) parts << key + u'=' + value;
    return parts.join(u'&');
}

}  // namespace

QString s3UriEncode(const QString& text, bool encodeSlash) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || (c == '/' && !encodeSlash);
        if (plain) {
            out += QLatin1Char(static_cast<char>(c));
        } else {
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0x0f]);
        }
    }
    return out;
}

S3Signer::S3Signer(QString accessKeyId, QString secretAccessKey, QString region, Now now)
    : accessKeyId_(std::move(accessKeyId)),
      secretAccessKey_(std::move(secretAccessKey)),
      region_(std::move(region)),
      now_(std::move(now)) {}

QDateTime S3Signer::nowUtc() const {
    return (now_ ? now_() : QDateTime::currentDateTimeUtc()).toUTC();
}

QString S3Signer::_amzDate(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString S3Signer::_hostHeader(const QUrl& uri) {
    QString host = uri.host();
    if (host.contains(u':')) host = u'[' + host + u']';
    const int port = uri.port();
    if (port >= 0) {
        const bool https = uri.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
        if (port != (https ? 443 : 80)) host += u':' + QString::number(port);
    }
    return host;
}

QString S3Signer::_canonicalPath(const QUrl& uri) {
    const QString path = uri.path(QUrl::FullyEncoded);
    if (path.isEmpty()) return QStringLiteral("/");
    QStringList segments;
    for (const QString& segment : path.split(u'/')) segments << s3UriEncode(decodeOrKeep(segment), true);
    return segments.join(u'/');
}

QString S3Signer::_canonicalQuery(const QUrl& uri) {
    return canonicalQueryOf(queryPairs(uri));
}

QString S3Signer::scope(const QString& amzDate) const {
    return amzDate.left(8) + u'/' + region_ + QStringLiteral("/s3/aws4_request");
}

QString S3Signer::signature(const QString& amzDate, const QString& canonicalRequest) const {
    const QByteArray kDate = hmac("AWS4" + secretAccessKey_.toUtf8(), amzDate.left(8).toUtf8());
    const QByteArray kRegion = hmac(kDate, region_.toUtf8());
    const QByteArray kService = hmac(kRegion, "s3");
    const QByteArray kSigning = hmac(kService, "aws4_request");
    const QString toSign = QStringLiteral("AWS4-HMAC-SHA256\n") + amzDate + u'\n' + scope(amzDate) + u'\n' +
                           hexSha256(canonicalRequest.toUtf8());
    return QString::fromLatin1(hmac(kSigning, toSign.toUtf8()).toHex());
}

S3Signer::Headers S3Signer::sign(const QString& method, const QUrl& uri) const {
    const QString amzDate = _amzDate(nowUtc());
    const QString host = _hostHeader(uri);
    const QString payload = QString::fromLatin1(kEmptyPayloadSha256);
    // Names already sorted; values hold no white space to fold.
    const QString canonicalHeaders = QStringLiteral("host:") + host.trimmed() + QStringLiteral("\nx-amz-content-sha256:") +
                                     payload + QStringLiteral("\nx-amz-date:") + amzDate + u'\n';
    const QString signedHeaders = QStringLiteral("host;x-amz-content-sha256;x-amz-date");
    const QString canonicalRequest = method.toUpper() + u'\n' + _canonicalPath(uri) + u'\n' + _canonicalQuery(uri) +
                                     u'\n' + canonicalHeaders + u'\n' + signedHeaders + u'\n' + payload;
    const QString authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=") + accessKeyId_ + u'/' +
                                  scope(amzDate) + QStringLiteral(",SignedHeaders=") + signedHeaders +
                                  QStringLiteral(",Signature=") + signature(amzDate, canonicalRequest);
    return {{QStringLiteral("host"), host},
            {QStringLiteral("x-amz-date"), amzDate},
            {QStringLiteral("x-amz-content-sha256"), payload},
            {QStringLiteral("authorization"), authorization}};
}

QUrl S3Signer::presign(const QUrl& uri) const {
    const QString amzDate = _amzDate(nowUtc());
    auto pairs = queryPairs(uri);
    auto set = [&pairs](const QString& key, const QString& value) {
        for (auto& pair : pairs) {
            if (pair.first == key) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(key, value);
    };
    set(QStringLiteral("X-Amz-Algorithm"), QStringLiteral("AWS4-HMAC-SHA256"));
    set(QStringLiteral("X-Amz-Credential"), accessKeyId_ + u'/' + scope(amzDate));
    set(QStringLiteral("X-Amz-Date"), amzDate);
    set(QStringLiteral("X-Amz-Expires"), QString::number(presignSeconds));
    set(QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("host"));
    const QString canonicalRequest = QStringLiteral("GET\n") + _canonicalPath(uri) + u'\n' + canonicalQueryOf(pairs) +
                                     QStringLiteral("\nhost:") + _hostHeader(uri) +
                                     QStringLiteral("\n\nhost\nUNSIGNED-PAYLOAD");
    set(QStringLiteral("X-Amz-Signature"), signature(amzDate, canonicalRequest));

    QStringList parts;
    for (const auto& [key, value] : pairs) parts << s3UriEncode(key, true) + u'=' + s3UriEncode(value, true);
    QUrl out(uri);
    out.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return out;
}

}  // namespace tavro
