#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace tavro {

enum class HttpFailureKind {
    timeout,         // the exchange did not finish within its deadline
    unreachable,     // connection refused, name lookup, reset, malformed answer, refused redirect
    tls,             // the TLS handshake failed (no TLS there, no protocol or cipher in common)
    untrustedCertificate,  // the server's certificate did not verify: nothing was sent to it
    httpStatus,      // the server answered with a status the caller did not accept
    unreadableBody,  // the body was too large or could not be decoded
    cancelled,       // the caller cancelled
};

QString toName(HttpFailureKind kind);

// What an untrustedCertificate failure says, with the TLS layer's reasons.
QString certificateNotTrusted(const QStringList& reasons);

// The one failure of the HTTP client. The message never holds credentials:
// URLs in it are redacted (see redactedUrl).
class HttpFailure : public std::runtime_error {
public:
    HttpFailure(HttpFailureKind kind, const QString& message, int status = 0, QByteArray body = {});

    HttpFailureKind kind() const { return kind_; }
    // The HTTP status when the server answered, else 0.
    int status() const { return status_; }
    QString message() const { return QString::fromUtf8(what()); }
    // The body of an answer with an unaccepted status (bounded by the
    // request's body limit).
    const QByteArray& body() const { return body_; }

private:
    HttpFailureKind kind_;
    int status_;
    QByteArray body_;
};

// The URL as it may appear in logs and messages: no user info, and the values
// of query parameters that carry credentials (token, key, secret, password,
// signature, auth, credential, code) replaced by "[REDACTED]".
QString redactedUrl(const QUrl& url);

}  // namespace tavro
