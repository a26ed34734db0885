#include "player/foundation/http/http_tls_policy.h"

#include <QHostAddress>
#include <QList>
#include <QMultiMap>

namespace tavro {

bool hasForwardSecrecy(const QSslCipher& cipher) {
    // TLS 1.3 names no exchange of its own in the suite ("any"): it is
    // always ephemeral.
    const QString exchange = cipher.keyExchangeMethod();
    return exchange == QLatin1String("ECDH") || exchange == QLatin1String("DH") ||
           exchange == QLatin1String("any") || cipher.protocol() == QSsl::TlsV1_3;
}

namespace {

// A DNS name of a certificate against the host, both lower case without a
// final dot. "*.example.org" stands for one label, the leftmost, and never
// for a label of a public suffix alone ("*.org").
bool nameMatches(QString name, QString host) {
    if (name.endsWith(u'.')) name.chop(1);
    if (host.endsWith(u'.')) host.chop(1);
    if (name.isEmpty() || host.isEmpty()) return false;
    if (name == host) return true;
    if (!name.startsWith(QLatin1String("*."))) return false;
    const QString rest = name.mid(2);
    if (!rest.contains(u'.') || rest.contains(u'*')) return false;
    const qsizetype dot = host.indexOf(u'.');
    return dot > 0 && host.mid(dot + 1) == rest;
}

}  // namespace

bool certificateNamesHost(const QSslCertificate& certificate, const QString& host) {
    const QMultiMap<QSsl::AlternativeNameEntryType, QString> names = certificate.subjectAlternativeNames();
    const QList<QString> dns = names.values(QSsl::DnsEntry);
    const QList<QString> addresses = names.values(QSsl::IpAddressEntry);
    if (dns.isEmpty() && addresses.isEmpty()) return true;
    QHostAddress address;
    if (address.setAddress(host)) {
        for (const QString& entry : addresses)
            if (QHostAddress(entry).isEqual(address, QHostAddress::TolerantConversion)) return true;
        return false;
    }
    for (const QString& entry : dns)
        if (nameMatches(entry.toLower(), host.toLower())) return true;
    return false;
}

QString certificateNotForHost(const QString& host) {
    return QStringLiteral("the certificate's subjectAltName does not name %1").arg(host);
}

QSslConfiguration secureTlsConfiguration() {
    static const QSslConfiguration configuration = [] {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setProtocol(QSsl::TlsV1_2OrLater);
        QList<QSslCipher> kept;
        for (const QSslCipher& cipher : c.ciphers())
            if (hasForwardSecrecy(cipher)) kept.append(cipher);
        c.setCiphers(kept);
        return c;
    }();
    return configuration;
}

}  // namespace tavro
