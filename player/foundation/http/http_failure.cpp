/*
 * Holds the failure type of the HTTP client and the helpers that build its texts. The exception
 * keeps its message as UTF-8 in std::runtime_error, with the kind, status and body beside it.
 * redactedUrl strips user info and fragment, then puts the name of each name=value query item
 * through isSecretName to decide whether its value is hidden.
 */
#include "player/foundation/http/http_failure.h"

#include <QStringList>

namespace tavro {

// There is no default label, so a compiler can warn about a kind left out; a value outside the
// enumerators yields "unreachable".
QString toName(HttpFailureKind kind) {
    switch (kind) {
    case HttpFailureKind::timeout: return QStringLiteral("timeout");
    case HttpFailureKind::unreachable: return QStringLiteral("unreachable");
    case HttpFailureKind::tls: return QStringLiteral("tls");
    case HttpFailureKind::untrustedCertificate: return QStringLiteral("untrustedCertificate");
    case HttpFailureKind::httpStatus: return QStringLiteral("httpStatus");
    case HttpFailureKind::unreadableBody: return QStringLiteral("unreadableBody");
    case HttpFailureKind::cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("unreachable");
}

QString certificateNotTrusted(const QStringList& reasons) {
    return QStringLiteral("certificate not trusted: ") + reasons.join(QStringLiteral("; "));
}

HttpFailure::HttpFailure(HttpFailureKind kind, const QString& message, int status, QByteArray body)
    : std::runtime_error(message.toStdString()), kind_(kind), status_(status), body_(std::move(body)) {}

namespace {

// The listed parts match anywhere, so "monkey" counts as secret for its "key"; the three words at
// the end must be the whole name, which leaves "barcode" readable.
bool isSecretName(const QString& name) {
    const QString n = name.toLower();
    static const char* const parts[] = {"token", "key", "secret", "pass", "sig", "auth", "credential", "session"};
    for (const char* p : parts)
        if (n.contains(QLatin1String(p))) return true;
    return n == QLatin1String("code") || n == QLatin1String("state") || n == QLatin1String("pin");
}

}  // namespace

QString redactedUrl(const QUrl& url) {
    QUrl copy = url;
    copy.setUserInfo(QString());
    copy.setFragment(QString());
    QString out = copy.toString(QUrl::RemoveQuery | QUrl::FullyEncoded);
    if (!copy.hasQuery()) return out;
    QStringList parts;
    // Splitting the encoded query keeps a %26 inside a value from ending its item.
    // "token=abc&page=2" becomes "token=[REDACTED]&page=2".
    for (const QString& item : copy.query(QUrl::FullyEncoded).split(u'&')) {
        const auto eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        if (eq >= 0 && isSecretName(QUrl::fromPercentEncoding(name.toUtf8())))
            parts.append(name + QStringLiteral("=[REDACTED]"));
        else
            parts.append(item);
    }
    return out + u'?' + parts.join(u'&');
}

}  // namespace tavro
