#pragma once

// The TLS every HTTP client of the app speaks: TLS 1.2 or newer, and only
// cipher suites with forward secrecy (an ephemeral key exchange, as every
// TLS 1.3 suite has), so that a recorded session cannot be read later with
// the server's key. A server that offers nothing else fails the handshake
// (HttpFailureKind::tls). The video engine keeps the same floor
// (engine_tls_policy.h).
//
// And the names a certificate is for: the platform accepts a certificate
// whose common name is the host even when its subjectAltName lists only
// other names. A certificate that has a subjectAltName is for those names
// alone; only one without any is left to the platform's common-name check.
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QString>

namespace tavro {

// The platform's default configuration (its trust store, verification on)
// with that floor.
QSslConfiguration secureTlsConfiguration();
bool hasForwardSecrecy(const QSslCipher& cipher);

// Whether `certificate`'s subjectAltName names `host` (a DNS name, with a
// wildcard for its leftmost label only, or an IP address), or it has none.
bool certificateNamesHost(const QSslCertificate& certificate, const QString& host);
// The reason given for a certificate that does not.
QString certificateNotForHost(const QString& host);

}  // namespace tavro
