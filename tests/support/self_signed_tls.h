#pragma once

// A TLS configuration with a certificate made by openssl at test time, signed
// by nobody a client trusts (CN 127.0.0.1). None when openssl cannot make one.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <optional>

namespace tavro::test {

inline std::optional<QSslConfiguration> selfSignedTls() {
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout",
                   dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return std::nullopt;
    QFile keyFile(dir.filePath("key.pem"));
    QFile certFile(dir.filePath("cert.pem"));
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return std::nullopt;
    QSslConfiguration config;
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    return config;
}

}  // namespace tavro::test
